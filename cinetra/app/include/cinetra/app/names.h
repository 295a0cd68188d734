#pragma once
// What Browse and Save As make of a chosen file name: the type by extension
// and the processed path (for raw YUV the folder plus the base name).
#include <cstdint>
#include <string>

namespace cinetra::app {

/// Where the frames of an input or output name live.
struct ResolvedName {
  int32_t type = -1;  ///< type index, -1 when the name selects none
  std::string path;   ///< the processed path (for raw YUV: folder + base name)
};

/// Input as Browse takes it: a frame file (type by extension; a raw base name
/// is proposed from it) or, without an extension, a raw base name.
ResolvedName resolveInput(const std::string& name);
/// Output as Save As takes it: OUTBASE.Y (raw frames OUTBASE<n>.Y), an
/// MPEG or AVI name, or a raw base name without an extension.
ResolvedName resolveOutput(const std::string& name);

}  // namespace cinetra::app

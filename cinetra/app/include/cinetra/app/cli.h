#pragma once
// The headless cinetra program: `cinetra cast`, `detect`, `info` and
// `sample` with the validation and messages of the dialog. Exit statuses
// follow cmdline::ExitStatus: 0 done / detected, 1 not detected, 2 bad
// command line, 3 an error code, 130 stopped.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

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

/// Runs the program on @p args (without the program name). The outcome goes
/// to @p out, errors to @p err. @p progress asks for a progress line (on the
/// standard error, when it is a terminal); @p stop is the stop request
/// (Ctrl-C). @returns the exit status.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false,
           const std::atomic<bool>* stop = nullptr);

}  // namespace cinetra::app

#pragma once
// The headless cinetra program: `cinetra cast` and `cinetra detect` on raw
// YUV frame sequences with the validation and messages of the dialog.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace cinetra::app {

/// Exit statuses of the headless program.
inline constexpr int kExitOk = 0;          ///< cast done, or watermark detected
inline constexpr int kExitNotDetected = 1; ///< detection ran, nothing detected
inline constexpr int kExitError = 2;       ///< a validation or run error code
inline constexpr int kExitStopped = 130;   ///< stopped by a stop request (Ctrl-C)
inline constexpr int kExitUsage = 64;      ///< bad command line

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
/// to @p out, errors and progress to @p err. @p progress asks for a progress
/// line; @p stop is the stop request (Ctrl-C). @returns the exit status.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress = false,
           const std::atomic<bool>* stop = nullptr);

}  // namespace cinetra::app

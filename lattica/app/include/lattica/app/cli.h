#pragma once
// The headless command line of the mesh watermarking program.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace lattica::app {

/// Exit codes.
inline constexpr int kExitOk = 0;           ///< done; for detect: found in some face set
inline constexpr int kExitNotFound = 1;     ///< detect: no face set carries the mark; embed: engine error
inline constexpr int kExitUsage = 2;        ///< bad arguments or refused request
inline constexpr int kExitLoadFailed = 3;   ///< a world did not load

/// Runs one command (`args` without the program name). A detection of a world
/// with other than one face set writes "detect_log.txt" into --log-dir, or
/// into the current folder without it.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lattica::app

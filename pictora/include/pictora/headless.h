#pragma once
// The headless subcommands of pictora: the same engine calls as the window,
// for scripts and servers.
#include <string>
#include <vector>

namespace pictora {

/// Runs "pictora <subcommand> ...". Output goes to stdout, one-line errors
/// to stderr.
/// @returns the process exit status (cmdline::ExitStatus): 0 done or mark
///          found, 1 a detection found no mark, 2 usage error, 3 the input
///          could not be read or the engine failed, 130 interrupted.
int runHeadless(const std::vector<std::string>& args);

}  // namespace pictora

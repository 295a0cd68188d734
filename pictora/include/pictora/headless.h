#pragma once
// The headless subcommands of pictora: the same engine calls as the window,
// for scripts and servers.
#include <string>
#include <vector>

namespace pictora {

/// Runs "pictora <subcommand> ...". Output goes to stdout, one-line errors
/// to stderr.
/// @returns the process exit status: 0 when the command ran (whatever a
///          detection's verdict), 1 when it could not, 2 on usage errors.
int runHeadless(const std::vector<std::string>& args);

}  // namespace pictora

#pragma once
// The headless command line of the mesh watermarking program.
//
// Exit statuses (cmdline::ExitStatus): 0 done / the mark was found; 1 a
// detection ran and found no mark; 2 a usage error or a refused request;
// 3 a world could not be read or the engine failed; 130 interrupted.
#include <ostream>
#include <string>
#include <vector>

namespace lattica::app {

/// Runs one command (`args` without the program name). A detection of a world
/// with other than one face set writes "detect_log.txt" into --log-dir, or
/// into the current folder without it.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lattica::app

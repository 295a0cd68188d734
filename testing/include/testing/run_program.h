#pragma once
// Runs a program as a test's user would, without a shell in between, and
// captures what it prints.

#include <string>
#include <vector>

namespace wmtest {

struct ProgramResult {
  int status = -1;     ///< exit status; 128 + signal number when killed; -1 when it did not start
  std::string out;     ///< standard output
  std::string err;     ///< standard error
};

/// Runs @p argv (argv[0] is the program's path) in @p workingDir (empty:
/// the current folder) with @p input on its standard input.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& workingDir = "",
                         const std::string& input = "");

/// The full path of program @p name found on PATH (the runner starts
/// programs without a shell, so it needs one); empty when there is none.
std::string programOnPath(const std::string& name);

}  // namespace wmtest

#pragma once
// The pictora program run as a process from a test, without a shell.
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace pictora_test {

/// The program's path followed by the words of `args`, split at white space
/// (the tests' scratch paths have none).
inline std::vector<std::string> pictoraArgv(const std::string& args) {
  std::vector<std::string> argv{PICTORA_EXE};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  return argv;
}

inline wmtest::ProgramResult runPictoraProcess(const std::string& args, const std::string& workingDir = "") {
  return wmtest::runProgram(pictoraArgv(args), workingDir);
}

}  // namespace pictora_test

// lattica: watermarking of VRML 2.0 meshes from the command line.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "lattica/app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec || folder.empty()) folder = std::filesystem::current_path(ec);
  return lattica::app::runCommandLine(args, std::cout, std::cerr, folder);
}

// lattica: watermarking of VRML 2.0 meshes from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "lattica/app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lattica::app::runCommandLine(args, std::cout, std::cerr);
}

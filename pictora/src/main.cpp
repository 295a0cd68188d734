// pictora: still-image watermarking. With a subcommand it runs headless.
#include <string>
#include <vector>

#include "pictora/headless.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pictora::runHeadless(args);
}

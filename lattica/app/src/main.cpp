// lattica: watermarking of VRML 2.0 meshes. With a subcommand it runs from
// the command line; without one it opens the window.
#include <iostream>
#include <string>
#include <vector>

#include "lattica/app/cli.h"
#ifdef LATTICA_WINDOW
#include "lattica/gui/window_entry.h"
#endif

int main(int argc, char** argv) {
#ifdef LATTICA_WINDOW
  if (argc == 1) return lattica::gui::runWindow(argc, argv);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return lattica::app::runCommandLine(args, std::cout, std::cerr);
}

// cinetra: cast and detect video watermarks. With a subcommand it runs
// headless; without one it opens the main dialog.
#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "cinetra/app/cli.h"
#include "cmdline/interrupt.h"
#ifdef CINETRA_WINDOW
#include "cinetra/gui/window_entry.h"
#endif

int main(int argc, char** argv) {
#ifdef CINETRA_WINDOW
  if (argc == 1) return cinetra::gui::runWindow(argc, argv);
#endif
  // SIGINT and SIGTERM stop a run between chunks; the half-written output goes.
  cmdline::InterruptGuard interrupt({.catchTerminate = true});
  std::vector<std::string> args(argv + 1, argv + argc);
  return cinetra::app::runCli(args, std::cout, std::cerr, true, &cmdline::InterruptGuard::flag());
}

// cinetra: cast and detect video watermarks. With a subcommand it runs
// headless; without one it opens the main dialog.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cinetra/app/cli.h"
#ifdef CINETRA_WINDOW
#include "cinetra/gui/window_entry.h"
#endif

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onInterrupt(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
#ifdef CINETRA_WINDOW
  if (argc == 1) return cinetra::gui::runWindow(argc, argv);
#endif
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  return cinetra::app::runCli(args, std::cout, std::cerr, true, &g_stop);
}

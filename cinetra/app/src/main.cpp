// Headless cinetra: cast and detect video watermarks.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cinetra/app/cli.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void onInterrupt(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  return cinetra::app::runCli(args, std::cout, std::cerr, true, &g_stop);
}

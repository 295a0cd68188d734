// pictora: still-image watermarking. With a subcommand it runs headless;
// without one it opens the window.
#include <string>
#include <vector>

#include "pictora/headless.h"
#ifdef PICTORA_WINDOW
#include "pictora/gui/window_entry.h"
#endif

int main(int argc, char** argv) {
#ifdef PICTORA_WINDOW
  if (argc == 1) return pictora::gui::runWindow(argc, argv);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return pictora::runHeadless(args);
}

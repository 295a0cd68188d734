// The window as a part the pictora program loads only when it opens it:
// the headless subcommands then start without loading Qt at all.
#include "pictora/gui/window_entry.h"

extern "C" __attribute__((visibility("default"))) int pictora_window_main(int argc, char** argv) {
  return pictora::gui::runWindow(argc, argv);
}

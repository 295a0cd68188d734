#pragma once
// Starting the image program's window (pictora without a subcommand).

namespace pictora::gui {

/// Opens the main window and runs until it closes. Without a display it
/// prints one line naming the headless subcommands and returns 2.
int runWindow(int argc, char** argv);

}  // namespace pictora::gui

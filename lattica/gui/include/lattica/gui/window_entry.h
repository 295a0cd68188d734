#pragma once
// Starting the mesh program's window (lattica without a subcommand).

namespace lattica::gui {

/// Opens the main window and runs until it closes. Without a display it
/// prints one line naming the headless subcommands and returns 2.
int runWindow(int argc, char** argv);

}  // namespace lattica::gui

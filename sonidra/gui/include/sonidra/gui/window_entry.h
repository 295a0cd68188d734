#pragma once
// Starting the audio program's window (sonidra without a subcommand).

namespace sonidra::gui {

/// Opens the main window maximised and runs until it closes. Without a
/// display it prints one line naming the headless subcommands and returns 2.
int runWindow(int argc, char** argv);

}  // namespace sonidra::gui

#pragma once
// `cinetra` without a subcommand: the main dialog, or one line naming the
// headless subcommands when there is no display.
namespace cinetra::gui {

/// @returns the program's exit status (2 without a display).
int runWindow(int argc, char** argv);

}  // namespace cinetra::gui

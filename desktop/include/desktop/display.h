#pragma once
// Whether a window can be opened at all. Qt aborts when it finds no
// display; every program checks first and falls back to its headless
// subcommands.
#include <string>

namespace desktop {

/// True when DISPLAY or WAYLAND_DISPLAY is set and not empty, or when
/// QT_QPA_PLATFORM names a platform (offscreen, xcb, ...).
bool displayAvailable();

/// The one line a program prints when it has no display:
/// "<program>: no display to open the window on; use a subcommand: <commands>
/// (<program> <command> --help)".
std::string noDisplayMessage(const std::string& program, const std::string& commands);

}  // namespace desktop

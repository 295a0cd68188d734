/*
 * Judges by environment variables alone, without connecting to a display: one variable that is set
 * and not empty is enough, even if nothing answers there.
 */
#include "desktop/display.h"

#include <cstdlib>

namespace desktop {
namespace {
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}
}  // namespace

bool displayAvailable() { return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"); }

std::string noDisplayMessage(const std::string& program, const std::string& commands) {
  return program + ": no display to open the window on; use a subcommand: " + commands + " (" + program +
         " <command> --help)";
}

}  // namespace desktop

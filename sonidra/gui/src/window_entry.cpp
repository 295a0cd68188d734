/*
 * Starts the graphical program and returns its exit status; the display is checked first, because
 * QApplication ends the process when it finds none, whereas this way the user gets a message and
 * status 2.
 */
#include "sonidra/gui/window_entry.h"

#include <QApplication>
#include <cstdio>

#include "desktop/display.h"
#include "sonidra/gui/artwork.h"
#include "sonidra/gui/main_window.h"
#include "sonidra/gui/shell_logic.h"

namespace sonidra::gui {

int runWindow(int argc, char** argv) {
  if (!desktop::displayAvailable()) {
    std::fprintf(stderr, "%s\n", desktop::noDisplayMessage("sonidra", "cast, find, sample").c_str());
    return 2;
  }
  QApplication app(argc, argv);
  // Qt builds the per-user data path, the fallback for result files, from these names.
  QApplication::setOrganizationName(QStringLiteral("Sonidra"));
  QApplication::setApplicationName(QStringLiteral("Sonidra"));
  QApplication::setWindowIcon(appIcon());
  MainWindow window;
  window.showMaximized();
  return QApplication::exec();
}

}  // namespace sonidra::gui

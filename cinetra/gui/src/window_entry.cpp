/*
 * Starts the desktop program: it checks for a display, creates the application object, sets its
 * names and runs the main dialog until it closes. Without a display it prints one message to
 * stderr and returns 2.
 */
#include "cinetra/gui/window_entry.h"

#include <QApplication>
#include <cstdio>

#include "cinetra/gui/logic.h"
#include "cinetra/gui/main_dialog.h"
#include "desktop/display.h"

namespace cinetra::gui {

int runWindow(int argc, char** argv) {
  // QApplication ends the process itself when it finds no usable platform, so this check has to
  // come before it.
  if (!desktop::displayAvailable()) {
    std::fprintf(stderr, "%s\n", desktop::noDisplayMessage("cinetra", "cast, detect, info, sample").c_str());
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Cinetra"));
  QApplication::setApplicationName(QStringLiteral("Cinetra"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(text::kTitle));
  MainDialog dialog;
  // The program is the dialog: it ends when the dialog closes.
  dialog.exec();
  return 0;
}

}  // namespace cinetra::gui

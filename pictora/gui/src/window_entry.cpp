/*
 * Starts the graphical program: checks for a display, sets up the application, and runs the event
 * loop until it ends.
 */
#include "pictora/gui/window_entry.h"

#include <QApplication>
#include <cstdio>

#include "desktop/display.h"
#include "pictora/gui/artwork.h"
#include "pictora/gui/main_window.h"
#include "pictora/gui/shell_logic.h"

namespace pictora::gui {

int runWindow(int argc, char** argv) {
  // Checked before QApplication is created, which would abort the process without a display.
  if (!desktop::displayAvailable()) {
    std::fprintf(stderr, "%s\n",
                 desktop::noDisplayMessage("pictora", "embed, detect, visible, batch, sample").c_str());
    return 2;
  }
  QApplication app(argc, argv);
  // Set before MainWindow, whose constructor already reads the recent files through QSettings.
  QApplication::setOrganizationName(QStringLiteral("Pictora"));
  QApplication::setApplicationName(QStringLiteral("Pictora"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(text::kAppTitle));
  QApplication::setWindowIcon(appIcon());
  MainWindow window;
  window.show();
  return QApplication::exec();
}

}  // namespace pictora::gui

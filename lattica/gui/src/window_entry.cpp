/*
 * Starts the windowed program and returns the event loop's exit code, or 2 with a message on
 * stderr when there is no display.
 */
#include "lattica/gui/window_entry.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <cstdio>

#include "desktop/display.h"
#include "lattica/gui/artwork.h"
#include "lattica/gui/main_window.h"

namespace lattica::gui {

int runWindow(int argc, char** argv) {
  // Checked before QApplication is built, because Qt ends the process itself if it cannot reach a
  // display.
  if (!desktop::displayAvailable()) {
    std::fprintf(stderr, "%s\n",
                 desktop::noDisplayMessage("lattica", "embed, detect, batch-embed, batch-detect, stats").c_str());
    return 2;
  }
  QSurfaceFormat::setDefaultFormat(viewFormat());
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Lattica"));
  QApplication::setApplicationName(QStringLiteral("Lattica"));
  QApplication::setWindowIcon(appIcon());
  // Declared after the application object, so it is destroyed first.
  MainWindow window;
  window.showMaximized();
  return QApplication::exec();
}

}  // namespace lattica::gui

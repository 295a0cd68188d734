// Writes the documentation screenshots: lattica_screenshots FOLDER.
#include <QApplication>
#include <QSurfaceFormat>
#include <cstdio>

#include "lattica/gui/main_window.h"
#include "lattica/gui/screenshots.h"

// Exits with 2 on wrong usage, 1 if no picture was written or one is blank, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lattica_screenshots FOLDER\n");
    return 2;
  }
  // Set before the application object exists, so surfaces created later start from this format.
  QSurfaceFormat::setDefaultFormat(lattica::gui::viewFormat());
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Lattica"));
  QApplication::setApplicationName(QStringLiteral("LatticaScreenshots"));
  int blank = 0;
  const QStringList paths = lattica::gui::renderScreenshots(QString::fromLocal8Bit(argv[1]));
  for (const QString& path : paths) {
    // Reads the file back from disk; one that cannot be decoded gives a null image and counts as
    // blank.
    const bool empty = lattica::gui::looksBlank(QImage(path));
    std::printf("%s%s\n", qPrintable(path), empty ? "  (blank!)" : "");
    blank += empty ? 1 : 0;
  }
  return blank == 0 && !paths.isEmpty() ? 0 : 1;
}

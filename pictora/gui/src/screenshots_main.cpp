// Writes the documentation screenshots: pictora_screenshots FOLDER.
#include <QApplication>
#include <cstdio>

#include "pictora/gui/screenshots.h"
#include "desktop/screenshot.h"

int main(int argc, char** argv) {
  // Exit codes: 2 for a wrong argument count, 1 if at least one image looks blank, otherwise 0.
  if (argc != 2) {
    std::fprintf(stderr, "usage: pictora_screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Pictora"));
  // QSettings stores by this name, so the window reads a recent-file list separate from the main
  // program's.
  QApplication::setApplicationName(QStringLiteral("PictoraScreenshots"));
  int blank = 0;
  for (const QString& path : pictora::gui::renderScreenshots(QString::fromLocal8Bit(argv[1]))) {
    const bool empty = desktop::looksBlank(QImage(path));
    std::printf("%s%s\n", qPrintable(path), empty ? "  (blank!)" : "");
    blank += empty ? 1 : 0;
  }
  return blank == 0 ? 0 : 1;
}

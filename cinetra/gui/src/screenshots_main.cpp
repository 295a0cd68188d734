// Writes the documentation screenshots: cinetra_screenshots FOLDER.
#include <QApplication>
#include <cstdio>

#include "cinetra/gui/screenshots.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cinetra_screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  int blank = 0;
  for (const QString& path : cinetra::gui::renderScreenshots(QString::fromLocal8Bit(argv[1]))) {
    const bool empty = cinetra::gui::looksBlank(QImage(path));
    std::printf("%s%s\n", qPrintable(path), empty ? "  (blank!)" : "");
    blank += empty ? 1 : 0;
  }
  return blank == 0 ? 0 : 1;
}

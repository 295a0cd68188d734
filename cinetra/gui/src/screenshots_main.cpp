// Writes the documentation screenshots: cinetra_screenshots FOLDER.
#include <QApplication>
#include <cstdio>

#include "cinetra/gui/screenshots.h"
#include "desktop/screenshot.h"

// Exits with 2 unless exactly one argument is given, with 1 if at least one picture looks blank,
// and with 0 otherwise, so a calling script can stop on a bad picture.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cinetra_screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  int blank = 0;
  for (const QString& path : cinetra::gui::renderScreenshots(QString::fromLocal8Bit(argv[1]))) {
    const bool empty = desktop::looksBlank(QImage(path), 8);
    std::printf("%s%s\n", qPrintable(path), empty ? "  (blank!)" : "");
    blank += empty ? 1 : 0;
  }
  return blank == 0 ? 0 : 1;
}

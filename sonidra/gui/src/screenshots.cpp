#include "sonidra/gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QTextBrowser>

#include "sonidra/gui/dialogs.h"
#include "sonidra/gui/main_window.h"

namespace sonidra::gui {
namespace {

QString save(QWidget* widget, const QString& folder, const QString& name) {
  widget->show();
  widget->raise();
  for (int k = 0; k < 5; ++k) QApplication::processEvents();
  const QString path = QDir(folder).filePath(name);
  widget->grab().save(path, "PNG");
  widget->hide();
  return path;
}

}  // namespace

bool looksBlank(const QImage& image, int minimumColours) {
  if (image.isNull()) return true;
  QSet<QRgb> colours;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); y += 2) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); x += 2) {
      colours.insert(line[x]);
      if (colours.size() >= minimumColours) return false;
    }
  }
  return true;
}

QStringList renderScreenshots(const QString& folder) {
  QDir().mkpath(folder);
  QStringList files;
  MainWindow window(QDir::tempPath());
  window.resize(900, 620);
  window.progressBar()->setValue(62);
  files << save(&window, folder, QStringLiteral("sonidra_main_window.png"));

  window.show();
  FormatDialog format(RawFormat{}, &window);
  files << save(&format, folder, QStringLiteral("sonidra_format.png"));
  SeedDialog seed(defaultKey(), &window);
  files << save(&seed, folder, QStringLiteral("sonidra_seed.png"));
  LevelDialog level(1, &window);
  files << save(&level, folder, QStringLiteral("sonidra_level.png"));
  MultibitDialog multibit(true, &window);
  files << save(&multibit, folder, QStringLiteral("sonidra_multibit.png"));
  StringDialog message(&window);
  message.edit()->setText(QStringLiteral("Sonidra"));
  files << save(&message, folder, QStringLiteral("sonidra_string.png"));
  AboutDialog about(&window);
  files << save(&about, folder, QStringLiteral("sonidra_about.png"));
  window.helpContents();
  files << save(window.helpWindow(), folder, QStringLiteral("sonidra_help.png"));
  window.hide();
  return files;
}

}  // namespace sonidra::gui

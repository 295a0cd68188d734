/*
 * Saves a picture of a widget and judges whether a picture has enough colours to show real
 * content.
 */
#include "desktop/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QSet>
#include <QWidget>

namespace desktop {

QString saveScreenshot(QWidget* widget, const QString& folder, const QString& name, bool hideAfter) {
  widget->show();
  widget->raise();
  // Showing a widget only queues work, and handling layout events can post further paint events,
  // so several rounds run before the grab.
  for (int k = 0; k < 5; ++k) QApplication::processEvents();
  const QString path = QDir(folder).filePath(name);
  widget->grab().save(path, "PNG");
  if (hideAfter) widget->hide();
  return path;
}

bool looksBlank(const QImage& image, int minimumColours) {
  if (image.isNull()) return true;
  QSet<QRgb> colours;
  // With 32 bits per pixel, each scan line can be read as an array of QRgb.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); y += 2) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); x += 2) {
      colours.insert(line[x]);
      // Stops as soon as enough colours are found, so only pictures with few colours are sampled
      // to the end.
      if (colours.size() >= minimumColours) return false;
    }
  }
  return true;
}

}  // namespace desktop

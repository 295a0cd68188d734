/*
 * Paints the window icon and the main window's background with QPainter. Both painters take their
 * curve from waveform(), which only builds a path; the caller chooses box, pen and colour. The two
 * public functions paint on their first call and keep the result in a function-local static. A
 * QPixmap needs a running QGuiApplication, so neither may be called before one exists.
 */
#include "sonidra/gui/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace sonidra::gui {
namespace {

// A waveform whose loudness swells and fades, as the mark rides on it.
QPainterPath waveform(const QRectF& box, double cycles, double phase) {
  QPainterPath path;
  const int points = 400;
  for (int i = 0; i <= points; ++i) {
    const double t = static_cast<double>(i) / points;
    // The first sine is zero at t = 0 and t = 1, so the curve starts and ends on the centre line.
    // The second factor stays between 0.10 and 1.00.
    const double envelope = std::sin(M_PI * t) * (0.55 + 0.45 * std::sin(7.0 * t + phase));
    // All factors stay within -1 to 1, so the points cannot leave the box.
    const double y = envelope * std::sin(2.0 * M_PI * cycles * t + phase) * (0.6 + 0.4 * std::sin(31.0 * t));
    const QPointF p(box.left() + t * box.width(), box.center().y() - y * box.height() / 2);
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  return path;
}

QPixmap paintIcon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Sizes are given on a 64-unit grid: at side 32, s is 0.5 and the 2-unit rim is 1 pixel wide.
  const qreal s = side / 64.0;
  QRadialGradient disc(QPointF(28 * s, 24 * s), 36 * s);
  disc.setColorAt(0, QColor(40, 110, 170));
  disc.setColorAt(1, QColor(12, 30, 60));
  p.setPen(QPen(QColor(220, 230, 240), 2 * s));
  p.setBrush(disc);
  p.drawEllipse(QRectF(3 * s, 3 * s, 58 * s, 58 * s));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(250, 200, 80), 3.5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(waveform(QRectF(10 * s, 14 * s, 44 * s, 36 * s), 3.0, 0.4));
  return pixmap;
}

QPixmap paintBackground() {
  const int w = 1200, h = 800;
  QPixmap pixmap(w, h);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(10, 22, 48));
  sky.setColorAt(0.6, QColor(22, 58, 96));
  sky.setColorAt(1, QColor(8, 16, 34));
  p.fillRect(pixmap.rect(), sky);
  // A faint grid, as on an oscilloscope.
  p.setPen(QPen(QColor(80, 130, 180, 40), 1));
  for (int x = 0; x < w; x += 40) p.drawLine(x, 0, x, h);
  for (int y = 0; y < h; y += 40) p.drawLine(0, y, w, y);
  // Layers of waveforms: the audio and, lighter, the mark beneath it.
  const QRectF band(60, 230, w - 120, 360);
  const QColor colours[] = {QColor(60, 150, 220, 90), QColor(90, 190, 240, 130), QColor(250, 200, 80, 230)};
  // Each later curve is flatter, denser and thicker: k = 2 gives a box 280 high, 13 cycles and a
  // pen of 5.
  for (int k = 0; k < 3; ++k) {
    p.setPen(QPen(colours[k], 2.0 + 1.5 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(waveform(band.adjusted(0, 20.0 * k, 0, -20.0 * k), 9.0 + 2.0 * k, 0.9 * k));
  }
  // The key as a small ring of dots along the wave.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 24; ++i) {
    const double t = (i + 0.5) / 24.0;
    // The last dot has alpha 60 + 7 * 23 = 221, still below the limit of 255.
    p.setBrush(QColor(255, 255, 255, 60 + 7 * i));
    p.drawEllipse(QPointF(band.left() + t * band.width(), band.bottom() + 40), 3.0, 3.0);
  }
  QFont title(QStringLiteral("Sans Serif"));
  title.setPixelSize(110);
  title.setBold(true);
  title.setLetterSpacing(QFont::AbsoluteSpacing, 18);
  p.setFont(title);
  p.setPen(QColor(230, 240, 250, 220));
  p.drawText(QRectF(0, 60, w, 150), Qt::AlignCenter, QStringLiteral("SONIDRA"));
  QFont sub(QStringLiteral("Sans Serif"));
  sub.setPixelSize(28);
  p.setFont(sub);
  p.setPen(QColor(170, 200, 230, 200));
  p.drawText(QRectF(0, h - 130, w, 50), Qt::AlignCenter, QStringLiteral("audio watermarks"));
  return pixmap;
}

}  // namespace

QIcon appIcon() {
  static const QIcon icon = [] {
    QIcon i;
    for (int side : {16, 32, 48, 64, 128}) i.addPixmap(paintIcon(side));
    return i;
  }();
  return icon;
}

const QPixmap& backgroundPicture() {
  static const QPixmap picture = paintBackground();
  return picture;
}

}  // namespace sonidra::gui

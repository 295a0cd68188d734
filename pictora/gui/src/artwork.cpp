/*
 * Draws the program's icon in code instead of loading an image file: appIcon() collects one pixmap
 * from paint() for each of five sizes into a single QIcon.
 */
#include "pictora/gui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pictora::gui {
namespace {

QPixmap paint(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Coordinates are laid out on a 64-unit square; at side 16 the factor is 0.25, so the 56-unit
  // frame comes out 14 pixels wide.
  const qreal s = side / 64.0;
  // The picture: a sky over hills in a light frame.
  const QRectF frame(4 * s, 8 * s, 56 * s, 48 * s);
  p.setPen(QPen(QColor(60, 60, 70), 2 * s));
  QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
  sky.setColorAt(0, QColor(120, 170, 230));
  sky.setColorAt(1, QColor(220, 235, 250));
  p.setBrush(sky);
  p.drawRoundedRect(frame, 4 * s, 4 * s);
  QPainterPath hills;
  hills.moveTo(frame.left() + s, frame.bottom() - s);
  hills.cubicTo(20 * s, 30 * s, 34 * s, 46 * s, 44 * s, 36 * s);
  hills.cubicTo(50 * s, 31 * s, 56 * s, 38 * s, frame.right() - s, 40 * s);
  hills.lineTo(frame.right() - s, frame.bottom() - s);
  hills.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 140, 80));
  p.drawPath(hills);
  p.setBrush(QColor(250, 210, 90));
  p.drawEllipse(QPointF(46 * s, 20 * s), 5 * s, 5 * s);
  // The mark: a translucent wave across the whole picture.
  QPainterPath wave;
  wave.moveTo(6 * s, 30 * s);
  // Each arc starts where the last one ended: they end at x = 19, 32, 45 and 58, short of the
  // frame's right edge at 60.
  for (int k = 0; k < 4; ++k)
    wave.cubicTo((10 + 13 * k) * s, 22 * s, (14 + 13 * k) * s, 38 * s, (19 + 13 * k) * s, 30 * s);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 190), 3 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wave);
  return pixmap;
}

}  // namespace

QIcon appIcon() {
  // Painted on the first call and then kept. QPixmap needs the GUI application object, so that
  // call must come after its creation.
  static const QIcon icon = [] {
    QIcon i;
    for (int side : {16, 32, 48, 64, 128}) i.addPixmap(paint(side));
    return i;
  }();
  return icon;
}

}  // namespace pictora::gui

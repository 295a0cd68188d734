/*
 * Paints the splash picture and the program icon in code, so no image files are loaded. Both are
 * fixed-size pixmaps and share one lattice helper, so a change to its line spacing or squash shows
 * in both.
 */
#include "lattica/gui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace lattica::gui {
namespace {

// A wire lattice bent over a sphere: the program's motif.
void drawLattice(QPainter& p, QPointF centre, double radius, const QColor& colour, double width) {
  p.setPen(QPen(colour, width));
  p.setBrush(Qt::NoBrush);
  // Nine steps, t from -0.8 to 0.8; the poles at t = ±1 are left out because r would be zero
  // there. With radius 95 and i = 3, t is 0.6 and r is 76: a ring 152 wide and 38 high, centred 57
  // below the middle.
  for (int i = -4; i <= 4; ++i) {
    const double t = i / 5.0;
    const double r = radius * std::sqrt(1 - t * t);
    p.drawEllipse(QRectF(centre.x() - r, centre.y() + t * radius - r * 0.25, 2 * r, r * 0.5));
    p.drawEllipse(QRectF(centre.x() + t * radius - r * 0.25, centre.y() - r, r * 0.5, 2 * r));
  }
  p.drawEllipse(centre, radius, radius);
}

}  // namespace

QPixmap splashPicture() {
  QPixmap pixmap(480, 300);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 300);
  sky.setColorAt(0, QColor(18, 32, 64));
  sky.setColorAt(1, QColor(60, 96, 150));
  p.fillRect(pixmap.rect(), sky);
  drawLattice(p, QPointF(120, 150), 95, QColor(140, 220, 255), 1.6);
  p.setPen(QColor(250, 250, 250));
  QFont title(QStringLiteral("Sans Serif"), 34, QFont::Bold);
  p.setFont(title);
  p.drawText(QRectF(230, 80, 240, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lattica"));
  p.setFont(QFont(QStringLiteral("Sans Serif"), 11));
  p.drawText(QRectF(232, 140, 240, 60), Qt::AlignLeft | Qt::TextWordWrap,
             QStringLiteral("Watermarks hidden in the shape of 3D meshes"));
  p.setPen(QColor(200, 210, 230));
  p.drawText(QRectF(232, 250, 240, 30), Qt::AlignLeft, QStringLiteral("Press a key or click to start"));
  return pixmap;
}

QIcon appIcon() {
  QPixmap pixmap(64, 64);
  // A new pixmap starts with undefined contents; without this the corners outside the rounded
  // square could show garbage.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 50, 90));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
  drawLattice(p, QPointF(32, 32), 24, QColor(140, 220, 255), 1.5);
  return QIcon(pixmap);
}

}  // namespace lattica::gui

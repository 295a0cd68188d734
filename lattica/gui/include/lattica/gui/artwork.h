#pragma once
// The program's own pictures: the splash picture and the window icon.
#include <QIcon>
#include <QPixmap>

namespace lattica::gui {

QPixmap splashPicture();
QIcon appIcon();

}  // namespace lattica::gui

#pragma once
// The program's pictures, drawn rather than stored: the window icon and the
// background of the main window.
#include <QIcon>
#include <QPixmap>

namespace sonidra::gui {

QIcon appIcon();
/// The main window's background, stretched over the client area.
const QPixmap& backgroundPicture();

}  // namespace sonidra::gui

#pragma once
// Pictures of the main window and the main dialogs for the documentation,
// drawn on generated images. Needs a running QApplication on a real
// platform (xcb): the offscreen platform draws no window frames or fonts
// worth showing.
#include <QImage>
#include <QStringList>

namespace pictora::gui {

/// Writes the PNG files into `folder`. @returns their paths.
QStringList renderScreenshots(const QString& folder);


}  // namespace pictora::gui

#pragma once
// Pictures of the main window and the main dialogs for the documentation.
// Needs a running QApplication on a real platform (xcb): the offscreen
// platform draws no fonts worth showing.
#include <QImage>
#include <QStringList>

namespace sonidra::gui {

/// Writes sonidra_*.png into `folder`. @returns their paths.
QStringList renderScreenshots(const QString& folder);


}  // namespace sonidra::gui

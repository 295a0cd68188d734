#pragma once
// Pictures of windows for the documentation and the screenshot tests.
#include <QImage>
#include <QString>

class QWidget;

namespace desktop {

/// Shows `widget`, lets it paint, and saves what it shows as
/// `folder/name` (PNG). With `hideAfter` the widget is hidden again.
/// @returns the file's path.
QString saveScreenshot(QWidget* widget, const QString& folder, const QString& name, bool hideAfter = false);

/// A picture with fewer than `minimumColours` distinct colours (a blank or
/// unpainted window), sampled on every second row and column.
bool looksBlank(const QImage& image, int minimumColours = 16);

}  // namespace desktop

#pragma once
// The documentation pictures: the main dialog, the option dialogs and a
// display window, drawn on generated clips.
#include <QImage>
#include <QStringList>

namespace cinetra::gui {

/// Writes cinetra_*.png into @p folder. @returns the files written.
QStringList renderScreenshots(const QString& folder);

}  // namespace cinetra::gui

#pragma once
// Pictures of the window and its main dialogs for the documentation.
#include <QImage>
#include <QStringList>
#include <string>

namespace lattica::gui {

/// A generated world with lights, text, a texture (written beside it as
/// `texture_name`), a background and a viewpoint, plus `meshShape` (a
/// Shape node's text) as its largest face set.
std::string showcaseWorld(const std::string& meshShape, const std::string& textureName);
/// Writes a checkerboard picture for the showcase world's texture.
bool writeShowcaseTexture(const QString& path);

/// Renders the screenshots into `folder` and returns their paths.
QStringList renderScreenshots(const QString& folder);
/// True when the picture is (nearly) one colour.
bool looksBlank(const QImage& image);

}  // namespace lattica::gui

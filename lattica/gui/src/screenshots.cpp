/*
 * Builds a small demonstration world, drives a real main window through it and saves a picture of
 * each state. renderScreenshots is the driver: it puts a texture and the world text in a temporary
 * folder, opens the world, then captures the window and a set of dialogs one after another. Only
 * paths whose image was really written are returned, so a caller can pass them to looksBlank to
 * check the result.
 */
#include "lattica/gui/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QFile>
#include <set>

#include "lattica/gui/artwork.h"
#include "lattica/gui/main_window.h"
#include "lattica/testing/mesh_fixtures.h"

namespace lattica::gui {
namespace {

// Alternates event handling with short sleeps, so timers and repaints that come due during the
// wait are still served. The default of 20 rounds takes at least about 200 ms.
void settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// Adds the path to `written` only if the image was stored, so a failed save shows up as a missing
// entry.
QString save(const QImage& image, const QString& folder, const QString& name, QStringList& written) {
  const QString path = QDir(folder).filePath(name);
  if (image.save(path)) written << path;
  return path;
}

}  // namespace

// Both arguments are pasted in unescaped: the shape must be node text that fits a children list,
// and the texture name must hold no quote. A bare file name is resolved relative to the world
// file, so the texture has to lie beside it.
std::string showcaseWorld(const std::string& meshShape, const std::string& textureName) {
  return "#VRML V2.0 utf8\n"
         "Background { skyColor [ 0.16 0.22 0.34 ] }\n"
         "NavigationInfo { headlight TRUE speed 0.5 }\n"
         "Viewpoint { position 0 0.6 14 description \"front\" }\n"
         "DirectionalLight { direction 0.4 0.6 1 intensity 0.6 color 1 0.95 0.85 }\n"
         "PointLight { location -6 4 4 color 0.6 0.7 1 intensity 0.8 }\n"
         "Transform { translation -1.2 0 0 children [\n" +
         meshShape +
         "] }\n"
         "Transform { translation 3.6 1.6 0 rotation 1 1 0 0.6 children [ Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 1 1 1 }\n"
         "    texture ImageTexture { url \"" + textureName + "\" } }\n"
         "  geometry Box { size 1.6 1.6 1.6 } } ] }\n"
         "Transform { translation 3.6 -1.4 0 children [ Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 0.9 0.3 0.2 specularColor 1 1 1 shininess 0.6 } }\n"
         "  geometry Sphere { radius 0.9 } } ] }\n"
         "Transform { translation -5.2 -3.6 0 children [ Shape {\n"
         "  appearance Appearance { material Material { diffuseColor 1 0.85 0.2 } }\n"
         "  geometry Text { string [ \"Lattica\" ] fontStyle FontStyle { family \"SANS\" size 1.2 } } } ] }\n";
}

bool writeShowcaseTexture(const QString& path) {
  QImage image(64, 64, QImage::Format_RGB32);
  QPainter p(&image);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      p.fillRect(x * 8, y * 8, 8, 8, (x + y) % 2 ? QColor(40, 90, 200) : QColor(245, 245, 245));
  p.end();
  return image.save(path);
}

bool looksBlank(const QImage& image) {
  if (image.isNull()) return true;
  std::set<QRgb> colours;
  // Samples a grid instead of every pixel: 900 x 700 gives steps of 14 and 10. The minimum of 1
  // keeps the loops moving for images under 64 pixels.
  const int stepX = std::max(1, image.width() / 64), stepY = std::max(1, image.height() / 64);
  for (int y = 0; y < image.height(); y += stepY)
    for (int x = 0; x < image.width(); x += stepX) {
      // The mask keeps the top four bits of each channel, so near shades such as 0x41 and 0x4E
      // count as one colour.
      colours.insert(image.pixel(x, y) & 0xF0F0F0u);
      // The ninth distinct colour ends the scan; eight or fewer still count as blank.
      if (colours.size() > 8) return false;
    }
  return true;
}

QStringList renderScreenshots(const QString& folder) {
  QStringList written;
  QDir().mkpath(folder);
  // Declared before the window, so the folder is removed only after the window is gone.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return written;
  writeShowcaseTexture(scratch.filePath(QStringLiteral("checker.png")));
  fixtures::EllipsoidOptions options;
  options.bump = 0.6;
  const std::string world = showcaseWorld(fixtures::shapeText(fixtures::bumpyEllipsoid(options)), "checker.png");
  const QString worldPath = scratch.filePath(QStringLiteral("showcase.wrl"));
  {
    // The inner block closes the file, which flushes it to disk before the window opens it.
    QFile f(worldPath);
    if (!f.open(QIODevice::WriteOnly)) return written;
    f.write(world.data(), qint64(world.size()));
  }

  MainWindow window(false);
  window.resize(900, 700);
  window.show();
  settle();
  save(splashPicture().toImage(), folder, QStringLiteral("lattica_splash.png"), written);
  if (!window.openPath(worldPath)) return written;
  // Show the embedded version, as after Watermark > Embed.
  window.embedOk(*window.makeDialog(TabDialog::Embed));
  settle();
  save(window.grab().toImage(), folder, QStringLiteral("lattica_shading.png"), written);
  window.runCommand(CmdWireframe);
  settle();
  save(window.grab().toImage(), folder, QStringLiteral("lattica_wireframe.png"), written);
  // Back to shading, so the wireframe mode does not carry over to the dialog captures.
  window.runCommand(CmdShading);

  const std::pair<TabDialog::Kind, int> dialogs[] = {
      {TabDialog::Embed, 0}, {TabDialog::Embed, 1}, {TabDialog::Detect, 1}, {TabDialog::Save, 1},
      {TabDialog::BatchEmbed, 0}, {TabDialog::BatchDetect, 1}};
  for (const auto& [kind, tab] : dialogs) {
    TabDialog* dialog = window.makeDialog(kind);
    dialog->show();
    dialog->selectTab(tab);
    settle(10);
    // The tab number in the name keeps the two Embed pictures from overwriting each other.
    const QString name = QStringLiteral("lattica_%1_%2.png").arg(dialogObjectName(kind).toLower()).arg(tab);
    save(dialog->grab().toImage(), folder, name, written);
    dialog->close();
    delete dialog;
  }
  return written;
}

}  // namespace lattica::gui

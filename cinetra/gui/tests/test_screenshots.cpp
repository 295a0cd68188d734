// The documentation pictures drawn on a real X server (xvfb): none blank.
#include <QtTest>

#include "cinetra/gui/screenshots.h"
#include "desktop/screenshot.h"

// Both cases run in one QTest object under QTEST_MAIN, which sets up the Qt application before any
// picture is drawn.
class ScreenshotTest : public QObject {
  Q_OBJECT
private slots:
  // Each file is loaded back from disk, so a missing or unreadable one fails as a null image.
  void noPictureIsBlank() {
    QTemporaryDir dir;
    const QStringList files = cinetra::gui::renderScreenshots(dir.path());
    QCOMPARE(files.size(), 8);
    for (const QString& file : files) {
      const QImage image(file);
      QVERIFY2(!image.isNull(), qPrintable(file));
      QVERIFY2(!desktop::looksBlank(image, 8), qPrintable(file + " is blank"));
    }
  }
  void blankDetection() {
    QImage flat(64, 64, QImage::Format_RGB32);
    flat.fill(Qt::white);
    QVERIFY(desktop::looksBlank(flat));
    QVERIFY(desktop::looksBlank(QImage()));
  }
};

QTEST_MAIN(ScreenshotTest)
#include "test_screenshots.moc"

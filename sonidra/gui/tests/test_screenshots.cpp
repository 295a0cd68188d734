// The documentation pictures drawn on a real X server (xvfb): none blank.
#include <QtTest>

#include "gui_test_support.h"
#include "sonidra/gui/screenshots.h"
#include "desktop/screenshot.h"

// Renders the pictures into a temporary folder and loads each one back, while a second test proves
// that the blankness check really reports a plain white image.
class ScreenshotTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { testing_support::isolateSettings(); }
  void noPictureIsBlank() {
    QTemporaryDir dir;
    const QStringList files = sonidra::gui::renderScreenshots(dir.path());
    QCOMPARE(files.size(), 8);
    for (const QString& file : files) {
      QVERIFY2(QFileInfo(file).fileName().startsWith("sonidra_"), qPrintable(file));
      const QImage image(file);
      // This comes before the blank check because a null image counts as blank too, and the
      // message should tell an unreadable file from an empty picture.
      QVERIFY2(!image.isNull(), qPrintable(file));
      QVERIFY2(!desktop::looksBlank(image), qPrintable(file + " is blank"));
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

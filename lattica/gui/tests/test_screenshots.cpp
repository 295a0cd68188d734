// The documentation screenshots render and show something.
#include <QTemporaryDir>
#include <QtTest>

#include "lattica/gui/main_window.h"
#include "lattica/gui/screenshots.h"

class ScreenshotTests : public QObject {
  Q_OBJECT
 private slots:
  // QTest runs this slot before the tests, and a default surface format only reaches views created
  // after it is set.
  void initTestCase() { QSurfaceFormat::setDefaultFormat(lattica::gui::viewFormat()); }
  void screenshotsAreNotBlank() {
    QTemporaryDir dir;
    const QStringList paths = lattica::gui::renderScreenshots(dir.path());
    QVERIFY(paths.size() >= 9);
    // Passing the path as the message makes a failed check say which image is blank.
    for (const QString& path : paths) QVERIFY2(!lattica::gui::looksBlank(QImage(path)), qPrintable(path));
  }
};

QTEST_MAIN(ScreenshotTests)
#include "test_screenshots.moc"

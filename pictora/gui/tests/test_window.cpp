// The main window end to end on generated images: Open, Embed of every
// kind, Detect and Save As through the widgets.
#include <QtTest>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "pictora/gui/main_window.h"
#include "pictora/gui/shell_logic.h"

using namespace pictora::gui;
using testing_support::ModalScript;
using testing_support::ScriptedFiles;

namespace {

// Creation order, unlike stacking order, stays the same when windows are activated, so back() on
// the result is the newest window.
QStringList titles(MainWindow& w) {
  QStringList list;
  for (QMdiSubWindow* s : w.mdiArea()->subWindowList(QMdiArea::CreationOrder)) list << s->windowTitle();
  return list;
}

// Goes through every match, so when several windows share a title the last one visited, in the
// list's default creation order the newest, ends up active. A title without a match leaves the
// active window as it was.
void activate(MainWindow& w, const QString& title) {
  for (QMdiSubWindow* s : w.mdiArea()->subWindowList())
    if (s->windowTitle() == title) w.mdiArea()->setActiveSubWindow(s);
}

// The name must be the object name of a button inside the dialog, since the lookup result is used
// without a check.
void click(QDialog* d, const char* name) { d->findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }

QString status(MainWindow& w) { return w.findChild<QLabel*>("statusText")->text(); }

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void openChecksTheExtension_data();
  void openChecksTheExtension();
  void embedDetectAndSave();
  void multibitRoundTrip();
  void multibitRefusesSmallImages();
  void visibleNeedsLogoAndReopensSheet();
  void authenticationShowsTamperedRegions();
  void saveAsCancelWritesNothing();
  void newWindowNumbersViews();

private:
  void open(MainWindow& w, const QString& path);
  void trigger(MainWindow& w, const char* action);
  QTemporaryDir m_dir;
};

// Qt Test runs this once before the test functions. It creates the image files that they open by
// name, so a renamed file here has to be renamed in the tests too.
void WindowTest::initTestCase() {
  testing_support::isolateSettings();
  QSettings().clear();
  QVERIFY(testing_support::writeTiff(m_dir.filePath("photo.TIF"), syntheticPicture(256, 320, true, 5)));
  QVERIFY(testing_support::writeTiff(m_dir.filePath("big.tif"), syntheticPicture(512, 512, true, 6)));
  // 511 rows is one below the 512 minimum while the columns are well above it, so only the short
  // side can cause a refusal.
  QVERIFY(testing_support::writeTiff(m_dir.filePath("narrow.tif"), syntheticPicture(511, 1024, false, 7)));
  QVERIFY(testing_support::writeTiff(m_dir.filePath("logo.tif"), testing_support::binaryLogo(32, 32)));
  // The same bytes under another extension: if this copy is refused, the name was the reason and
  // not the content.
  QFile::copy(m_dir.filePath("photo.TIF"), m_dir.filePath("photo.tiff"));
}

// The answer is queued before the action fires, because the file dialog is asked for during
// trigger(). Loading goes on in the background, hence the wait for busy() to clear. A failed check
// returns from this helper only, and the calling test carries on.
void WindowTest::open(MainWindow& w, const QString& path) {
  ScriptedFiles files;
  files.answer(path);
  w.findChild<QAction*>("actionOpen")->trigger();
  QCOMPARE(files.requests.at(0).filter, QString(text::kOpenFilter));
  QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 60000);
}

// Any dialog the action opens must already have its handler queued with ModalScript::then, as this
// call comes back only when the window is no longer busy.
void WindowTest::trigger(MainWindow& w, const char* action) {
  w.findChild<QAction*>(QString::fromLatin1(action))->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 120000);
}

void WindowTest::openChecksTheExtension_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("messages");
  QTest::addColumn<QStringList>("windows");
  QTest::newRow("photo.TIF") << "photo.TIF" << QStringList{} << QStringList{"photo.TIF"};
  // This file exists and holds a valid TIFF, while none.jpg below was never created. Both end in
  // the same message and open no window.
  QTest::newRow("photo.tiff") << "photo.tiff" << QStringList{"Error loading file."} << QStringList{};
  QTest::newRow("missing") << "none.jpg" << QStringList{"Error loading file."} << QStringList{};
}

void WindowTest::openChecksTheExtension() {
  QFETCH(QString, file);
  QFETCH(QStringList, messages);
  QFETCH(QStringList, windows);
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath(file));
  QCOMPARE(recorder.texts(), messages);
  QCOMPARE(titles(w), windows);
  // The status must return to Ready after a refused file as well as after a loaded one.
  QCOMPARE(status(w), QString("Ready"));
  if (!windows.isEmpty()) {
    QCOMPARE(w.recentFiles().value(0), m_dir.filePath(file));
    QCOMPARE(w.windowTitle(), QString("Pictora 4.5.1 - photo.TIF"));
  }
}

// One window is used throughout and each stage builds on the documents left by the one before, so
// the title counts (3, then 4) and the cleared recorder depend on this order.
void WindowTest::embedDetectAndSave() {
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath("photo.TIF"));

  // Zero-bit twice: two result windows with the same title.
  ModalScript script;
  // An embed leaves its result as the active window. Going back to the source makes the second
  // pass start from the unmarked picture rather than from the first result.
  for (int k = 0; k < 2; ++k) {
    script.then("embedSheet", [](QDialog* d) { click(d, "okButton"); });
    trigger(w, "actionEmbed32771");
    activate(w, "photo.TIF");
  }
  QCOMPARE(titles(w), (QStringList{"photo.TIF", "photo.TIF - Signed", "photo.TIF - Signed"}));
  QCOMPARE(status(w), QString("Ready"));

  activate(w, "photo.TIF - Signed");
  script.then("detectDialog", [](QDialog* d) { click(d, "okButton"); });
  trigger(w, "actionDetect32772");
  QCOMPARE(recorder.texts(), QStringList{"Watermark detected."});
  QCOMPARE(recorder.records().back().icon, QMessageBox::Information);
  // The calibrated decision sits under the unchanged message.
  QVERIFY2(recorder.records().back().informative.startsWith("Calibrated decision: found (false-alarm probability "),
           qPrintable(recorder.records().back().informative));
  // The recorder accumulates and the comparisons take the whole list, so it is emptied between
  // stages. The source picture then serves as the counter-check: it was never marked and must not
  // be detected.
  recorder.clear();
  activate(w, "photo.TIF");
  script.then("detectDialog", [](QDialog* d) { click(d, "okButton"); });
  trigger(w, "actionDetect32772");
  QCOMPARE(recorder.texts(), QStringList{"Watermark NOT detected."});
  recorder.clear();

  // Binary logo: the logo is chosen on the page, then extracted again.
  ScriptedFiles files;
  files.answer(m_dir.filePath("logo.tif"));
  script.then("embedSheet", [](QDialog* d) {
    // Row 1 is the binary logo type. The browse button takes the file answer queued above, and the
    // size label proves that the logo was read before OK is clicked.
    d->findChild<QListWidget*>("typeList")->setCurrentRow(1);
    click(d, "logoBrowseButton");
    QCOMPARE(d->findChild<QLabel*>("logoSizeLabel")->text(), QString("W: 32, H: 32"));
    click(d, "okButton");
  });
  activate(w, "photo.TIF");
  trigger(w, "actionEmbed32771");
  QCOMPARE(recorder.texts(), QStringList{});
  QCOMPARE(titles(w).size(), 4);
  // Three windows now carry the title "photo.TIF - Signed", so the logo result is picked by its
  // place in creation order.
  w.mdiArea()->setActiveSubWindow(w.mdiArea()->subWindowList(QMdiArea::CreationOrder).back());
  files.answer(m_dir.filePath("logo.tif"));
  script.then("detectDialog", [](QDialog* d) {
    d->findChild<QListWidget*>("typeList")->setCurrentRow(1);
    click(d, "logoBrowseButton");
    // click() toggles the box, so this relies on it being unchecked when the dialog opens.
    // Checking it is what produces the extra window with the extracted logo.
    click(d, "extractedLogoCheck");
    click(d, "okButton");
  });
  trigger(w, "actionDetect32772");
  QCOMPARE(titles(w).back(), QString("photo.TIF - Signed - Extracted Logo"));
  QCOMPARE(recorder.texts(), QStringList{"Watermark detected."});
  recorder.clear();

  // Save As of a result: the proposal drops the blanks and the odd extension.
  activate(w, "photo.TIF - Signed - Extracted Logo");
  const QString out = m_dir.filePath("extracted.tif");
  files.answer(out);
  script.then("tiffOptionsDialog", [](QDialog* d) {
    QVERIFY(d->findChild<QRadioButton*>("minBlackRadio")->isChecked());
    click(d, "lzwRadio");
    click(d, "okButton");
  });
  trigger(w, "actionSaveAs");
  // A reference into the request list, used only until the next Save As adds another request.
  const auto& request = files.requests.back();
  QCOMPARE(request.fileName, QString("photo.tif"));
  QCOMPARE(request.filterIndex, 0);
  // Filter 0 is TIFF and filter 1 is JPEG: switching the filter changes only the extension of the
  // proposed name.
  QCOMPARE(request.renameOnFilterChange(1, request.fileName), QString("photo.jpg"));
  Picture saved;
  QCOMPARE(loadPicture(out.toStdString(), saved), 0);
  // The extracted logo has the 32 rows of logo.tif, not the 256 of the picture it came from.
  QCOMPARE(saved.rows, 32);
  QVERIFY(!saved.colour);
  // Saving renames the window after the new file and puts that file first in the recent list.
  QCOMPARE(titles(w).back(), QString("extracted.tif"));
  QCOMPARE(w.recentFiles().value(0), out);

  // A colour result as JPEG with the options' quality.
  activate(w, "photo.TIF - Signed");
  const QString jpeg = m_dir.filePath("signed.jpg");
  files.answer(jpeg);
  script.then("jpegOptionsDialog", [](QDialog* d) { click(d, "okButton"); });
  trigger(w, "actionSaveAs");
  QCOMPARE(files.requests.back().fileName, QString("photo.tif"));
  QCOMPARE(loadPicture(jpeg.toStdString(), saved), 0);
  QCOMPARE(saved.columns, 320);
  QVERIFY(saved.colour);
  // Every queued dialog handler has been used, so no expected dialog failed to appear. No message
  // may have come up since the last clear either.
  QVERIFY(script.done());
  QCOMPARE(recorder.texts(), QStringList{});
}

void WindowTest::multibitRoundTrip() {
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath("big.tif"));
  ModalScript script;
  script.then("embedSheet", [](QDialog* d) {
    d->findChild<QTabWidget*>("pages")->setCurrentIndex(1);
    d->findChild<QListWidget*>("typeList")->setCurrentRow(2);
    // Nine characters are typed but eight are kept: the message holds 8 bytes, which gives the 64
    // bits checked further down.
    QTest::keyClicks(d->findChild<QLineEdit*>("messageEdit"), "Hello123X");
    click(d, "okButton");
  });
  trigger(w, "actionEmbed32771");
  QCOMPARE(w.settings().embedding.method, int(kMethodMultibit));
  QCOMPARE(w.settings().embedding.message, std::string("Hello123"));
  QCOMPARE(titles(w), (QStringList{"big.tif", "big.tif - Signed"}));
  // Filled by reference from inside the result dialog, because its fields have to be read while it
  // is open.
  QString message, bits;
  script.then("detectDialog", [](QDialog* d) {
    d->findChild<QListWidget*>("typeList")->setCurrentRow(2);
    click(d, "okButton");
  });
  script.then("multibitResultDialog", [&](QDialog* d) {
    message = d->findChild<QLineEdit*>("messageEdit")->text();
    bits = d->findChild<QLineEdit*>("bitsEdit")->text();
    click(d, "okButton");
  });
  trigger(w, "actionDetect32772");
  QCOMPARE(recorder.texts(), QStringList{});
  QCOMPARE(message, QString("Hello123"));
  QCOMPARE(bits.size(), 64);
  QCOMPARE(bits.left(8), QString("00010010"));  // 'H' = 0x48, least significant bit first
  activate(w, "big.tif");
  // Only OK is clicked: the dialog still has the multibit type from the previous detection.
  script.then("detectDialog", [](QDialog* d) { click(d, "okButton"); });
  trigger(w, "actionDetect32772");
  QCOMPARE(recorder.records().size(), size_t{1});
  QCOMPARE(recorder.records()[0].icon, QMessageBox::Warning);
  // Both texts are accepted, as the score of an unmarked picture may fall into either class. What
  // must not happen is a decoded message.
  QVERIFY(recorder.texts()[0] == text::kMultibitNotFound || recorder.texts()[0] == text::kPossibleMultibit);
}

void WindowTest::multibitRefusesSmallImages() {
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath("narrow.tif"));
  // Set directly in the settings, so the sheet opens on this type and OK is enough.
  w.settings().embedding.type = kMultibit;
  ModalScript script;
  script.then("embedSheet", [](QDialog* d) { click(d, "okButton"); });
  trigger(w, "actionEmbed32771");
  QCOMPARE(recorder.texts(), QStringList{"Image Dimensions should be at least 512x512"});
  QCOMPARE(titles(w), QStringList{"narrow.tif"});
}

void WindowTest::visibleNeedsLogoAndReopensSheet() {
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath("photo.TIF"));
  ModalScript script;
  ScriptedFiles files;
  // -1 is no page index, so the comparison below also fails if the sheet never opens a second
  // time.
  int reopenedPage = -1;
  // Two handlers for a single trigger: the first OK has no logo and is refused, then the same
  // action opens the sheet again for the second.
  script.then("embedSheet", [](QDialog* d) {
    click(d, "visibleRadio");
    click(d, "okButton");
  });
  script.then("embedSheet", [&](QDialog* d) {
    reopenedPage = d->findChild<QTabWidget*>("pages")->currentIndex();
    QVERIFY(d->findChild<QRadioButton*>("visibleRadio")->isChecked());
    files.answer(m_dir.filePath("logo.tif"));
    click(d, "visibleLogoBrowseButton");
    click(d, "cornersRadio");
    click(d, "okButton");
  });
  trigger(w, "actionEmbed32771");
  QCOMPARE(recorder.texts(), QStringList{"Please select a logo file"});
  QCOMPARE(reopenedPage, 2);
  // Choosing the corners sets the coverage to 15 percent, although the test never enters a number.
  QCOMPARE(w.settings().visible.coverage, 15);
  QCOMPARE(titles(w), (QStringList{"photo.TIF", "photo.TIF - Signed"}));
}

void WindowTest::authenticationShowsTamperedRegions() {
  desktop::MessageRecorder recorder;
  MainWindow w;
  open(w, m_dir.filePath("photo.TIF"));
  ModalScript script;
  script.then("embedSheet", [](QDialog* d) {
    click(d, "authenticationRadio");
    click(d, "okButton");
  });
  trigger(w, "actionEmbed32771");
  QCOMPARE(titles(w).size(), 2);
  // No activation is needed, since the signed result is already the active window.
  script.then("detectDialog", [](QDialog* d) {
    click(d, "authenticationRadio");
    click(d, "tamperedCheck");
    click(d, "okButton");
  });
  trigger(w, "actionDetect32772");
  QCOMPARE(titles(w).back(), QString("photo.TIF - Signed - Tampered Regions"));
  QCOMPARE(recorder.texts().size(), 1);
  // Only the start is compared, because the ratio that follows depends on the picture.
  QVERIFY2(recorder.texts()[0].startsWith("Image authenticated. Ratio >= "), qPrintable(recorder.texts()[0]));
}

void WindowTest::saveAsCancelWritesNothing() {
  MainWindow w;
  w.addDocument(syntheticPicture(40, 50, false, 2), "scan.bmp");
  ScriptedFiles files;
  const QString out = m_dir.filePath("never.tif");
  files.answer(out);
  ModalScript script;
  // The cancel comes after a file name has been accepted, so the name alone must not create the
  // file or rename the window.
  script.then("tiffOptionsDialog", [](QDialog* d) { click(d, "cancelButton"); });
  trigger(w, "actionSaveAs");
  QCOMPARE(files.requests.back().fileName, QString("scan.tif"));
  QVERIFY(script.done());
  QVERIFY(!QFile::exists(out));
  QCOMPARE(titles(w), QStringList{"scan.bmp"});
}

void WindowTest::newWindowNumbersViews() {
  MainWindow w;
  w.addDocument(syntheticPicture(40, 50, true, 2), "a.tif");
  w.findChild<QAction*>("actionNewWindow")->trigger();
  QCOMPARE(titles(w), (QStringList{"a.tif:1", "a.tif:2"}));
  // The number suffix exists only while a document has several views. The close may take effect
  // later in the event loop, so the title is polled.
  w.mdiArea()->activeSubWindow()->close();
  QTRY_COMPARE(titles(w), QStringList{"a.tif"});
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"

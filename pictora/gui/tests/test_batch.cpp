// The batch sheet over a small folder, compared byte for byte with the
// headless batch run of the same folder.
#include <QtTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "pictora/gui/main_window.h"

using namespace pictora::gui;
using testing_support::ModalScript;
using testing_support::ScriptedFiles;

namespace {

// Looks for QAbstractButton, so the same helper presses push buttons and radio buttons.
void click(QDialog* d, const char* name) { d->findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }

// Runs the command-line program and returns its exit code. If it has not finished after 300
// seconds the result is -1, which no test here expects.
int runHeadless(const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral(PICTORA_EXE), args);
  if (!p.waitForFinished(300000)) return -1;
  return p.exitCode();
}

}  // namespace

// The tests share one source folder, filled once in initTestCase(). Detection writes its logs into
// that folder, while embedding writes to a separate destination.
class BatchTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void embeddingMatchesHeadless();
  void detectionMatchesHeadless();
  void emptyFoldersRefused_data();
  void emptyFoldersRefused();
  void detectionOfEmptyFolderOpensHeaderOnlyLog();

private:
  void runSheet(MainWindow& w, const QString& source, const QString& destination, bool detection);
  QTemporaryDir m_dir;
  QString m_source;
};

// Creates two readable images, a.tif and b.jpg, a c.bmp that cannot be decoded, and an x.jpeg. The
// tests later expect three files to be processed, so x.jpeg must be passed over.
void BatchTest::initTestCase() {
  testing_support::isolateSettings();
  m_source = m_dir.filePath("source");
  QDir().mkpath(m_source);
  QVERIFY(testing_support::writeTiff(m_source + "/a.tif", syntheticPicture(128, 160, true, 1)));
  SaveChoice jpeg;
  jpeg.jpegQuality = 90;
  QCOMPARE(savePicture((m_source + "/b.jpg").toStdString(), syntheticPicture(144, 128, false, 2), jpeg), 0);
  QFile corrupt(m_source + "/c.bmp");
  QVERIFY(corrupt.open(QIODevice::WriteOnly));
  corrupt.write("BM this is not a bitmap at all");
  corrupt.close();
  QFile ignored(m_source + "/x.jpeg");
  QVERIFY(ignored.open(QIODevice::WriteOnly));
}

// Fills in the batch sheet through its buttons and waits for the job. An empty destination means
// that the button for it is not pressed. The chooser answers are queued in the order of the
// clicks, source first.
void BatchTest::runSheet(MainWindow& w, const QString& source, const QString& destination, bool detection) {
  ScriptedFiles files;
  files.answer(source);
  if (!destination.isEmpty()) files.answer(destination);
  ModalScript script;
  // Installed before the action is triggered, because trigger() does not return while the modal
  // sheet is open.
  script.then("batchSheet", [&](QDialog* d) {
    click(d, "sourceBrowseButton");
    if (!destination.isEmpty()) click(d, "destinationBrowseButton");
    if (detection) click(d, "detectionRadio");
    click(d, "okButton");
  });
  w.findChild<QAction*>("actionBatch32777")->trigger();
  // The sheet has closed by now but the job is still running; this keeps the event loop going
  // until it ends.
  QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 300000);
  QVERIFY(script.done());
  QCOMPARE(files.requests.at(0).title, QString("Select source folder"));
}

// Runs the same folder through the window and the command line into two destinations, then
// compares the files byte for byte.
void BatchTest::embeddingMatchesHeadless() {
  desktop::MessageRecorder recorder;
  testing_support::RecordedOpener opener;
  MainWindow w;
  QSignalSpy progress(&w, &MainWindow::batchProgress);
  const QString window = m_dir.filePath("window"), headless = m_dir.filePath("headless");
  QDir().mkpath(window);
  QDir().mkpath(headless);
  runSheet(w, m_source, window, false);
  QCOMPARE(recorder.texts(), QStringList{});
  QCOMPARE(opener.opened, QStringList{});
  QCOMPARE(w.findChild<QLabel*>("statusText")->text(), QString("Ready"));
  QVERIFY(w.findChild<QWidget*>("batchProgress") == nullptr);
  QList<int> steps;
  for (const auto& args : progress) steps << args.at(0).toInt();
  // The leading 0 comes from the start signal that creates the progress bar; 1, 2 and 3 stand for
  // the three processed files, the corrupt one included.
  QCOMPARE(steps, (QList<int>{0, 1, 2, 3}));
  QCOMPARE(progress.back().at(1).toInt(), 3);

  // The folder holds a corrupt file, so the headless run ends with 3.
  QCOMPARE(runHeadless({"batch", "embed", m_source, headless}), 3);
  // b.jpg comes out as b.tif. The check for empty content matters because two unreadable files
  // would otherwise compare as equal.
  for (const char* name : {"a.tif", "b.tif", "error.log"}) {
    const QByteArray ours = testing_support::readAll(window + "/" + name);
    QVERIFY2(!ours.isEmpty(), name);
    QCOMPARE(ours, testing_support::readAll(headless + "/" + name));
  }
  const QByteArray log = testing_support::readAll(window + "/error.log");
  QVERIFY(log.startsWith("Pictora Batch Processing Error Log\r\nFolder " + m_source.toUtf8() + "\r\n\r\n"));
  QVERIFY(log.contains("c.bmp \t\t Error Loading File \r\n"));
}

// Detection has no destination, so both runs write their logs to the same place in the source
// folder.
void BatchTest::detectionMatchesHeadless() {
  desktop::MessageRecorder recorder;
  testing_support::RecordedOpener opener;
  MainWindow w;
  runSheet(w, m_source, {}, true);
  QCOMPARE(recorder.texts(), QStringList{});
  QCOMPARE(opener.opened, QStringList{m_source + "/detect.log"});
  // Both logs are read before the headless run below, which writes to the same paths.
  const QByteArray detectLog = testing_support::readAll(m_source + "/detect.log");
  const QByteArray errorLog = testing_support::readAll(m_source + "/error.log");
  QVERIFY(detectLog.startsWith("Pictora batch processing detection log.\r\nFolder: " + m_source.toUtf8()));
  QVERIFY(detectLog.contains(" - a.tif\t\tWATERMARK NOT DETECTED\r\n"));
  QVERIFY(errorLog.contains("c.bmp \t\t Error Loading File \r\n"));

  QCOMPARE(runHeadless({"batch", "detect", m_source}), 3);
  QCOMPARE(testing_support::readAll(m_source + "/detect.log"), detectLog);
  QCOMPARE(testing_support::readAll(m_source + "/error.log"), errorLog);
}

// Each row leaves out one required folder. Detection needs only a source, so it has no row for a
// missing destination.
void BatchTest::emptyFoldersRefused_data() {
  QTest::addColumn<bool>("source");
  QTest::addColumn<bool>("detection");
  QTest::addColumn<QString>("message");
  QTest::newRow("no source") << false << false << "Empty source folder.";
  QTest::newRow("no destination") << true << false << "Empty destination folder.";
  QTest::newRow("no source for detection") << false << true << "Empty source folder.";
}

void BatchTest::emptyFoldersRefused() {
  QFETCH(bool, source);
  QFETCH(bool, detection);
  QFETCH(QString, message);
  desktop::MessageRecorder recorder;
  MainWindow w;
  ModalScript script;
  ScriptedFiles files;
  if (source) files.answer(m_source);
  script.then("batchSheet", [&](QDialog* d) {
    if (source) click(d, "sourceBrowseButton");
    if (detection) click(d, "detectionRadio");
    click(d, "okButton");
  });
  w.findChild<QAction*>("actionBatch32777")->trigger();
  // A refused sheet returns before a job is started, so there is nothing to wait for.
  QVERIFY(!w.busy());
  QCOMPARE(recorder.texts(), QStringList{message});
}

// A folder without images is not an error: the log is still written and opened, with its header
// and nothing else, and no error log appears.
void BatchTest::detectionOfEmptyFolderOpensHeaderOnlyLog() {
  testing_support::RecordedOpener opener;
  const QString empty = m_dir.filePath("empty");
  QDir().mkpath(empty);
  MainWindow w;
  runSheet(w, empty, {}, true);
  QCOMPARE(opener.opened, QStringList{empty + "/detect.log"});
  QCOMPARE(testing_support::readAll(empty + "/detect.log"),
           "Pictora batch processing detection log.\r\nFolder: " + empty.toUtf8() + "\r\n\r\n");
  QVERIFY(!QFile::exists(empty + "/error.log"));
}

QTEST_MAIN(BatchTest)
#include "test_batch.moc"

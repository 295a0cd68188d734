// Runs from the dialog on generated clips: detection with its report, casts
// with and without verification (compared with the headless program on the
// same inputs), and STOP in the middle of a run.
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <set>

#include "cinetra/app/report.h"
#include "cinetra/gui/main_dialog.h"
#include "desktop/message_box.h"
#include "gui_test_support.h"

using cinetra::gui::MainDialog;
using namespace testing_support;

namespace {

// Raw files do not carry their size, so the generated clips, the raw-format dialog and the command
// line all take it from these two constants.
constexpr int kRows = 96;
constexpr int kCols = 128;
const QString kKey = QStringLiteral("246813579");

std::vector<std::string> rawOptions() {
  return {"--width", std::to_string(kCols), "--height", std::to_string(kRows)};
}

// The first list is taken by value, so the caller's list stays unchanged. Calls are nested to give
// the order subcommand, options, then file paths.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns bare names from this folder alone, without subfolders. A set makes two listings
// comparable whatever order the directory returns them in.
std::set<QString> filesIn(const QString& dir) {
  std::set<QString> names;
  for (QDirIterator it(dir, QDir::Files); it.hasNext();) names.insert(QFileInfo(it.next()).fileName());
  return names;
}

// Browses a raw clip (answering the raw-format dialog) in the given mode.
void chooseInput(MainDialog& d, ScriptedFiles& files, const QString& firstFrame) {
  ModalScript script;
  answerRawFormat(script, kCols, kRows);
  files.answer(firstFrame);
  d.browseInput();
  QVERIFY(script.done());
}

// QSignalSpy::wait() runs the event loop, through which the dialog learns of the worker's
// progress, and returns true only for a signal that arrives during the wait. The second half
// covers a run that had already finished before the call.
bool waitForRun(MainDialog& d, QSignalSpy& finished) {
  return finished.wait(120000) || (finished.count() > 0 && !d.running());
}

}  // namespace

// The tests share one course: generate a clip, fill in the dialog, attach a spy to runFinished,
// call go(), wait, then check message boxes, files and controls. go() returns while the run is
// still on, so the state during a run is checked between go() and waitForRun(). Comparisons with
// the headless program rely on both sides getting the same clip, key and size.
class RunTest : public QObject {
  Q_OBJECT
private slots:
  void detectionWithReport() {
    QTemporaryDir dir;
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), kRows, kCols, 24);
    // For raw output this name is a base: the cast writes marked0.Y, marked0.U and so on, and the
    // dialog below picks marked1.Y.
    const std::string marked = dir.filePath(QStringLiteral("marked.Y")).toStdString();
    QCOMPARE(headless(concat({"cast", "--key", kKey.toStdString()}, concat(rawOptions(), {clip.toStdString(), marked}))), 0);

    desktop::MessageRecorder messages;
    RecordedOpener opener;
    ScriptedFiles files;
    MainDialog d;
    chooseInput(d, files, dir.filePath(QStringLiteral("marked1.Y")));
    d.keyEdit()->setText(kKey);
    d.extensiveReportCheck()->setChecked(true);
    // The spy has to exist before go(), or the end of a very short run could be missed.
    QSignalSpy finished(&d, &MainDialog::runFinished);
    messages.clear();
    d.go();
    // These checks must come before waitForRun(), which lets the dialog go back to its idle state.
    QVERIFY(d.running());
    QVERIFY(d.stopButton()->isEnabled());
    QVERIFY(!d.goButton()->isEnabled());
    QCOMPARE(d.phaseLabel()->text(), QStringLiteral("W DETECTION"));
    QCOMPARE(d.frameBar()->maximum(), 24);
    QCOMPARE(d.phaseBar()->maximum(), 3);
    QVERIFY(waitForRun(d, finished));

    // The report is named after the base of the raw sequence: marked1.Y leads to marked.rpt.
    const QString report = dir.filePath(QStringLiteral("marked.rpt"));
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("Cinet Detection"));
    QVERIFY(messages.records()[0].text.startsWith(QStringLiteral("Watermark has been found in ")));
    // The calibrated decision is the box's informative text, under the unchanged message.
    QVERIFY2(messages.records()[0].informative.startsWith(
                 QStringLiteral("Calibrated decision: found (false-alarm probability ")),
             qPrintable(messages.records()[0].informative));
    QCOMPARE(opener.opened, QStringList{report});
    // The content is kept in memory now, because the headless run below writes its report under
    // the same name.
    const QByteArray dialogReport = readAll(report);
    QVERIFY(dialogReport.startsWith("Cinetra ver 1, Detection Report\n"));

    // The headless detection on the same input says and writes the same.
    QFile::remove(report);
    std::string out;
    QCOMPARE(headless(concat({"detect", "--key", kKey.toStdString(), "--report"},
                             concat(rawOptions(), {dir.filePath(QStringLiteral("marked1.Y")).toStdString()})),
                      &out),
             0);
    // The command prints what the box shows, the message first and the calibrated decision after
    // it, each ended by a newline.
    QCOMPARE(messages.records()[0].text + QLatin1Char('\n') + messages.records()[0].informative + QLatin1Char('\n'),
             QString::fromStdString(out));
    QCOMPARE(readAll(report), dialogReport);

    // Post-run state.
    QVERIFY(!d.stopButton()->isEnabled());
    QVERIFY(d.goButton()->isEnabled());
    QVERIFY(!d.frameBar()->isEnabled());
    QCOMPARE(d.frameBar()->value(), 0);
    QVERIFY(d.phaseLabel()->text().isEmpty());
    QVERIFY(d.infoButton()->isEnabled());
  }

  void stopOnFindingOpensNoReport() {
    QTemporaryDir dir;
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), kRows, kCols, 24);
    QCOMPARE(headless(concat({"cast", "--key", kKey.toStdString()},
                             concat(rawOptions(), {clip.toStdString(), dir.filePath("marked.Y").toStdString()}))),
             0);
    desktop::MessageRecorder messages;
    RecordedOpener opener;
    ScriptedFiles files;
    MainDialog d;
    chooseInput(d, files, dir.filePath(QStringLiteral("marked1.Y")));
    d.keyEdit()->setText(kKey);
    d.extensiveReportCheck()->setChecked(true);
    // The report is ticked first, while its box is still enabled. Stop on finding then takes
    // precedence, so no report is written or opened.
    d.stopOnFindingCheck()->setChecked(true);
    QSignalSpy finished(&d, &MainDialog::runFinished);
    messages.clear();
    d.go();
    QVERIFY(waitForRun(d, finished));
    QCOMPARE(messages.records().size(), size_t{1});
    // The run ends at the first hit, which lies in GOP 1, so the message names that place and
    // gives no frame count.
    QCOMPARE(messages.records()[0].text, QStringLiteral("Watermarked frame found in GOP 1"));
    QVERIFY(opener.opened.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("marked.rpt"))));
  }

  void castThenVerify_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("report");  // else Stop on finding, which the verification ignores
    QTest::newRow("raw, verified") << "marked.Y" << true << false;
    QTest::newRow("raw, verified, report") << "marked.Y" << true << true;
    QTest::newRow("raw, not verified") << "marked.Y" << false << true;
    QTest::newRow("AVI, verified, report") << "marked.avi" << true << true;
    QTest::newRow("MPEG, verified") << "marked.m2v" << true << false;
  }
  void castThenVerify() {
    QFETCH(QString, output);
    QFETCH(bool, verify);
    QFETCH(bool, report);
    QTemporaryDir dir;
    // The headless cast writes files of the same names, so it gets its own folder and cannot
    // overwrite the output it is compared with.
    QDir(dir.path()).mkdir(QStringLiteral("ref"));
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), kRows, kCols, 24);
    desktop::MessageRecorder messages;
    RecordedOpener opener;
    ScriptedFiles files;
    MainDialog d;
    d.setCasting();
    chooseInput(d, files, clip);
    files.answer(dir.filePath(output));
    d.saveAs();
    d.keyEdit()->setText(kKey);
    if (report)
      d.extensiveReportCheck()->setChecked(true);
    else
      d.stopOnFindingCheck()->setChecked(true);
    QSignalSpy finished(&d, &MainDialog::runFinished);
    messages.clear();
    // The question comes up when the cast ends, inside the wait below, so its answer has to be
    // queued before the run starts.
    messages.queueAnswer(verify ? QMessageBox::Yes : QMessageBox::No);
    d.go();
    QCOMPARE(d.phaseLabel()->text(), QStringLiteral("W CASTING"));
    QVERIFY(waitForRun(d, finished));

    QVERIFY(messages.records().size() >= 1);
    QCOMPARE(messages.records()[0].title, QStringLiteral("Cinet Message"));
    QCOMPARE(messages.records()[0].text,
             QStringLiteral("Casting process was successful \n\n Do you want to verify watermark detection ?"));
    // The first box is the question; the second, with the detection result, follows only after
    // Yes.
    QCOMPARE(messages.records().size(), size_t{verify ? 2u : 1u});
    QCOMPARE(d.settings().stopOnFinding, !report);  // restored after the verification
    // For raw output the report name is built from the base without .Y, for the other formats from
    // the full file name including its extension.
    const QString reportFile = QString::fromStdString(
        cinetra::app::reportName(dir.filePath(output.endsWith(QLatin1String(".Y")) ? QStringLiteral("marked") : output)
                                     .toStdString()));
    // Answering No leaves nothing to report on, so the report option alone opens no file.
    if (report && verify) {
      QCOMPARE(opener.opened, QStringList{reportFile});
      QVERIFY(readAll(reportFile).startsWith("Cinetra ver 1, Detection Report\n"));
    } else {
      QVERIFY(opener.opened.isEmpty());
    }

    // The headless cast of the same input writes the same output and says the same.
    std::string out;
    const QString reference = dir.filePath(QStringLiteral("ref/") + output);
    std::vector<std::string> args = concat({"cast", "--key", kKey.toStdString()}, rawOptions());
    if (verify) args.push_back("--verify");
    args.push_back(clip.toStdString());
    args.push_back(reference.toStdString());
    QCOMPARE(headless(args, &out), 0);
    if (verify) {
      QCOMPARE(messages.records()[1].title, QStringLiteral("Cinet Detection"));
      // All 24 frames are counted even in the rows that set stop on finding. A verification that
      // obeyed the option would have ended at the first hit.
      QVERIFY(messages.records()[1].text.startsWith(QStringLiteral("Watermark has been found in 24 of 24 frames")));
      // Only the end of the output is compared, since the cast may print lines of its own before
      // the detection message.
      QVERIFY2(QString::fromStdString(out).endsWith(messages.records()[1].text + QLatin1Char('\n')), out.c_str());
      QVERIFY2(messages.records()[1].informative.startsWith(QStringLiteral("Calibrated decision: found (")),
               qPrintable(messages.records()[1].informative));
    }
    if (output.endsWith(QLatin1String(".Y"))) {
      // 24 frames with three planes each make 72 files to compare.
      for (int n = 0; n < 24; ++n)
        for (const char* plane : {"Y", "U", "V"}) {
          const QString name = QStringLiteral("marked%1.%2").arg(n).arg(QLatin1String(plane));
          const QByteArray mine = readAll(dir.filePath(name));
          // readAll returns an empty array for a missing file, so without this check two missing
          // files would pass as equal.
          QVERIFY2(!mine.isEmpty(), qPrintable(name));
          QVERIFY2(mine == readAll(dir.filePath(QStringLiteral("ref/") + name)), qPrintable(name));
        }
    } else {
      const QByteArray mine = readAll(dir.filePath(output));
      QVERIFY(!mine.isEmpty());
      // The coded file must match byte for byte, which also requires the encoder to give the same
      // result on every run.
      QVERIFY(mine == readAll(reference));
    }
  }

  void stopEndsTheRun_data() {
    QTest::addColumn<bool>("casting");
    QTest::newRow("casting") << true;
    QTest::newRow("detection") << false;
  }
  void stopEndsTheRun() {
    QFETCH(bool, casting);
    // Long enough that most of the clip is still ahead when STOP is pressed at the 30th frame.
    constexpr int kFrames = 240;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), kRows, kCols, kFrames);
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    MainDialog d;
    if (casting) d.setCasting();
    chooseInput(d, files, clip);
    if (casting) {
      files.answer(dir.filePath(QStringLiteral("out/marked.Y")));
      d.saveAs();
    }
    d.keyEdit()->setText(kKey);

    // The worker waits at its 30th frame until STOP has been pressed.
    QSemaphore reached, resume;
    // The worker thread counts while the test thread reads, so the counter is atomic.
    std::atomic<int> frames{0};
    d.setFrameHook([&](int32_t) {
      // The test is for equality, so the worker stops once and runs freely after it has been
      // released.
      if (++frames == 30) {
        reached.release();
        resume.acquire();
      }
    });
    QSignalSpy finished(&d, &MainDialog::runFinished);
    messages.clear();
    d.go();
    // This waits with the event loop running. Blocking on the semaphore would freeze the dialog's
    // thread, and the dialog could no longer handle what the worker sends it.
    QTRY_VERIFY_WITH_TIMEOUT(reached.available() > 0, 120000);
    // The worker is held at this point, so the list cannot change while it is read. For detection
    // the folder is empty and has to stay so.
    const std::set<QString> written = filesIn(dir.filePath(QStringLiteral("out")));

    // Nothing writes the run settings while the run is on.
    const cinetra::app::RunSettings before = d.settings();
    // These are the calls that would normally change mode, key and key flag. Each has to be
    // ignored, as the worker is in the middle of a run based on those settings.
    d.setDetection();
    d.setCasting();
    d.defaultKeyCheck()->setChecked(true);
    QCOMPARE(d.settings().mode, before.mode);
    QCOMPARE(d.settings().key, before.key);
    QCOMPARE(d.settings().defaultKeyFlag, before.defaultKeyFlag);
    QVERIFY(!d.goButton()->isEnabled());

    // STOP comes before the release, so the request is already in place when the worker goes on.
    // In the opposite order it could process more frames first.
    d.stopButton()->click();
    resume.release();
    QVERIFY(waitForRun(d, finished));
    QVERIFY(frames.load() < kFrames);
    // A stopped run ends silently, with neither a result box nor the offer to verify.
    QVERIFY(messages.records().empty());
    QVERIFY(d.settings().stopped);
    // The folder looks exactly as it did when the worker was held, so no frame file was added
    // after STOP.
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("out"))), written);
    // A complete cast would leave 240 * 3 = 720 files.
    if (casting) QVERIFY(written.size() < size_t{kFrames} * 3);

    // Idle again, in the post-run state.
    QVERIFY(!d.running());
    QVERIFY(!d.stopButton()->isEnabled());
    QVERIFY(d.goButton()->isEnabled());
    QVERIFY(d.browseButton()->isEnabled());
    // Stopping resets the bars just as a normal end does, so no partial progress stays on show.
    for (QProgressBar* b : {d.frameBar(), d.detectionBar(), d.phaseBar()}) {
      QCOMPARE(b->value(), 0);
      QVERIFY(!b->isEnabled());
    }
    QVERIFY(d.phaseLabel()->text().isEmpty());
  }
};

QTEST_MAIN(RunTest)
#include "test_runs.moc"

// Batch casting and detection over a multiple selection: the dialogs, the
// destination folder, the stop rules and the final reports.
#include <QtTest>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "sonidra/gui/main_window.h"

using namespace sonidra::gui;
using namespace testing_support;

// Each test drives a MainWindow with scripted answers, then checks the recorded messages and the
// files on disk. The sources in m_dir and the destination in m_out are shared by all tests, so one
// that expects a new file has to clear or avoid what an earlier one left.
class BatchTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void castStopsAtTheFirstFileThatIsNotWav();
  void castGoesOnAfterAnEngineFailure();
  void detectReportsEveryFile_data();
  void detectReportsEveryFile();
  void detectStopsAtAnUnknownType();

private:
  QString file(const QString& name) const { return m_dir.filePath(name); }
  QString out(const QString& name) const { return m_out.filePath(name); }
  void drive(MainWindow& w, int id, const std::function<void(ModalScript&, ScriptedFiles&)>& script,
             std::vector<desktop::FileRequest>* requests = nullptr);
  QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/sgb-XXXXXX")};
  QTemporaryDir m_out{QDir::tempPath() + QStringLiteral("/sgo-XXXXXX")};
};

void BatchTest::initTestCase() {
  isolateSettings();
  QVERIFY(m_dir.isValid() && m_out.isValid());
  QVERIFY(QDir::setCurrent(m_dir.path()));
  // The last number has to equal kPeriod, since the lengths below are counted in periods.
  QVERIFY(writeBytes(file("sonidra.par"), "7 6 8192\n"));
  // 68 periods of 8192 frames plus 1000 make 558056 frames, enough for a multibit mark. The
  // shorter files of 20 periods, 163840 frames, are used only where no whole message is needed.
  QVERIFY(writeWav(file("one.wav"), noise(kMultibitFrames, 1, 11), 1));
  QVERIFY(writeWav(file("two.wav"), noise(kMultibitFrames, 2, 12), 2));
  QVERIFY(writeBytes(file("three.raw"), pcmBytes(noise(20L * kPeriod, 1, 13))));
  QVERIFY(writeWav(file("four.wav"), noise(20L * kPeriod, 1, 14), 1));
  // Half a period, 4096 frames, is too short for the engine and provides the failure that a batch
  // must survive.
  QVERIFY(writeWav(file("short.wav"), noise(kPeriod / 2, 1, 15), 1));
  // Without an extension or usable content, this is the file whose type cannot be told.
  QVERIFY(writeBytes(file("noext"), "x"));
}

// The script has to be filled in before the trigger, because the action walks through all its
// dialogs before it returns. The run itself goes on in the background, hence the wait of up to two
// minutes. Afterwards done() fails the test if a scripted dialog never appeared.
void BatchTest::drive(MainWindow& w, int id, const std::function<void(ModalScript&, ScriptedFiles&)>& script,
                      std::vector<desktop::FileRequest>* requests) {
  ModalScript modal;
  ScriptedFiles files;
  script(modal, files);
  w.findChild<QAction*>(QStringLiteral("action%1").arg(id))->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 120000);
  QVERIFY2(modal.done(), qPrintable(modal.seen.join(", ")));
  if (requests != nullptr) *requests = files.requests;
}

void BatchTest::castStopsAtTheFirstFileThatIsNotWav() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  std::vector<desktop::FileRequest> requests;
  drive(
      w, 40007,
      [&](ModalScript& m, ScriptedFiles& f) {
        // Chooser answers are used up in order: this one serves the source selection, the next one
        // the destination folder.
        f.answerMany({file("one.wav"), file("two.wav"), file("three.raw"), file("four.wav")});
        f.answer(m_out.path());
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "606"); });
        m.then("multibitDialog", [](QDialog* d) {
          control(d, 1022);
          ok(d);
        });
        m.then("stringDialog", [](QDialog* d) { typeAndOk(d, 1021, "abc"); });
      },
      &requests);
  // One chooser for the sources and one for the destination; a batch doesn't ask for an output
  // name per file.
  QCOMPARE(requests.size(), size_t(2));
  QCOMPARE(requests[0].kind, desktop::FileRequest::OpenMany);
  QCOMPARE(requests[1].kind, desktop::FileRequest::Folder);
  QCOMPARE(requests[1].title, QString("Select destination folder ..."));
  QCOMPARE(messages.texts(), QStringList{"Batch Casting Process Completed"});
  QCOMPARE(messages.records()[0].title, QString("END"));
  QVERIFY(QFileInfo(out("one.wav")).size() > 0);
  QVERIFY(QFileInfo(out("two.wav")).size() > 0);
  // The batch ends at the RAW file instead of skipping it, so the valid WAV after it is not cast
  // either. The single recorded message above shows that this stop raises no error box.
  QVERIFY(!QFile::exists(out("three.raw")));
  QVERIFY(!QFile::exists(out("four.wav")));
  // Each file got the whole message, not the bits the previous cast left.
  const Headless find = runHeadless(m_dir.path(), {"find", "--key", "606", "--multibit", out("one.wav")});
  QCOMPARE(find.status, 0);
  // "abc" is reported with five spaces after it, which makes up the eight characters of a message.
  QVERIFY2(find.out.contains("String detected: abc     \n"), qPrintable(find.out));
}

void BatchTest::castGoesOnAfterAnEngineFailure() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  // An earlier test could have left this file; removing it makes the size check below prove that
  // this run wrote it.
  QFile::remove(out("four.wav"));
  drive(w, 40007, [&](ModalScript& m, ScriptedFiles& f) {
    f.answerMany({file("short.wav"), file("four.wav")});
    f.answer(m_out.path());
    m.then("seedDialog", ok);
    // Accepting the dialog as it opens leaves multibit off, so no string dialog follows and none
    // is scripted.
    m.then("multibitDialog", ok);
  });
  // The short file gets its own error box and the batch moves on, unlike the RAW file in the test
  // above, which ends it.
  QCOMPARE(messages.texts(),
           (QStringList{"Audio Length too short for watermarking!", "Batch Casting Process Completed"}));
  QCOMPARE(messages.records()[0].title, QString("ERROR"));
  QVERIFY(QFileInfo(out("four.wav")).size() > 0);
}

void BatchTest::detectReportsEveryFile_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<bool>("multibit");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QStringList>("resultFiles");
  QTest::newRow("thorough multibit") << 1 << true << "THOROUGH DETECTION" << QStringList{};
  QTest::newRow("partial") << 4 << false << "PARTIAL DETECTION" << QStringList{};
  // Levels 2 and 3 write result files named after the input, so "marked.wav" gives
  // "markedmean.txt"; level 3 adds the spreading file. Both use the plain caption "END".
  QTest::newRow("store results") << 2 << false << "END" << QStringList{"markedmean.txt", "markedpeaks.txt"};
  QTest::newRow("process results") << 3 << false << "END"
                                   << QStringList{"markedmean.txt", "markedpeaks.txt", "markedspreading.txt"};
}

void BatchTest::detectReportsEveryFile() {
  QFETCH(int, level);
  QFETCH(bool, multibit);
  QFETCH(QString, caption);
  QFETCH(QStringList, resultFiles);
  // Cast by the first row that needs it and then reused. Its key, 909, must match the one typed
  // into the seed dialog below, or the mark would not be found.
  if (!QFile::exists(file("marked.wav")))
    QCOMPARE(runHeadless(m_dir.path(), {"cast", "-q", "--key", "909", "--multibit", "xyz", "one.wav", "marked.wav"})
                 .status,
             0);
  // A folder for each level keeps the files of one row from satisfying the checks of the next.
  const QString results = m_out.path() + "/r" + QString::number(level);
  QDir().mkpath(results);
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  drive(w, 40008, [&](ModalScript& m, ScriptedFiles& f) {
    // The order covers each outcome in turn: a marked file, an unmarked one, an engine failure,
    // the RAW file that ends the batch, and a file that must not be reached.
    f.answerMany({file("marked.wav"), file("four.wav"), file("short.wav"), file("three.raw"), file("one.wav")});
    m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "909"); });
    m.then("levelDialog", [level](QDialog* d) {
      control(d, levelControl(level));
      ok(d);
    });
    // Answers are scripted only for questions the level really asks: the folder for 2 and 3, the
    // multibit mode for all but 4. An extra modal step would leave the script unfinished and fail
    // the test.
    if (level == 2 || level == 3) f.answer(results);
    if (level != 4)
      m.then("multibitDialog", [multibit](QDialog* d) {
        control(d, multibit ? 1022 : 1023);
        ok(d);
      });
  });
  QString report = file("marked.wav") + " is watermarked!\n";
  if (multibit) report += "String detected: xyz     \n";
  report += file("four.wav") + " is not watermarked!\n";
  // The failed file appears twice, in its own error box and as a line here, while the RAW file
  // adds no line at all.
  report += " Error in detecting " + file("short.wav") + "\n";
  QCOMPARE(messages.texts(), (QStringList{"Audio Length too short for watermarking!", report}));
  QCOMPARE(messages.records().back().title, caption);
  for (const QString& r : resultFiles) QVERIFY2(QFileInfo(results + "/" + r).size() > 0, qPrintable(r));
  QVERIFY(!QFile::exists(results + "/onemean.txt"));  // after the RAW file: never reached
}

void BatchTest::detectStopsAtAnUnknownType() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  drive(w, 40008, [&](ModalScript& m, ScriptedFiles& f) {
    f.answerMany({file("four.wav"), file("noext"), file("one.wav")});
    m.then("seedDialog", ok);
    m.then("levelDialog", ok);
    m.then("multibitDialog", ok);
  });
  // Here the stop does raise an error box, unlike the one at a RAW file. The report still follows
  // with the result gained before it, and one.wav is missing because the batch ended at the
  // unknown file.
  QCOMPARE(messages.texts(),
           (QStringList{"File format detection error (Not an audio file or audio format not supported)!",
                        file("four.wav") + " is not watermarked!\n"}));
}

QTEST_MAIN(BatchTest)
#include "test_batch.moc"

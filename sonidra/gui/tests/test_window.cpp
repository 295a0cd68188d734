// The main window end to end on generated WAV, RAW and MP3 files: menus,
// the dialogs of every single command in their order, cancel, the key
// check, reports, progress, help, the player's error path, and the same
// bytes and verdicts as the headless program.
#include <QtTest>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QTextBrowser>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "sonidra/gui/dialogs.h"
#include "sonidra/gui/main_window.h"
#include "sonidra/gui/player.h"

using namespace sonidra::gui;
using namespace testing_support;

namespace {
using Script = std::function<void(ModalScript&, ScriptedFiles&)>;
}  // namespace

// Drives a real MainWindow through its menu actions and compares dialogs, messages and files with
// what is expected. initTestCase first writes the sample files into one temporary folder, which
// the tests share. A test queues its answers in a script, and drive triggers the action, lets the
// script answer the dialogs and waits until the window is idle. A MessageRecorder created before
// the window collects the message boxes for the checks afterwards. The headless program serves
// both to make marked files and as the reference for bytes and verdicts.
class WindowTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void menus_data();
  void menus();
  void layout();
  void castDialogsPerType_data();
  void castDialogsPerType();
  void cancelEndsSilently_data();
  void cancelEndsSilently();
  void keyZeroIsRefused();
  void unknownTypeShowsFormatError();
  void multibitRoundTrip();
  void detectionReports_data();
  void detectionReports();
  void sameAsHeadless_data();
  void sameAsHeadless();
  void progressBarMovesDuringCast();
  void seedAndLevelHaveContextHelp();
  void formatDialogChoices_data();
  void formatDialogChoices();
  void aboutAndHelp();
  void playerErrorPaths();
  void resultFilesOfAnUnwritableProgramFolder();

private:
  // Builds an absolute path and creates nothing, so the result doesn't depend on the current
  // directory.
  QString file(const QString& name) const { return m_dir.filePath(name); }
  /// Triggers a command with scripted answers and waits for its end.
  QStringList drive(MainWindow& w, int id, const Script& script, desktop::MessageRecorder& messages,
                    std::vector<desktop::FileRequest>* requests = nullptr);
  // Lives as long as the test object, so a file made by one test, such as key77.wav, is there for
  // the later ones. QTemporaryDir deletes the folder at the end.
  QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/sgw-XXXXXX")};
};

// A check that fails here fails the whole setup, and Qt Test then runs none of the tests.
void WindowTest::initTestCase() {
  isolateSettings();
  QVERIFY(m_dir.isValid());
  QVERIFY(QDir::setCurrent(m_dir.path()));
  QVERIFY(writeBytes(file("sonidra.par"), "7 6 8192\n"));
  // This file carries the strings of the multibit tests and so gets its own length; the other
  // samples are sized in multiples of kPeriod.
  const auto mono = noise(kMultibitFrames, 1, 3);
  QVERIFY(writeWav(file("plain.wav"), mono, 1));
  QVERIFY(writeWav(file("stereo.wav"), noise(20L * kPeriod, 2, 4), 2));
  QVERIFY(writeBytes(file("plain.raw"), pcmBytes(noise(20L * kPeriod, 1, 5))));
  // 8-bit unsigned stereo: read as the default 16-bit mono it casts differently.
  QByteArray eight;
  // Keeps the high byte and moves it to the unsigned range: -32768 becomes 0, 0 becomes 128 and
  // 32767 becomes 255. The 40 periods of single samples make 20 periods of stereo frames.
  for (int16_t v : noise(40L * kPeriod, 1, 6)) eight.append(static_cast<char>((v >> 8) + 128));
  QVERIFY(writeBytes(file("eight.raw"), eight));
  QVERIFY(writeMp3(file("song.mp3"), file("scratch.pcm"), noise(12L * kPeriod, 1, 7)));
  // Input for the test that expects the format error.
  QVERIFY(writeBytes(file("notes.txt"), "not audio"));
}

// Returns the names of the dialogs in the order they opened. The script has to be filled before
// the trigger, because a dialog can open while trigger() is still running. Both helpers stay on
// the stack until the wait is over, so they are there for dialogs that open later.
QStringList WindowTest::drive(MainWindow& w, int id, const Script& script, desktop::MessageRecorder& messages,
                              std::vector<desktop::FileRequest>* requests) {
  ModalScript modal;
  ScriptedFiles files;
  script(modal, files);
  w.findChild<QAction*>(QStringLiteral("action%1").arg(id))->trigger();
  // The Qt Test macros leave a failed check with a plain return, which a function returning
  // QStringList can't have. The lambda takes that return, and the failure is still recorded for
  // the test.
  [&] {
    // A command can go on after trigger() has returned, so this runs the event loop until the
    // window is idle, for two minutes at most.
    QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 120000);
    // A scripted dialog that never opened fails here, and the message lists those that did.
    QVERIFY2(modal.done(), qPrintable(modal.seen.join(", ")));
  }();
  // The requests are copied out because the helper that holds them ends with this function.
  if (requests != nullptr) *requests = files.requests;
  (void)messages;
  return modal.seen;
}

// The ids are part of the test interface: drive finds an action by the object name built from its
// id, such as "action40001". Cast and Detect exist in two menus and use different mnemonic letters
// there.
void WindowTest::menus_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("text");
  QTest::newRow("play") << 40003 << "&Play";
  QTest::newRow("stop") << 40006 << "&Stop";
  QTest::newRow("exit") << 40004 << "E&xit";
  QTest::newRow("cast") << 40001 << "&Cast";
  QTest::newRow("detect") << 40002 << "&Detect";
  QTest::newRow("batch cast") << 40007 << "C&ast";
  QTest::newRow("batch detect") << 40008 << "D&etect";
  QTest::newRow("help") << 40009 << "&Help Topics";
  QTest::newRow("about") << 40010 << "A&bout";
}

void WindowTest::menus() {
  QFETCH(int, id);
  QFETCH(QString, text);
  MainWindow w(m_dir.path());
  auto* action = w.findChild<QAction*>(QStringLiteral("action%1").arg(id));
  QVERIFY(action != nullptr);
  QCOMPARE(action->text(), text);
  // The id is kept in the action's data as well as in its object name, and the two must agree.
  QCOMPARE(action->data().toInt(), id);
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  QCOMPARE(menus, (QStringList{"&File", "&Watermark", "&Batch", "&Help"}));
}

void WindowTest::layout() {
  MainWindow w(m_dir.path());
  QCOMPARE(w.windowTitle(), QString("SONIDRA"));
  w.show();
  // The geometry is final only once the window is shown and laid out.
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QProgressBar* bar = w.progressBar();
  QCOMPARE(bar->width(), w.centralWidget()->width());
  // QRect::bottom() is the last row inside the rectangle, so in a central widget 300 high the bar
  // must end at 299.
  QCOMPARE(bar->geometry().bottom(), w.centralWidget()->height() - 1);
  QCOMPARE(bar->height(), w.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// An empty proposed column means that the row doesn't check the suggested file name.
void WindowTest::castDialogsPerType_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("output");
  QTest::addColumn<QStringList>("dialogs");
  QTest::addColumn<QString>("saveFilter");
  QTest::addColumn<QString>("proposed");
  // These lists hold the command's own dialogs. The open and save dialogs are answered through
  // ScriptedFiles and show up in requests instead.
  const QStringList wav{"seedDialog", "multibitDialog"};
  const QStringList other{"formatDialog", "seedDialog", "multibitDialog"};
  QTest::newRow("wav") << "plain.wav" << "cast-plain.wav" << wav << "WAVE files|*.wav||" << "";
  QTest::newRow("raw") << "plain.raw" << "cast-plain.raw" << other << "RAW files|*.raw||" << "";
  QTest::newRow("mp3") << "song.mp3" << "song_marked.mp3" << other << "MPEG audio files|*.mp1;*.mp2;*.mp3||"
                       << "song_marked.mp3";
}

void WindowTest::castDialogsPerType() {
  QFETCH(QString, input);
  QFETCH(QString, output);
  QFETCH(QStringList, dialogs);
  QFETCH(QString, saveFilter);
  QFETCH(QString, proposed);
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  std::vector<desktop::FileRequest> requests;
  const QStringList seen = drive(
      w, 40001,
      [&](ModalScript& m, ScriptedFiles& f) {
        // File answers are used in the order they are queued: first the input, then the output.
        f.answer(file(input));
        f.answer(file(output));
        // Accepting the dialogs unchanged leaves multibit off, so no string dialog follows.
        for (const QString& d : dialogs) m.then(d, ok);
      },
      messages, &requests);
  QCOMPARE(seen, dialogs);
  // The count is checked before the elements are read. QCOMPARE wants the same type on both sides,
  // hence the size_t.
  QCOMPARE(requests.size(), size_t(2));
  QCOMPARE(requests[0].title, QString("Open audio file ..."));
  QCOMPARE(requests[1].title, QString("Write to watermarked file ..."));
  QCOMPARE(requests[1].kind, desktop::FileRequest::Save);
  QCOMPARE(requests[1].filter, saveFilter);
  if (!proposed.isEmpty()) QCOMPARE(QFileInfo(requests[1].fileName).fileName(), proposed);
  QCOMPARE(messages.texts(), QStringList{"Casting Process Completed"});
  QCOMPARE(messages.records()[0].title, QString("END"));
  // QFileInfo gives size 0 for a missing file, so this catches a missing output as well as an
  // empty one.
  QVERIFY(QFileInfo(file(output)).size() > 0);
}

// There is a row for each place where a single command can be left, from the open dialog to the
// last one of its order.
void WindowTest::cancelEndsSilently_data() {
  QTest::addColumn<int>("command");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("cancelAt");  // a dialog's name or "open" / "save"
  QTest::newRow("cast open") << 40001 << "plain.wav" << "open";
  QTest::newRow("cast format") << 40001 << "plain.raw" << "formatDialog";
  QTest::newRow("cast seed") << 40001 << "plain.wav" << "seedDialog";
  QTest::newRow("cast save") << 40001 << "plain.wav" << "save";
  QTest::newRow("cast multibit") << 40001 << "plain.wav" << "multibitDialog";
  QTest::newRow("cast string") << 40001 << "plain.wav" << "stringDialog";
  QTest::newRow("detect open") << 40002 << "plain.wav" << "open";
  QTest::newRow("detect format") << 40002 << "song.mp3" << "formatDialog";
  QTest::newRow("detect seed") << 40002 << "plain.wav" << "seedDialog";
  QTest::newRow("detect level") << 40002 << "plain.wav" << "levelDialog";
  QTest::newRow("detect multibit") << 40002 << "plain.wav" << "multibitDialog";
}

void WindowTest::cancelEndsSilently() {
  QFETCH(int, command);
  QFETCH(QString, input);
  QFETCH(QString, cancelAt);
  const bool cast = command == 40001;
  const QString output = file("cancelled." + QFileInfo(input).suffix());
  // Rows with the same file type share this output name, so a leftover would spoil the check at
  // the end that no file exists.
  QFile::remove(output);
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  drive(
      w, command,
      [&](ModalScript& m, ScriptedFiles& f) {
        if (cancelAt == "open") {
          f.cancel();
          return;
        }
        f.answer(file(input));
        // Holds the full order of dialogs for the command; the loop below accepts them until it
        // meets the one to cancel. For "cast multibit" it accepts seedDialog, cancels
        // multibitDialog and never queues stringDialog.
        QStringList order;
        if (!input.endsWith(".wav")) order << "formatDialog";
        order << "seedDialog";
        if (cast) {
          if (cancelAt == "save") {
            f.cancel();
          } else {
            // This is queued even if the cancel comes before the save dialog, as in "cast seed".
            // An unused file answer does no harm, as drive checks just the dialog script.
            f.answer(output);
          }
          order << "multibitDialog" << "stringDialog";
        } else {
          order << "levelDialog" << "multibitDialog";
        }
        for (const QString& d : order) {
          if (d == cancelAt) {
            m.then(d, testing_support::cancel);
            return;
          }
          // The save dialog comes between the key and multibit, so after its cancel nothing more
          // may be queued.
          if (cancelAt == "save" && d == "multibitDialog") return;
          // Multibit has to be switched on here, or the string dialog that follows in the script
          // would never open.
          if (d == "multibitDialog" && cast)
            m.then(d, [](QDialog* dlg) {
              control(dlg, 1022);
              ok(dlg);
            });
          else
            m.then(d, ok);
        }
      },
      messages);
  QVERIFY2(messages.texts().isEmpty(), qPrintable(messages.texts().join("|")));
  // A cancel after the output was chosen must not leave a file behind either.
  QVERIFY(!QFile::exists(output));
}

// The script stops at the key dialog, so the refusal must end the command there.
void WindowTest::keyZeroIsRefused() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  for (int command : {40001, 40002, 40007, 40008}) {
    // The same window and recorder serve four commands, so the messages of the previous one have
    // to go first.
    messages.clear();
    drive(
        w, command,
        [&](ModalScript& m, ScriptedFiles& f) {
          // The batch commands ask for several files at once and need a list as answer.
          if (command == 40007 || command == 40008)
            f.answerMany({file("plain.wav")});
          else
            f.answer(file("plain.wav"));
          m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "0"); });
        },
        messages);
    QCOMPARE(messages.texts(), QStringList{"Key is negative or zero!"});
    QCOMPARE(messages.records()[0].title, QString("ERROR"));
    QCOMPARE(messages.records()[0].icon, QMessageBox::Critical);
  }
}

// The type is found out right after the file is chosen, so the error must come before any dialog
// opens.
void WindowTest::unknownTypeShowsFormatError() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  const QString text = "File format detection error (Not an audio file or audio format not supported)!";
  for (int command : {40001, 40002}) {
    messages.clear();
    const QStringList seen =
        drive(w, command, [&](ModalScript&, ScriptedFiles& f) { f.answer(file("notes.txt")); }, messages);
    QVERIFY(seen.isEmpty());
    QCOMPARE(messages.texts(), QStringList{text});
  }
}

// Writes a string with the window and reads it back with the same key, which has to match in both
// runs.
void WindowTest::multibitRoundTrip() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  drive(
      w, 40001,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file("plain.wav"));
        f.answer(file("abc.wav"));
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "4321"); });
        m.then("multibitDialog", [](QDialog* d) {
          control(d, 1022);
          ok(d);
        });
        m.then("stringDialog", [](QDialog* d) {
          // The string field must start empty, so that typing gives just "abc".
          QCOMPARE(d->findChild<QLineEdit*>("control1021")->text(), QString());
          typeAndOk(d, 1021, "abc");
        });
      },
      messages);
  QCOMPARE(messages.texts(), QStringList{"Casting Process Completed"});
  messages.clear();
  drive(
      w, 40002,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file("abc.wav"));
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "4321"); });
        // The level dialog is accepted as it opens, at level 1, which gives the thorough caption
        // checked below.
        m.then("levelDialog", ok);
        m.then("multibitDialog", [](QDialog* d) {
          control(d, 1022);
          ok(d);
        });
      },
      messages);
  // The string comes back with the five spaces that fill it up to eight characters.
  QCOMPARE(messages.texts(), QStringList{file("abc.wav") + " is watermarked!\nString detected: abc     \n"});
  QCOMPARE(messages.records()[0].title, QString("THOROUGH DETECTION"));
}

// The %1 in the texts stands for the input's full path, which the test puts in. Result files are
// listed for levels 2 and 3, the two that write them.
void WindowTest::detectionReports_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("key");
  QTest::addColumn<int>("level");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QStringList>("resultFiles");
  // The start of the calibrated decision's line under the report (empty:
  // no informative text, as after an engine failure).
  QTest::addColumn<QString>("calibrated");
  const QString found = "Calibrated decision: found (false-alarm probability ";
  const QString notFound = "Calibrated decision: not found (false-alarm probability ";
  QTest::newRow("found thorough") << "key77.wav" << "77" << 1 << QStringList{"%1 is watermarked!\n"}
                                  << "THOROUGH DETECTION" << QStringList{} << found;
  // The file is marked with key 77, and the neighbouring key 78 must not find it.
  QTest::newRow("wrong key") << "key77.wav" << "78" << 1 << QStringList{"%1 is not watermarked!\n"}
                             << "THOROUGH DETECTION" << QStringList{} << notFound;
  QTest::newRow("unmarked") << "plain.wav" << "77" << 1 << QStringList{"%1 is not watermarked!\n"}
                            << "THOROUGH DETECTION" << QStringList{} << notFound;
  QTest::newRow("partial") << "key77.wav" << "77" << 4 << QStringList{"%1 is watermarked!\n"}
                           << "PARTIAL DETECTION" << QStringList{} << found;
  QTest::newRow("store results") << "key77.wav" << "77" << 2 << QStringList{"%1 is watermarked!\n"} << "END"
                                 << QStringList{"mean.txt", "peaks.txt"} << found;
  QTest::newRow("process results") << "key77.wav" << "77" << 3 << QStringList{"%1 is watermarked!\n"} << "END"
                                   << QStringList{"mean.txt", "peaks.txt", "spreading.txt"} << found;
  // The short file gives two messages, first the reason and then the report, and no calibrated
  // line because nothing was decided.
  QTest::newRow("too short") << "short.wav" << "77" << 1
                             << QStringList{"Audio Length too short for watermarking!", "Error in detecting %1\n"}
                             << "THOROUGH DETECTION" << QStringList{} << QString();
}

void WindowTest::detectionReports() {
  QFETCH(QString, input);
  QFETCH(QString, key);
  QFETCH(int, level);
  QFETCH(QStringList, texts);
  QFETCH(QString, caption);
  QFETCH(QStringList, resultFiles);
  QFETCH(QString, calibrated);
  // The marked file is made on first need and then reused. The test for the unwritable folder does
  // the same, so either can run alone.
  if (!QFile::exists(file("key77.wav")))
    QCOMPARE(runHeadless(m_dir.path(), {"cast", "--key", "77", "-q", "plain.wav", "key77.wav"}).status, 0);
  // Half a period of noise is too short for the engine.
  if (!QFile::exists(file("short.wav"))) QVERIFY(writeWav(file("short.wav"), noise(kPeriod / 2, 1, 9), 1));
  // Levels 2 and 3 both write mean.txt and peaks.txt, so without this the files of an earlier row
  // could pass for new ones.
  for (const QString& r : resultFiles) QFile::remove(file(r));
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  drive(
      w, 40002,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file(input));
        m.then("seedDialog", [key](QDialog* d) { typeAndOk(d, 1002, key); });
        m.then("levelDialog", [level](QDialog* d) {
          control(d, levelControl(level));
          ok(d);
        });
        // Partial detection has no multibit dialog, and a scripted answer for one would stay
        // unused and fail in drive.
        if (level != 4) m.then("multibitDialog", ok);
      },
      messages);
  for (QString& t : texts) t = t.arg(file(input));
  QCOMPARE(messages.texts(), texts);
  // The report is the last message; in the "too short" row the length error comes before it.
  QCOMPARE(messages.records().back().title, caption);
  for (const QString& r : resultFiles) QVERIFY2(QFileInfo(file(r)).size() > 0, qPrintable(r));
  // The calibrated decision is kept in the box's informative text, apart from the main text, which
  // is compared exactly above.
  const QString informative = messages.records().back().informative;
  if (calibrated.isEmpty())
    QVERIFY2(informative.isEmpty(), qPrintable(informative));
  else
    QVERIFY2(informative.startsWith(calibrated), qPrintable(informative));
}

// The clicked controls and the command line options of a row must describe the same format, or the
// two programs would read the input differently.
void WindowTest::sameAsHeadless_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QStringList>("formatControls");  // clicked in "Audio File Format"
  QTest::addColumn<QStringList>("rawOptions");
  QTest::addColumn<QString>("message");  // empty: single-bit
  QTest::newRow("wav") << "plain.wav" << QStringList{} << QStringList{} << "";
  QTest::newRow("wav multibit") << "plain.wav" << QStringList{} << QStringList{} << "Sonidra";
  QTest::newRow("stereo wav") << "stereo.wav" << QStringList{} << QStringList{} << "";
  QTest::newRow("raw default") << "plain.raw" << QStringList{} << QStringList{} << "";
  // The clicks pair with the options in order: 1005 with 8 bits, 1007 with unsigned and 1009 with
  // stereo.
  QTest::newRow("raw 8-bit unsigned stereo")
      << "eight.raw" << QStringList{"control1005", "control1007", "control1009"}
      << QStringList{"--bits", "8", "--unsigned", "--stereo"} << "";
  QTest::newRow("raw byte swap") << "plain.raw" << QStringList{"control1028"} << QStringList{"--byte-swap"} << "";
  QTest::newRow("mp3") << "song.mp3" << QStringList{} << QStringList{} << "";
}

void WindowTest::sameAsHeadless() {
  QFETCH(QString, input);
  QFETCH(QStringList, formatControls);
  QFETCH(QStringList, rawOptions);
  QFETCH(QString, message);
  const QString suffix = QFileInfo(input).suffix();
  // The row's name goes into the file name so that rows don't overwrite each other: "stereo wav"
  // gives w-stereo_wav.wav.
  const QString windowOut = file("w-" + QString(QTest::currentDataTag()).replace(' ', '_') + "." + suffix);
  const QString headlessOut = file("h-" + QString(QTest::currentDataTag()).replace(' ', '_') + "." + suffix);
  const bool wav = suffix == "wav";
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  // Used for the cast and for the detection, because a RAW file carries no header and must be read
  // back in the format it was written in.
  const auto format = [formatControls](QDialog* d) {
    for (const QString& c : formatControls) click(d, c);
    ok(d);
  };
  drive(
      w, 40001,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file(input));
        f.answer(windowOut);
        if (!wav) m.then("formatDialog", format);
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "2024"); });
        m.then("multibitDialog", [message](QDialog* d) {
          // Control 1022 switches multibit on and leads to the string dialog in a cast; 1023 is
          // single-bit.
          control(d, message.isEmpty() ? 1023 : 1022);
          ok(d);
        });
        if (!message.isEmpty()) m.then("stringDialog", [message](QDialog* d) { typeAndOk(d, 1021, message); });
      },
      messages);
  QCOMPARE(messages.texts(), QStringList{"Casting Process Completed"});

  QStringList args{"cast", "--key", "2024", "-q"};
  if (!message.isEmpty()) args << "--multibit" << message;
  args << rawOptions << input << QFileInfo(headlessOut).fileName();
  const Headless cast = runHeadless(m_dir.path(), args);
  QCOMPARE(cast.status, 0);
  const QByteArray bytes = readAll(windowOut);
  // Two empty reads would be equal, so the comparison below means something only after this.
  QVERIFY(!bytes.isEmpty());
  QVERIFY(bytes == readAll(headlessOut));

  // Finding from the window: the same verdict and message as headless.
  messages.clear();
  drive(
      w, 40002,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(windowOut);
        if (!wav) m.then("formatDialog", format);
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "2024"); });
        m.then("levelDialog", ok);
        m.then("multibitDialog", [message](QDialog* d) {
          control(d, message.isEmpty() ? 1023 : 1022);
          ok(d);
        });
      },
      messages);
  QStringList findArgs{"find", "--key", "2024"};
  if (!message.isEmpty()) findArgs << "--multibit";
  // The full path is passed here, unlike in the cast, so that the printed lines name the file as
  // the window's report does.
  findArgs << rawOptions << windowOut;
  const Headless find = runHeadless(m_dir.path(), findArgs);
  QCOMPARE(find.status, 0);
  QCOMPARE(messages.texts().size(), 1);
  const QString report = messages.texts()[0];
  QVERIFY(report.startsWith(windowOut + " is watermarked!\n"));
  // Each line of the report must be in the headless output, which may hold more. Skipping empty
  // parts drops the piece after the final line break, and the added "\n" makes sure a line matches
  // up to its end.
  for (const QString& line : report.split('\n', Qt::SkipEmptyParts))
    QVERIFY2(find.out.contains(line + "\n"), qPrintable(line + " / " + find.out));
}

void WindowTest::progressBarMovesDuringCast() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  // The spy is connected before the command starts, so that the first change isn't missed.
  QSignalSpy values(w.progressBar(), &QProgressBar::valueChanged);
  drive(
      w, 40001,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file("plain.wav"));
        f.answer(file("progress.wav"));
        m.then("seedDialog", ok);
        m.then("multibitDialog", ok);
      },
      messages);
  QCOMPARE(messages.texts(), QStringList{"Casting Process Completed"});
  QList<int> seen;
  for (const auto& v : values) seen << v.at(0).toInt();
  QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
  int increases = 0;
  // Counts rises between neighbouring values: 10, 20, 40, 0 has two. A jump straight to the end
  // and back would have at most one.
  for (int k = 1; k < seen.size(); ++k) increases += seen[k] > seen[k - 1] ? 1 : 0;
  QVERIFY(increases >= 2);
  // The engine takes the bar back to its start when the run is over.
  QCOMPARE(*std::max_element(seen.begin(), seen.end()), w.progressBar()->maximum());
}

void WindowTest::seedAndLevelHaveContextHelp() {
  SeedDialog seed(defaultKey());
  seed.show();
  QCOMPARE(seed.windowTitle(), QString("SEED CHOICE"));
  auto* edit = seed.findChild<QLineEdit*>("control1002");
  QCOMPARE(edit->text(), QString::number(defaultKey()));
  // The proposed key is selected, so typing replaces it instead of adding to it.
  QCOMPARE(edit->selectedText(), edit->text());
  QSignalSpy seedHelp(&seed, &CommandDialog::contextHelpShown);
  // The key goes to the dialog itself, so the topic doesn't depend on which field has the focus.
  QTest::keyClick(&seed, Qt::Key_F1);
  QCOMPARE(seedHelp.size(), 1);
  QCOMPARE(seedHelp[0][0].value<HelpTopic>(), HelpTopic::Key);

  LevelDialog level;
  level.show();
  // Level 1 is preset; several tests rely on it when they accept this dialog unchanged.
  QVERIFY(level.findChild<QRadioButton*>("control1012")->isChecked());
  QCOMPARE(level.level(), 1);
  QSignalSpy levelHelp(&level, &CommandDialog::contextHelpShown);
  // Stands for a right click inside the dialog and needs the same point in both local and screen
  // coordinates.
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), level.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&level, &rightClick);
  QCOMPARE(levelHelp.size(), 1);
  QCOMPARE(levelHelp[0][0].value<HelpTopic>(), HelpTopic::Level);

  // The other dialogs have none.
  MultibitDialog multibit;
  QSignalSpy none(&multibit, &CommandDialog::contextHelpShown);
  QTest::keyClick(&multibit, Qt::Key_F1);
  QCOMPARE(none.size(), 0);
  // Single-bit is preset, so a cast that accepts this dialog unchanged asks for no string.
  QVERIFY(multibit.findChild<QRadioButton*>("control1023")->isChecked());
}

// Encoding 2 is signed and 1 unsigned, and the sample size is in bytes. The checked names are in
// sorted order because the test sorts what it finds.
void WindowTest::formatDialogChoices_data() {
  QTest::addColumn<QStringList>("clicks");
  QTest::addColumn<QStringList>("checked");
  QTest::addColumn<int>("sampleSize");
  QTest::addColumn<int>("encoding");
  QTest::addColumn<int>("channels");
  QTest::addColumn<int>("byteSwap");
  QTest::newRow("defaults") << QStringList{} << QStringList{"control1004", "control1006", "control1008"} << 2 << 2
                            << 1 << 0;
  QTest::newRow("8 bits") << QStringList{"control1005"} << QStringList{"control1005", "control1006", "control1008"}
                          << 1 << 2 << 1 << 0;
  QTest::newRow("unsigned stereo swapped")
      << QStringList{"control1007", "control1009", "control1028"}
      << QStringList{"control1004", "control1007", "control1009", "control1028"} << 2 << 1 << 2 << 1;
}

void WindowTest::formatDialogChoices() {
  QFETCH(QStringList, clicks);
  QFETCH(QStringList, checked);
  QFETCH(int, sampleSize);
  QFETCH(int, encoding);
  QFETCH(int, channels);
  QFETCH(int, byteSwap);
  FormatDialog d(RawFormat{});
  QCOMPARE(d.windowTitle(), QString("Audio File Format"));
  // Clicking one choice of a pair also has to clear its partner, which the list of checked
  // controls proves.
  for (const QString& c : clicks) d.findChild<QAbstractButton*>(c)->click();
  QStringList on;
  // The name prefix limits the list to the numbered controls and leaves out other buttons of the
  // dialog.
  for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
    if (b->objectName().startsWith("control") && b->isChecked()) on << b->objectName();
  on.sort();
  QCOMPARE(on, checked);
  // Takes the choice the whole way, from the buttons through the dialog's format to the values of
  // the descriptor.
  const DescriptorFormat f = descriptorFormat(d.format());
  QCOMPARE(f.sampleSize, sampleSize);
  QCOMPARE(f.encoding, encoding);
  QCOMPARE(f.channels, channels);
  QCOMPARE(int(f.byteSwap), byteSwap);
}

void WindowTest::aboutAndHelp() {
  MainWindow w(m_dir.path());
  ModalScript m;
  m.then("aboutDialog", [](QDialog* d) {
    QCOMPARE(d->windowTitle(), QString("About Sonidra"));
    QCOMPARE(d->findChild<QLabel*>("versionLabel")->text(), QString("Sonidra 1.4.1"));
    ok(d);
  });
  w.findChild<QAction*>("action40010")->trigger();
  // The about dialog is modal and has closed by the time trigger() returns, so no wait is needed.
  QVERIFY(m.done());

  w.show();
  w.findChild<QAction*>("action40009")->trigger();
  QVERIFY(w.helpWindow() != nullptr);
  QVERIFY(w.helpWindow()->isVisible());
  QVERIFY(w.helpWindow()->browser()->toPlainText().contains("Detection levels"));
  // Exit has to close the help window too, as it is a window of its own and would otherwise stay
  // open.
  w.findChild<QAction*>("action40004")->trigger();
  QVERIFY(!w.isVisible());
  QVERIFY(!w.helpWindow()->isVisible());
}

void WindowTest::playerErrorPaths() {
  desktop::MessageRecorder messages;
  MainWindow w(m_dir.path());
  const QString formatError = "File format detection error (Not an audio file or audio format not supported)!";
  std::vector<desktop::FileRequest> requests;
  // Not a WAV file.
  drive(w, 40003, [&](ModalScript&, ScriptedFiles& f) { f.answer(file("plain.raw")); }, messages, &requests);
  QCOMPARE(requests.at(0).title, QString("Open audio file for playing..."));
  QCOMPARE(requests.at(0).filter, QString("WAVE files|*.wav||"));
  QCOMPARE(messages.texts(), QStringList{formatError});
  QVERIFY(w.player() == nullptr);
  // No audio device: the error box, and no player left behind.
  messages.clear();
  // The probe is a global setting, so the old one is kept and put back right after the command,
  // before any check can leave the test early.
  const AudioProbe previous = setAudioProbe([] { return false; });
  // The file is a valid WAV, so the error can come only from the failing probe; it shows the same
  // text as a wrong format.
  drive(w, 40003, [&](ModalScript&, ScriptedFiles& f) { f.answer(file("plain.wav")); }, messages);
  setAudioProbe(previous);
  QCOMPARE(messages.texts(), QStringList{formatError});
  QCOMPARE(messages.records()[0].title, QString("ERROR"));
  QVERIFY(w.player() == nullptr);
  // Stop without a player does nothing.
  w.findChild<QAction*>("action40006")->trigger();
  QVERIFY(w.player() == nullptr);
}

// When the program folder can't be written, the results go to the user's data folder and the
// report must say where.
void WindowTest::resultFilesOfAnUnwritableProgramFolder() {
  if (!QFile::exists(file("key77.wav")))
    QCOMPARE(runHeadless(m_dir.path(), {"cast", "--key", "77", "-q", "plain.wav", "key77.wav"}).status, 0);
  desktop::MessageRecorder messages;
  // A folder nobody can create files in, not even the superuser.
  MainWindow w(QStringLiteral("/proc/self"));
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QCOMPARE(w.resultsFolder(), data);
  // Removes an older result so that the size check at the end proves a new file.
  QFile::remove(QDir(data).filePath("mean.txt"));
  drive(
      w, 40002,
      [&](ModalScript& m, ScriptedFiles& f) {
        f.answer(file("key77.wav"));
        m.then("seedDialog", [](QDialog* d) { typeAndOk(d, 1002, "77"); });
        m.then("levelDialog", [](QDialog* d) {
          // Level 2 is chosen because it writes result files.
          control(d, levelControl(2));
          ok(d);
        });
        m.then("multibitDialog", ok);
      },
      messages);
  QCOMPARE(messages.texts().size(), 1);
  // The folder is named in a line at the end of the report, after the verdict.
  QVERIFY2(messages.texts()[0].endsWith("Result files written to " + data + "\n"), qPrintable(messages.texts()[0]));
  QVERIFY(QFileInfo(QDir(data).filePath("mean.txt")).size() > 0);
  // Puts the working directory back to the shared folder that initTestCase chose.
  QDir::setCurrent(m_dir.path());
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"

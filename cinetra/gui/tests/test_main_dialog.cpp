// The main dialog while idle: its initial controls, Browse and Save As, the
// option couplings and GO's checks in their order.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include "cinetra/app/messages.h"
#include "cinetra/app/run_settings.h"
#include "cinetra/gui/main_dialog.h"
#include "desktop/message_box.h"
#include "gui_test_support.h"

using cinetra::gui::MainDialog;
using namespace testing_support;

// Each test that needs a dialog builds its own, so no state passes from one test to the next. The
// recorders and scripts that stand in for message boxes, file choosers and modal dialogs are
// created before the dialog, and answers are queued before the call that asks for them. A slot
// whose name ends in _data supplies the rows for the slot of the same name without that ending.
class MainDialogTest : public QObject {
  Q_OBJECT
private slots:
  void initialState() {
    MainDialog d;
    QVERIFY(d.detectionRadio()->isChecked());
    QCOMPARE(d.settings().mode, cinetra::app::kModeDetection);
    // No input type is selected until a file has been browsed (-1), while the output type already
    // starts at MPEG.
    QCOMPARE(d.inputType()->currentIndex(), -1);
    QCOMPARE(d.outputType()->currentIndex(), 0);
    QCOMPARE(d.outputType()->itemText(0), QStringLiteral("MPEG"));
    QCOMPARE(d.outputType()->itemText(1), QStringLiteral("YUV"));
    QCOMPARE(d.outputType()->itemText(2), QStringLiteral("AVI"));
    QCOMPARE(d.levelSlider()->minimum(), 0);
    QCOMPARE(d.levelSlider()->maximum(), 4);
    QCOMPARE(d.levelSlider()->value(), 3);
    QCOMPARE(d.certaintySlider()->minimum(), 1);
    QCOMPARE(d.certaintySlider()->maximum(), 3);
    QCOMPARE(d.certaintySlider()->value(), 2);
    for (QProgressBar* b : {d.frameBar(), d.detectionBar(), d.phaseBar()}) {
      QCOMPARE(b->maximum(), 100);
      QCOMPARE(b->value(), 0);
    }
    QCOMPARE(d.fileInfo()->text(), QStringLiteral("Select File and press <Set/Get Info> button"));
    QCOMPARE(d.fromEdit()->text(), QStringLiteral("0"));
    QCOMPARE(d.toEdit()->text(), QStringLiteral("1"));
    // The element type is written out because the pointers have different classes, from which a
    // braced list alone could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{d.fromEdit(), d.toEdit(), d.stopButton(), d.infoButton(),
                                                      d.goButton(), d.saveAsButton(), d.encodingOptionsButton(),
                                                      d.playButton(), d.decodingOptionsButton(), d.inputName(),
                                                      d.inputFolder(), d.inputType(), d.outputType()})
      QVERIFY2(!w->isEnabled(), qPrintable(w->metaObject()->className()));
    QVERIFY(d.browseButton()->isEnabled());
    QVERIFY(d.allFramesRadio()->isChecked());
    QCOMPARE(d.settings().bitRate, 5000000);
  }

  // A key typed in casting mode does not survive the switch to detection: the field stays enabled
  // but ends up empty.
  void modesSwitchSaveAsAndEncoding() {
    MainDialog d;
    d.setCasting();
    QVERIFY(d.saveAsButton()->isEnabled());
    QVERIFY(d.encodingOptionsButton()->isEnabled());
    d.keyEdit()->setText(QStringLiteral("123"));
    d.setDetection();
    QVERIFY(!d.saveAsButton()->isEnabled());
    QVERIFY(!d.encodingOptionsButton()->isEnabled());
    QVERIFY(d.keyEdit()->isEnabled());
    QVERIFY(d.keyEdit()->text().isEmpty());
  }

  void browseSetsTypeByExtension_data() {
    QTest::addColumn<QString>("name");
    // The index into the type list, in the order checked in initialState: 0 is MPEG, 1 is YUV, 2
    // is AVI. An extension that is not recognised gives -1.
    QTest::addColumn<int>("type");
    QTest::newRow("m2v") << "clip.m2v" << 0;
    QTest::newRow("MPG upper case") << "CLIP.MPG" << 0;
    QTest::newRow("mpeg") << "clip.mpeg" << 0;
    QTest::newRow("avi") << "clip.avi" << 2;
    QTest::newRow("raw") << "clip.raw" << 1;
    QTest::newRow("Y") << "clip0.Y" << 1;
    QTest::newRow("other") << "clip.txt" << -1;
  }
  void browseSetsTypeByExtension() {
    QFETCH(QString, name);
    QFETCH(int, type);
    QTemporaryDir dir;
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    ModalScript script;
    // Raw input alone opens the size dialog. Rejecting it shows that name, folder and type are
    // filled in even when no size has been given.
    if (type == 1) script.then(QStringLiteral("RawFormatDialog"), [](QDialog* dlg) { dlg->reject(); });
    MainDialog d;
    files.answer(dir.filePath(name));
    d.browseInput();
    QCOMPARE(files.requests.size(), size_t{1});
    // The trailing space belongs to the expected title, as the comparison is exact.
    QCOMPARE(files.requests[0].title, QStringLiteral("Open Input Video "));
    QVERIFY(files.requests[0].filter.startsWith(
        QStringLiteral("All supported Video files|*.mpg;*.mpeg;*m2v;*.Y;*.raw;*.avi|MPEG files|")));
    QCOMPARE(d.inputName()->text(), name);
    // The folder field keeps its closing slash, so folder and name can be joined as they stand.
    QCOMPARE(d.inputFolder()->text(), dir.path() + QLatin1Char('/'));
    QCOMPARE(d.inputType()->currentIndex(), type);
    // The three buttons follow the type: info for raw input, play for MPEG and AVI, decoding
    // options for MPEG.
    QCOMPARE(d.infoButton()->isEnabled(), type == 1);
    QCOMPARE(d.playButton()->isEnabled(), type == 0 || type == 2);
    QCOMPARE(d.decodingOptionsButton()->isEnabled(), type == 0);
    // GO becomes available even for clip.txt with type -1 or after a rejected size dialog, so go()
    // has to do its own checks.
    QVERIFY(d.goButton()->isEnabled());
    QVERIFY(script.done());
  }

  void saveAsCutsTheRawExtension_data() {
    QTest::addColumn<QString>("chosen");
    // Raw output is kept as a base name, since each frame and plane gets its own file, as in
    // marked0.Y. This is why .Y and .y are cut off while the single-file formats keep their
    // extension.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("type");
    QTest::newRow("Y") << "marked.Y" << "marked" << 1;
    QTest::newRow("y") << "marked.y" << "marked" << 1;
    QTest::newRow("mpg") << "marked.mpg" << "marked.mpg" << 0;
    QTest::newRow("m2v") << "marked.m2v" << "marked.m2v" << 0;
    QTest::newRow("avi") << "marked.avi" << "marked.avi" << 2;
  }
  void saveAsCutsTheRawExtension() {
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    QFETCH(int, type);
    ScriptedFiles files;
    MainDialog d;
    d.setCasting();
    // This path serves as text only: the test does not create the folder and reads back just the
    // fields and the settings.
    files.answer(QStringLiteral("/videos/out/") + chosen);
    d.saveAs();
    QCOMPARE(files.requests[0].filter, QStringLiteral("AVI Files|*.avi|MPEG files|*.mpg;*.mpeg;*m2v|YUV raws|*.Y;*.y||"));
    QCOMPARE(d.outputName()->text(), shown);
    QCOMPARE(d.outputFolder()->text(), QStringLiteral("/videos/out/"));
    QCOMPARE(d.outputType()->currentIndex(), type);
    // The settings hold the shortened name too: choosing /videos/out/marked.Y gives
    // /videos/out/marked.
    QCOMPARE(d.settings().outputPath, (QStringLiteral("/videos/out/") + shown).toStdString());
  }

  void optionCouplings() {
    MainDialog d;
    QVERIFY(d.extensiveReportCheck()->isEnabled());
    // The two options exclude each other in one direction: ticking stop on finding locks the
    // extensive report, and clearing it unlocks the report again.
    d.stopOnFindingCheck()->setChecked(true);
    QVERIFY(!d.extensiveReportCheck()->isEnabled());
    d.stopOnFindingCheck()->setChecked(false);
    QVERIFY(d.extensiveReportCheck()->isEnabled());

    QVERIFY(!d.maxPerformanceCheck()->isEnabled());
    d.exhaustiveSearchCheck()->setChecked(true);
    QVERIFY(d.maxPerformanceCheck()->isEnabled());
    d.exhaustiveSearchCheck()->setChecked(false);
    QVERIFY(!d.maxPerformanceCheck()->isEnabled());

    // Ticking the default key wipes the typed 555 and locks the field. Clearing the tick unlocks
    // the field but does not bring 555 back.
    d.keyEdit()->setText(QStringLiteral("555"));
    d.defaultKeyCheck()->setChecked(true);
    QVERIFY(d.keyEdit()->text().isEmpty());
    QVERIFY(!d.keyEdit()->isEnabled());
    QCOMPARE(d.settings().key, cinetra::app::defaultKey());
    d.defaultKeyCheck()->setChecked(false);
    QVERIFY(d.keyEdit()->isEnabled());
    QVERIFY(d.keyEdit()->text().isEmpty());

    // click() acts like a user and emits clicked, which setChecked() would not do.
    d.selectRangeRadio()->click();
    QVERIFY(d.fromEdit()->isEnabled());
    d.allFramesRadio()->click();
    QVERIFY(!d.fromEdit()->isEnabled());
  }

  void setGetInfoFillsRange() {
    QTemporaryDir dir;
    // rawClip takes rows before columns, while answerRawFormat takes width before height, so the
    // same size is written as 48, 64 here and as 64, 48 below.
    const QString first = rawClip(dir.path(), QStringLiteral("clip"), 48, 64, 7);
    ScriptedFiles files;
    ModalScript script;
    answerRawFormat(script, 64, 48);
    MainDialog d;
    files.answer(first);
    d.browseInput();
    QVERIFY(script.done());
    QCOMPARE(d.fileInfo()->text(),
             QStringLiteral("Format:YUV \nUV subsampling mode 1\nFrames 0 ... 6 (GOP=12)\nFrame Size 64x48"));
    QCOMPARE(d.fromEdit()->text(), QStringLiteral("0"));
    // Seven frames are numbered from 0, so the last one is 6. The range starts at 0 although the
    // picked file is clip1.Y.
    QCOMPARE(d.toEdit()->text(), QStringLiteral("6"));
    // The base is the picked path without frame number and extension: clip1.Y gives clip.
    QCOMPARE(d.settings().raw.base, dir.filePath(QStringLiteral("clip")).toStdString());
    // Browsing sets the play range as well, so PLAY and GO start out with the same last frame.
    QCOMPARE(d.playSettings().to, 6);
  }

  // GO's checks in their order: each row fixes what the rows before it
  // complained about.
  void goChecksInOrder_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no input") << 0 << 6501 << "File name Error";
    QTest::newRow("casting without output") << 1 << 6501 << "File name Error";
    QTest::newRow("From > To") << 2 << 6503 << "Number of Frames has not correctly defined";
    QTest::newRow("To past the last frame") << 3 << 6503 << "Number of Frames has not correctly defined";
    QTest::newRow("From not a number") << 4 << 6503 << "Number of Frames has not correctly defined";
    QTest::newRow("16 x 16 sequence") << 5 << 6504 << "Image size Error";
    QTest::newRow("no key") << 6 << 6506 << "Key has not defined or it is out of range";
    QTest::newRow("key 0") << 7 << 6506 << "Key has not defined or it is out of range";
    QTest::newRow("negative key") << 8 << 6506 << "Key has not defined or it is out of range";
  }
  // The step decides how much is filled in. Step 0 has only a key, steps from 1 on add an input,
  // and steps from 2 on add an output and a range. One value is then spoilt to match the row, and
  // the rest is valid, so exactly one message is expected.
  void goChecksInOrder() {
    QFETCH(int, step);
    QFETCH(int, code);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString small = rawClip(dir.path(), QStringLiteral("tiny"), 16, 16, 4);
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), 32, 48, 4);
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    ModalScript script;
    MainDialog d;
    d.setCasting();
    if (step >= 1) {
      // Only step 5 uses the 16 x 16 clip. The key steps after it return to 32 rows by 48 columns,
      // as the size error would otherwise come first and hide the key error.
      const bool tiny = step == 5;
      answerRawFormat(script, tiny ? 16 : 48, tiny ? 16 : 32);
      files.answer(tiny ? small : clip);
      d.browseInput();
      QVERIFY(script.done());
    }
    if (step >= 2) {
      files.answer(dir.filePath(QStringLiteral("out.Y")));
      d.saveAs();
      d.selectRangeRadio()->click();
      // The clip has 4 frames, so 3 is the last valid number. Step 2 asks for 3 to 1, step 3 for 0
      // to 4 and step 4 for x to 3, while later steps use the valid range 0 to 3.
      d.fromEdit()->setText(step == 2 ? QStringLiteral("3") : step == 4 ? QStringLiteral("x") : QStringLiteral("0"));
      d.toEdit()->setText(step == 2 ? QStringLiteral("1") : step == 3 ? QStringLiteral("4") : QStringLiteral("3"));
    }
    // Steps before 6 get the valid key 77. Steps 6, 7 and 8 get an empty key, 0 and -12, which are
    // all refused with the same code.
    d.keyEdit()->setText(step == 7 ? QStringLiteral("0") : step == 8 ? QStringLiteral("-12") : step == 6 ? QString()
                                                                                                   : QStringLiteral("77"));
    // Drops whatever browsing and saving may have recorded, so the count below covers go() alone.
    messages.clear();
    d.goButton()->setEnabled(true);  // GO's own checks, whatever the button's state says
    d.go();
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("Error %1").arg(code));
    QCOMPARE(messages.records()[0].text, text);
    QVERIFY(!d.running());
    // The code is reported in the title of the message only; after a refusal errorCode in the
    // settings is 0.
    QCOMPARE(d.settings().errorCode, 0);
  }

  // An output name with an unknown extension gets past the file name check, because a name is
  // present. The missing type is then refused with a plain message instead of a numbered error.
  void castingWithoutAnOutputTypeIsNotAvailable() {
    QTemporaryDir dir;
    const QString clip = rawClip(dir.path(), QStringLiteral("clip"), 32, 48, 4);
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    ModalScript script;
    MainDialog d;
    d.setCasting();
    answerRawFormat(script, 48, 32);
    files.answer(clip);
    d.browseInput();
    files.answer(dir.filePath(QStringLiteral("marked.txt")));
    d.saveAs();
    QCOMPARE(d.outputType()->currentIndex(), -1);
    d.keyEdit()->setText(QStringLiteral("77"));
    messages.clear();
    d.go();
    QVERIFY(!d.running());
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("Cinetmessage"));
    QCOMPARE(messages.records()[0].text, QStringLiteral("Current Casting Process is not available"));
  }

  void withoutDisplayTheProgramNamesItsSubcommands() {
    // A separate process is needed, as this one already has an application object and its own
    // environment.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM may be set for the test run itself, and the child would inherit it, so it is
    // removed along with the two display variables.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CINETRA_EXE), QStringList());
    // The time limit matters if a window does open after all: that program would wait for a user
    // and not end by itself.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // One newline means that the whole message fits on a single line.
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY(err.contains(QStringLiteral("cast, detect, info, sample")));
  }

  void aboutBox() {
    desktop::MessageRecorder messages;
    MainDialog d;
    d.aboutButton()->click();
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("About Cinetra"));
    QVERIFY(messages.records()[0].text.contains(QStringLiteral("Cinetra")));
  }
};

QTEST_MAIN(MainDialogTest)
#include "test_main_dialog.moc"

// Play, Encode and Decoding Options, PLAY's enabling and the display
// windows, and "Decode to files".
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "cinetra/gui/dialogs.h"
#include "cinetra/gui/display_window.h"
#include "cinetra/gui/frames.h"
#include "cinetra/gui/main_dialog.h"
#include "desktop/message_box.h"
#include "gui_test_support.h"

using namespace cinetra::gui;
using namespace testing_support;

namespace {

// A cast clip of 12 frames in @p dir as marked.<ext> (through the headless program).
QString codedClip(const QString& dir, const QString& ext) {
  // Frames are 64 rows by 96 columns, which the command below repeats as width 96 and height 64.
  // The raw files stay in the folder beside the coded clip, and playEnabling later browses clip1.Y
  // from there.
  const QString clip = rawClip(dir, QStringLiteral("clip"), 64, 96, 12);
  const QString out = QDir(dir).filePath(QStringLiteral("marked.") + ext);
  headless({"cast", "--key", "13579", "--width", "96", "--height", "64", clip.toStdString(), out.toStdString()});
  return out;
}

}  // namespace

// The option dialogs are tested in two ways: built directly, to check what accept() takes or
// refuses, and opened through MainDialog with a scripted answer, to check that the choices reach
// its settings. The decoding and display tests work on a real clip cast by codedClip, so they need
// the whole cast path to work.
class OptionsTest : public QObject {
  Q_OBJECT
private slots:
  void playOptionsRange_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("output");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("range") << 2 << 9 << false << true;
    QTest::newRow("one frame") << 5 << 5 << true << true;
    QTest::newRow("from after to") << 6 << 3 << true << false;
  }
  void playOptionsRange() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, output);
    QFETCH(bool, accepted);
    desktop::MessageRecorder messages;
    // The starting range 1 to 4 differs from the ranges in the rows, so a dialog that gives back
    // its old values can be told from one that took the new ones.
    PlaySettings before;
    before.from = 1;
    before.to = 4;
    PlayOptionsDialog dialog(before);
    dialog.fromSpin()->setValue(from);
    dialog.toSpin()->setValue(to);
    (output ? dialog.outputRadio() : dialog.inputRadio())->setChecked(true);
    dialog.accept();
    // A refused accept() leaves the dialog open, so result() keeps the rejected value it started
    // with.
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    if (accepted) {
      QVERIFY(messages.records().empty());
      QCOMPARE(dialog.play().from, from);
      QCOMPARE(dialog.play().to, to);
      // Source 0 stands for the input file and 1 for the output file.
      QCOMPARE(dialog.play().source, output ? 1 : 0);
    } else {
      QCOMPARE(messages.records().size(), size_t{1});
      QCOMPARE(messages.records()[0].title, QStringLiteral("Error"));
      QCOMPARE(messages.records()[0].text, QStringLiteral("Error in Play parameters"));
      // Nothing is taken over in part: after the refused 6 to 3 with output selected, the dialog
      // still returns 1 to 4 with the input as source.
      QCOMPARE(dialog.play().from, 1);
      QCOMPARE(dialog.play().to, 4);
      QCOMPARE(dialog.play().source, 0);
    }
  }

  void encodeOptions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rate");
    // Zero is the lowest rate accepted. The two refused rows expect 5000000, the value the dialog
    // was opened with.
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("rate") << "2500000" << true << 2500000;
    QTest::newRow("negative") << "-1" << false << 5000000;
    QTest::newRow("not a number") << "fast" << false << 5000000;
  }
  void encodeOptions() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, rate);
    desktop::MessageRecorder messages;
    EncodeOptionsDialog dialog(5000000);
    QCOMPARE(dialog.bitRateEdit()->text(), QStringLiteral("5000000"));
    dialog.bitRateEdit()->setText(text);
    dialog.accept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.bitRate(), rate);
    if (!accepted) {
      QCOMPARE(messages.records().size(), size_t{1});
      QCOMPARE(messages.records()[0].title, QStringLiteral("Error"));
      QCOMPARE(messages.records()[0].text, QStringLiteral("Invalid encoding parameters"));
    }
  }

  void encodingOptionsReachTheSettings() {
    ModalScript script;
    script.then(QStringLiteral("EncodeOptionsDialog"), [](QDialog* d) {
      // The script runs while encodingOptions() is inside the modal dialog, so it has to be queued
      // first. A rate of 0 shows that zero is stored as it is and not replaced by the default.
      static_cast<EncodeOptionsDialog*>(d)->bitRateEdit()->setText(QStringLiteral("0"));
      d->accept();
    });
    MainDialog d;
    d.setCasting();
    d.encodingOptions();
    QCOMPARE(d.settings().bitRate, 0);
  }

  void decodingOptionsNeedMpeg() {
    QTemporaryDir dir;
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    MainDialog d;
    // No clip.avi exists in the folder. Browsing takes the type from the extension, which is all
    // this test needs.
    files.answer(dir.filePath(QStringLiteral("clip.avi")));
    d.browseInput();
    messages.clear();
    // The button is disabled for AVI input, so the method is called directly to reach its own
    // check.
    d.decodingOptions();
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("Error"));
    QCOMPARE(messages.records()[0].text, QStringLiteral("MPEG file is required"));
  }

  void decodingOptionsReachTheRun() {
    QTemporaryDir dir;
    const QString clip = codedClip(dir.path(), QStringLiteral("m2v"));
    ScriptedFiles files;
    ModalScript script;
    MainDialog d;
    files.answer(clip);
    d.browseInput();
    QVERIFY(d.decodingOptionsButton()->isEnabled());
    script.then(QStringLiteral("DecodingOptionsDialog"), [](QDialog* dlg) {
      auto* options = static_cast<DecodingOptionsDialog*>(dlg);
      // The dialog opens with the browsed clip already entered as its bitstream.
      QCOMPARE(options->bitstreamEdit()->text().isEmpty(), false);
      options->doubleIdctRadio()->setChecked(true);
      dlg->accept();
    });
    d.decodingOptions();
    QVERIFY(script.done());
    // The choice is kept in two places, the run settings used by GO and the decoder settings of
    // the dialog, and both have to agree.
    QVERIFY(d.settings().mpegDecoding.floatIdct);
    QVERIFY(d.decoderSettings().doublePrecisionIdct);
    // Accepting the options must leave the chosen input as it was.
    QCOMPARE(d.settings().inputPath, clip.toStdString());
  }

  // Decodes the same clip twice into differently named files, once with each IDCT. The two round
  // differently, so at least one luma file should differ; if the option were ignored, all twelve
  // pairs would be equal.
  void floatIdctReachesTheDecoder() {
    QTemporaryDir dir;
    DecoderSettings d;
    d.bitstream = codedClip(dir.path(), QStringLiteral("m2v")).toStdString();
    d.output = DecodeOutput::kYuvFiles;
    d.outputFolder = dir.path().toStdString();
    d.firstFrame = 0;
    d.lastFrame = 11;
    d.baseName = "integer";
    QCOMPARE(cinetra::gui::decodeToFiles(d).status, 0);
    d.baseName = "float";
    d.doublePrecisionIdct = true;
    QCOMPARE(cinetra::gui::decodeToFiles(d).status, 0);
    bool differ = false;
    for (int n = 0; n < 12 && !differ; ++n)
      differ = readAll(dir.filePath(QStringLiteral("integer%1.Y").arg(n))) !=
               readAll(dir.filePath(QStringLiteral("float%1.Y").arg(n)));
    // readAll returns an empty array for a missing file, and two empty arrays are equal, so the
    // test also fails if no frames were written.
    QVERIFY(differ);
  }

  void decodingOptionsPages() {
    DecoderSettings settings;
    settings.bitstream = "/videos/a.m2v";
    DecodingOptionsDialog dialog(settings);
    QCOMPARE(dialog.tabs()->count(), 3);
    QCOMPARE(dialog.tabs()->tabText(0), QStringLiteral("Input"));
    QCOMPARE(dialog.tabs()->tabText(1), QStringLiteral("Output"));
    QCOMPARE(dialog.tabs()->tabText(2), QStringLiteral("Decode"));
    QCOMPARE(dialog.outputCombo()->count(), 4);
    QCOMPARE(dialog.outputCombo()->itemText(3), QStringLiteral("PPM (Portable PixMap format) files"));
    QCOMPARE(dialog.categoryCombo()->count(), 3);
    // The list of categories drives the stacked pages, so entry 2 must bring up page 2.
    dialog.categoryCombo()->setCurrentIndex(2);
    QCOMPARE(dialog.categoryPages()->currentIndex(), 2);
    QVERIFY(dialog.fastIdctRadio()->isChecked());
    QCOMPARE(dialog.bitstreamEdit()->text(), QStringLiteral("/videos/a.m2v"));
    dialog.doubleIdctRadio()->setChecked(true);
    dialog.firstFrameSpin()->setValue(3);
    // decoder() gathers the values of all pages into one struct. The double IDCT and first frame 3
    // were set above, while storeFrames and verificationLevel were not touched and show their
    // defaults.
    const DecoderSettings d = dialog.decoder();
    QVERIFY(d.doublePrecisionIdct);
    QCOMPARE(d.firstFrame, 3);
    QVERIFY(d.storeFrames);
    QCOMPARE(d.verificationLevel, 0);
  }

  void decodingOptionsRefuseWhatTheDecoderCannotDo_data() {
    QTest::addColumn<int>("feature");
    QTest::newRow("enhancement layer") << 0;
    QTest::newRow("external reference frames") << 1;
    QTest::newRow("spatial scalability") << 2;
  }
  void decodingOptionsRefuseWhatTheDecoderCannotDo() {
    QFETCH(int, feature);
    desktop::MessageRecorder messages;
    DecodingOptionsDialog dialog(DecoderSettings{});
    // The order must match the feature numbers in the rows: 0 enhancement, 1 external, 2 spatial.
    QCheckBox* checks[] = {dialog.enhancementCheck(), dialog.externalCheck(), dialog.spatialCheck()};
    checks[feature]->setChecked(true);
    dialog.accept();
    // The boxes can be ticked, and the refusal comes only on accept(), which shows a message and
    // leaves the dialog unaccepted.
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(messages.records().size(), size_t{1});
    QVERIFY(messages.records()[0].text.contains(QStringLiteral("not supported")));
  }

  void decodeToFiles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("bytes");  // of the first file
    // A luma file has one byte per pixel: 64 * 96 = 6144 bytes.
    QTest::newRow("Y, U, V") << 0 << QStringList{"f2.Y", "f2.U", "f2.V", "f4.Y"} << 64 * 96;
    // Two bytes per pixel in a single file: 12288 bytes.
    QTest::newRow("SIF") << 1 << QStringList{"f2.SIF", "f3.SIF", "f4.SIF"} << 64 * 96 * 2;
    // An 18-byte TGA header and three bytes per pixel: 18 + 18432 = 18450 bytes.
    QTest::newRow("TGA") << 2 << QStringList{"f2.tga", "f4.tga"} << 18 + 64 * 96 * 3;
    // The header is P6, 96 64 and 255, each followed by a newline: 3 + 6 + 4 = 13 bytes. With
    // three bytes per pixel the file has 18445 bytes.
    QTest::newRow("PPM") << 3 << QStringList{"f2.ppm", "f4.ppm"} << 13 + 64 * 96 * 3;
  }
  void decodeToFiles() {
    QFETCH(int, kind);
    QFETCH(QStringList, names);
    QFETCH(int, bytes);
    QTemporaryDir dir;
    DecoderSettings d;
    d.bitstream = codedClip(dir.path(), QStringLiteral("m2v")).toStdString();
    // The row number is cast straight to the enumeration, so the rows have to follow the order of
    // its values.
    d.output = static_cast<DecodeOutput>(kind);
    d.outputFolder = dir.filePath(QStringLiteral("frames")).toStdString();
    // The frames get a folder of their own, which is created before decoding starts.
    QDir(dir.path()).mkdir(QStringLiteral("frames"));
    d.baseName = "f";
    d.firstFrame = 2;
    d.lastFrame = 4;
    const DecodeToFilesResult r = cinetra::gui::decodeToFiles(d);
    QCOMPARE(r.status, 0);
    // Both ends of the range count: 2, 3 and 4 make three frames.
    QCOMPARE(r.frames, 3);
    for (const QString& name : names) QVERIFY2(QFile::exists(dir.filePath("frames/" + name)), qPrintable(name));
    // Frame 1 lies before the range, so no file may be written for it. The name fits the first
    // row, the one that writes .Y files.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("frames/f1.Y"))));
    QCOMPARE(QFileInfo(dir.filePath("frames/" + names[0])).size(), qint64(bytes));
  }

  void playEnabling() {
    QTemporaryDir dir;
    const QString avi = codedClip(dir.path(), QStringLiteral("avi"));
    desktop::MessageRecorder messages;
    ScriptedFiles files;
    ModalScript script;
    MainDialog d;
    d.setCasting();
    answerRawFormat(script, 96, 64);
    // This raw frame was left behind by codedClip when it made the AVI.
    files.answer(dir.filePath(QStringLiteral("clip1.Y")));
    d.browseInput();
    QVERIFY(!d.playButton()->isEnabled());  // raw YUV is never played
    files.answer(avi);
    d.saveAs();
    QVERIFY(!d.playButton()->isEnabled());  // the input is still the one to play
    script.then(QStringLiteral("PlayOptionsDialog"), [](QDialog* dlg) {
      auto* play = static_cast<PlayOptionsDialog*>(dlg);
      // Switching the source from the raw input to the AVI output is what makes PLAY available.
      play->outputRadio()->setChecked(true);
      play->fromSpin()->setValue(0);
      play->toSpin()->setValue(3);
      play->accept();
    });
    d.playOptions();
    QVERIFY(script.done());
    QVERIFY(d.playButton()->isEnabled());
    QCOMPARE(d.playSettings().source, 1);
    d.play();
    QVERIFY(d.displayWindow() != nullptr);
    // Frames 0 to 3 have all been drawn by the time play() returns.
    QCOMPARE(d.displayWindow()->framesShown(), 4);
    QVERIFY(messages.records().empty());
    d.displayWindow()->close();
  }

  void displayWindowsDrawTheRange_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<int>("type");
    QTest::newRow("AVI") << "avi" << 2;
    QTest::newRow("MPEG") << "m2v" << 0;
  }
  void displayWindowsDrawTheRange() {
    QFETCH(QString, ext);
    QFETCH(int, type);
    QTemporaryDir dir;
    const QString clip = codedClip(dir.path(), ext);
    desktop::MessageRecorder messages;
    DisplayWindow window(type, clip.toStdString(), 3, 8);
    // The spy is attached before playing starts, as it counts only signals sent after its
    // creation.
    QSignalSpy shown(&window, &DisplayWindow::frameShown);
    window.show();
    QCOMPARE(window.playRange(), 0);
    QCOMPARE(window.framesShown(), 6);
    QCOMPARE(shown.count(), 6);
    // The signal carries the frame's number in the clip, not its place in the range: the first of
    // the six is 3 and the last is 8.
    QCOMPARE(shown.first().first().toInt(), 3);
    QCOMPARE(shown.last().first().toInt(), 8);
    QCOMPARE(window.picture()->image().size(), QSize(96, 64));
    QVERIFY(messages.records().empty());
    window.againButton()->click();  // plays the range again
    // The spy keeps counting across both passes: 6 + 6 = 12.
    QCOMPARE(shown.count(), 12);
    // One frame when From = To.
    DisplayWindow single(type, clip.toStdString(), 5, 5);
    QCOMPARE(single.playRange(), 0);
    QCOMPARE(single.framesShown(), 1);
  }

  void failingMpegPlayShows6508() {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("broken.mpg"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // MPEG start codes begin with zero bytes, so a file made up of the letter x contains none and
    // cannot be decoded.
    f.write(QByteArray(4096, 'x'));
    // Closing flushes the data to disk before the window opens the same file.
    f.close();
    desktop::MessageRecorder messages;
    // Type 0 selects the MPEG path, whose failure gives a nonzero status and one numbered message.
    DisplayWindow window(0, bad.toStdString(), 0, 3);
    QVERIFY(window.playRange() != 0);
    QCOMPARE(messages.records().size(), size_t{1});
    QCOMPARE(messages.records()[0].title, QStringLiteral("Error 6508"));
    QCOMPARE(messages.records()[0].text, QStringLiteral("Error playing MPEG video"));
  }
};

QTEST_MAIN(OptionsTest)
#include "test_options.moc"

// The tabbed dialogs and the commands behind their OK buttons, on a window
// that is never shown (no OpenGL needed).
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "lattica/gui/main_window.h"

using namespace lattica;
using gui::TabDialog;

// Each slot builds its own ShellState or MainWindow, so no settings pass from one test to the
// next. Tests that expect messages, or expect none, create a MessageRecorder and read the boxes
// from it.
class DialogTests : public QObject {
  Q_OBJECT
 private slots:
  // The level in the settings changes when the parameters page is opened or left, not while its
  // slider moves. The test walks through both moments and also covers OK pressed without a visit
  // to the page.
  void levelFollowsTheEmbeddingParametersPage() {
    gui::ShellState state;
    double seen = -1;
    {
      // The block ends this dialog's life before a second one is opened on the same state.
      TabDialog dialog(TabDialog::Embed, state, nullptr);
      // Captures the level at the moment OK is handled, which is the value an embedding would use.
      dialog.onOk = [&](TabDialog&) {
        seen = state.settings.level;
        return true;
      };
      dialog.okButton()->click();
    }
    QCOMPARE(seen, 0.003);  // the page was never shown
    TabDialog dialog(TabDialog::Embed, state, nullptr);
    dialog.selectTab(1);
    QCOMPARE(state.settings.level, 0.002);  // opening the page resets it
    // Slider position 5 stands for 0.005, so one position is a thousandth. The value reaches the
    // settings only when the page is left.
    dialog.page()->findChild<QSlider*>(QStringLiteral("slider1100"))->setValue(5);
    dialog.selectTab(0);
    QCOMPARE(state.settings.level, 0.005);  // leaving it stores the slider
    dialog.selectTab(1);
    // Coming back resets the level again, although 0.005 had just been stored.
    QCOMPARE(state.settings.level, 0.002);
  }

  // Text that is no number reads as 0 instead of being refused, and leading blanks are skipped.
  void keysAndThresholdsAreReadAsTyped_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<uint>("expectedKey");
    QTest::addColumn<double>("expectedThreshold");
    QTest::newRow("letters") << "abc" << "x" << 0u << 0.0;
    QTest::newRow("number") << "271828" << "0.65" << 271828u << 0.65;
    QTest::newRow("leading blanks") << "  42" << " 0.5" << 42u << 0.5;
  }
  void keysAndThresholdsAreReadAsTyped() {
    QFETCH(QString, key);
    QFETCH(QString, threshold);
    QFETCH(uint, expectedKey);
    QFETCH(double, expectedThreshold);
    gui::ShellState state;
    TabDialog dialog(TabDialog::Detect, state, nullptr);
    dialog.selectTab(1);
    // The stored threshold is shown with six decimals when the page opens.
    QCOMPARE(dialog.page()->findChild<QLineEdit*>(QStringLiteral("edit1008"))->text(), QStringLiteral("0.700000"));
    dialog.page()->findChild<QLineEdit*>(QStringLiteral("edit1007"))->setText(key);
    dialog.page()->findChild<QLineEdit*>(QStringLiteral("edit1008"))->setText(threshold);
    // Leaving the page is what copies the two fields into the settings.
    dialog.selectTab(0);
    QCOMPARE(state.settings.detectionKey, uint32_t(expectedKey));
    QCOMPARE(state.settings.threshold, expectedThreshold);
  }

  // The list item must keep the full line, since only the drawing shortens it. The three models
  // cover a long name, a short name and a version without a file.
  void longFileNamesAreElidedOnScreenOnly() {
    const std::string longName = "/data/worlds/" + std::string(120, 'x') + "/scan/model_final.wrl";
    app::ModelList models;
    for (const std::string& name : {longName, std::string("short.wrl"), std::string(app::kNoFile)}) {
      app::Model m;
      m.fileName = name;
      // The entry without a file is a version of model 0; -1 marks the entries that have no source
      // model.
      m.sourceModel = name == app::kNoFile ? 0 : -1;
      QVERIFY(models.add(std::move(m)));
    }
    QListWidget list;
    list.resize(300, 200);
    // The last argument is the current model, which becomes the selected row.
    gui::fillModelList(list, models, 1);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 3; ++i) {
      // The item keeps the exact line; the full name is its tool tip.
      QCOMPARE(list.item(i)->text().toStdString(), models.line(size_t(i)));
      QCOMPARE(list.item(i)->data(Qt::UserRole).toInt(), i);
    }
    QCOMPARE(list.item(0)->toolTip().toStdString(), longName);
    // A version without a file has no name to show, so its tool tip stays empty.
    QVERIFY(list.item(2)->toolTip().isEmpty());

    // What is drawn: the number and its blanks, then the name cut in the middle.
    const QFontMetrics metrics(list.font());
    // Room for the short lines, not for the long one.
    const int width = metrics.horizontalAdvance(QString::fromStdString(models.line(2))) + 10;
    const QString line = QString::fromStdString(models.line(0));
    const QString shown = gui::elidedModelLine(line, metrics, width);
    // The number is padded to 20 columns: one digit and 19 blanks. Elision must leave this prefix
    // alone and cut only the name.
    QVERIFY(shown.startsWith(QStringLiteral("0") + QString(19, QLatin1Char(' ')) + QStringLiteral("/data")));
    QVERIFY(shown.endsWith(QStringLiteral("final.wrl")));
    // U+2026 is the single ellipsis character, not three dots.
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(metrics.horizontalAdvance(shown) <= width);
    // Lines that fit must come back unchanged, without an ellipsis.
    for (const QString& fits : {QString::fromStdString(models.line(1)), QString::fromStdString(models.line(2))})
      QCOMPARE(gui::elidedModelLine(fits, metrics, width), fits);
  }

  // Checks the fixed texts and the object names by which other tests find their widgets. Both
  // batch dialogs use the same name for their OK button, so it identifies a button only within one
  // dialog.
  void dialogsHaveTheirTitlesTabsAndButtons() {
    gui::ShellState state;
    struct Case {
      TabDialog::Kind kind;
      const char* title;
      QStringList tabs;
      const char* ok;
    } cases[] = {
        {TabDialog::Embed, "Embed WaterMark", {"Input", "Embedding Parameters"}, "button1015"},
        {TabDialog::Detect, "Detect WaterMark", {"Input", "Detection Parameters"}, "button1013"},
        {TabDialog::Save, "Save", {"Input", "Output"}, "button1030"},
        {TabDialog::BatchEmbed, "Batch Embed", {"Source Folder", "Destination Folder", "Embedding Parameters"}, "button1060"},
        {TabDialog::BatchDetect, "Batch Detect", {"Source Folder", "Detection Parameters"}, "button1060"},
    };
    for (const Case& c : cases) {
      TabDialog dialog(c.kind, state, nullptr);
      QCOMPARE(dialog.windowTitle(), QString::fromLatin1(c.title));
      QStringList tabs;
      for (int i = 0; i < dialog.tabBar()->count(); ++i) tabs << dialog.tabBar()->tabText(i);
      QCOMPARE(tabs, c.tabs);
      QCOMPARE(dialog.okButton()->objectName(), QString::fromLatin1(c.ok));
      QCOMPARE(dialog.okButton()->text(), QStringLiteral("OK"));
    }
  }

  // Each listed command needs a model, and must answer with exactly one message when the list is
  // empty.
  void commandsWithoutAModelSayThereIsNone() {
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    for (int command : {gui::CmdSaveAs, gui::CmdChooseModel, gui::CmdModelProperties, gui::CmdWireframe,
                        gui::CmdShading, gui::CmdEmbed, gui::CmdDetect}) {
      // Cleared per command, so that the count of 1 belongs to this command alone.
      recorder.clear();
      window.runCommand(command);
      QCOMPARE(recorder.records().size(), size_t(1));
      QCOMPARE(recorder.records()[0].title, QStringLiteral("ERROR"));
      QCOMPARE(recorder.records()[0].text, QStringLiteral("There is no Model in Memory"));
    }
    // The refused wireframe command must not have switched the mode either.
    QVERIFY(!window.wireframe());
  }

  void loadingErrorIsReported() {
    QTemporaryDir dir;
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    // The Box and Group braces are never closed, so parsing fails.
    const QString bad = guitest::writeWorld(dir, QStringLiteral("bad.wrl"), "#VRML V2.0 utf8\nGroup {\n children [ Box { ]\n");
    QVERIFY(!window.openPath(bad));
    QCOMPARE(recorder.records().size(), size_t(1));
    QCOMPARE(recorder.records()[0].title, QStringLiteral("Error at Parsing Time"));
    QVERIFY(recorder.records()[0].text.startsWith(QStringLiteral("Loading Error (3) : ")));
    // A failed load must not leave a half-read model in the list.
    QCOMPARE(window.state().models.size(), size_t(0));
  }

  // Embeds twice, the second time into the result of the first, which exists only in memory. Model
  // 0 is the opened file, model 1 its marked version and model 2 the version made from model 1.
  void embeddingAnUnsavedVersionMakesAnotherVersion() {
    QTemporaryDir dir;
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    QVERIFY(window.openPath(guitest::writeWorld(dir, QStringLiteral("m.wrl"), guitest::markableWorld())));
    QVERIFY(window.embedOk(*window.makeDialog(TabDialog::Embed)));
    // Picks the unsaved version as the source; the first embedding used the opened file.
    window.state().settings.embeddingModel = 1;
    QVERIFY(window.embedOk(*window.makeDialog(TabDialog::Embed)));
    QVERIFY(recorder.records().empty());
    const app::ModelList& models = window.state().models;
    QCOMPARE(models.size(), size_t(3));
    QCOMPARE(models.at(2).fileName, std::string("NOFILE"));
    QCOMPARE(models.at(2).sourceModel, 1);
    QCOMPARE(models.line(2), std::string("2                   Watermarked Version of Model 1"));
    // The newest version becomes the current one, and the statistics follow it.
    QCOMPARE(models.current, 2);
    QCOMPARE(window.statistics().fileName, std::string("NOFILE"));
    // The working directory holds no scratch world.
    QVERIFY(!QFile::exists(QStringLiteral("temp.wrl")) && !QFile::exists(QStringLiteral("temp1.wrl")));
  }

  // The ratio must be strictly greater than the threshold. The test measures the real ratio first,
  // then uses that exact value and the next smaller double as thresholds.
  void ratioEqualToTheThresholdIsNotFound() {
    QTemporaryDir dir;
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    QVERIFY(window.openPath(guitest::writeWorld(dir, QStringLiteral("m.wrl"), guitest::markableWorld())));
    QVERIFY(window.embedOk(*window.makeDialog(TabDialog::Embed)));
    app::Settings& settings = window.state().settings;
    settings.detectionModel = 1;
    // Uses the same scene, key and fraction as the dialog's detection, so the ratio can serve as
    // an exact threshold.
    const bridge::DetectionResults results =
        bridge::detectScene(*window.state().models.at(1).scene, int32_t(settings.detectionKey), app::kFraction);
    QCOMPARE(results.ratios.size(), size_t(1));
    // A positive ratio makes sure that nextafter towards 0 yields a smaller value.
    QVERIFY(results.ratios[0] > 0);
    struct Case {
      double threshold;
      const char* text;
    } cases[] = {{results.ratios[0], "   Watermark  NOT  Found"},
                 {std::nextafter(results.ratios[0], 0.0), "     Watermark   Found"}};
    for (const Case& c : cases) {
      recorder.clear();
      settings.threshold = c.threshold;
      TabDialog* dialog = window.makeDialog(TabDialog::Detect);
      QVERIFY(!window.detectOk(*dialog));  // stays open
      QCOMPARE(dialog->tabBar()->currentIndex(), 1);
      QCOMPARE(recorder.records().size(), size_t(1));
      QCOMPARE(recorder.records()[0].text, QString::fromLatin1(c.text));
      QCOMPARE(recorder.records()[0].title, QStringLiteral("Watermark Detection Results"));
      // The calibrated decision sits under the message, whatever the threshold.
      QVERIFY2(recorder.records()[0].informative.startsWith(QStringLiteral("Calibrated decision: ")),
               qPrintable(recorder.records()[0].informative));
      // detectOk leaves the dialog open, so the test has to delete it before the next case.
      delete dialog;
    }
  }

  // Runs the same batch through the dialogs and through the command line program, and expects
  // identical logs. The embedding output of the window is the input of both detection runs.
  void batchDialogsWriteTheLogsOfTheHeadlessBatch() {
    QTemporaryDir dir;
    QDir root(dir.path());
    for (const char* d : {"src", "gui_out", "cli_out"}) root.mkpath(QString::fromLatin1(d));
    const std::string world = guitest::markableWorld();
    guitest::writeText(root.filePath(QStringLiteral("src/Model a.wrl")), world);
    // The upper-case extension, and the blank in the name above, check which files the folder scan
    // picks up.
    guitest::writeText(root.filePath(QStringLiteral("src/Modelb.WRL")), world);
    // A geometry field without a node makes this file fail, so the logs also cover a world that
    // cannot be read.
    guitest::writeText(root.filePath(QStringLiteral("src/broken.wrl")), "#VRML V2.0 utf8\nShape { geometry }\n");
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    app::Settings& s = window.state().settings;
    s.embeddingKey = 271828;
    s.detectionKey = 271828;

    {
      guitest::ScriptedFiles files;
      // The answers are handed out in order, so source and then destination must match the order
      // of the clicks below.
      files.answer(root.filePath(QStringLiteral("src")));
      files.answer(root.filePath(QStringLiteral("gui_out")));
      TabDialog* dialog = window.makeDialog(TabDialog::BatchEmbed);
      dialog->page()->findChild<QPushButton*>(QStringLiteral("browse1090"))->click();
      dialog->selectTab(1);
      dialog->page()->findChild<QPushButton*>(QStringLiteral("browse1093"))->click();
      QCOMPARE(files.requests.at(0).title, QStringLiteral("Select destination folder"));
      dialog->okButton()->click();
      QCOMPARE(dialog->result(), int(QDialog::Accepted));
      delete dialog;
    }
    // Both folders are empty again once the batch is over, so the next dialog does not start with
    // old paths.
    QVERIFY(s.sourceFolder.empty() && s.destinationFolder.empty());
    const QString guiEmbedLog = guitest::readText(root.filePath(QStringLiteral("gui_out/embed_log.txt")));
    QVERIFY(guiEmbedLog.contains(QStringLiteral("ModelModel a.wrl Parced OKEmbed OK")));

    TabDialog* detect = window.makeDialog(TabDialog::BatchDetect);  // opens with empty folders
    QVERIFY(s.sourceFolder.empty());
    s.sourceFolder = root.filePath(QStringLiteral("gui_out")).toStdString();
    QVERIFY(window.batchDetectOk(*detect));
    delete detect;
    // Read before the program runs, because its batch-detect writes detect_log.txt in this same
    // folder.
    const QString guiDetectLog = guitest::readText(root.filePath(QStringLiteral("gui_out/detect_log.txt")));
    QVERIFY2(recorder.records().empty(), qPrintable(recorder.texts().join(QLatin1Char('|'))));

    const QString program = QStringLiteral(LATTICA_EXE);
    // Exit code 0 is expected although one of the source files is broken.
    QCOMPARE(QProcess::execute(program, {QStringLiteral("batch-embed"), QStringLiteral("--key"), QStringLiteral("271828"),
                                          QStringLiteral("-q"), root.filePath(QStringLiteral("src")),
                                          root.filePath(QStringLiteral("cli_out"))}),
             0);
    QCOMPARE(guitest::readText(root.filePath(QStringLiteral("cli_out/embed_log.txt"))), guiEmbedLog);
    QProcess::execute(program, {QStringLiteral("batch-detect"), QStringLiteral("--key"), QStringLiteral("271828"),
                                QStringLiteral("-q"), root.filePath(QStringLiteral("gui_out"))});
    QCOMPARE(guitest::readText(root.filePath(QStringLiteral("gui_out/detect_log.txt"))), guiDetectLog);
    QVERIFY(guiDetectLog.startsWith(QStringLiteral("KEY271828\n")));
  }

  // Only the missing source folder is reported, though the destination is missing too, and the
  // dialog still closes as accepted.
  void batchWithoutFoldersSaysSoAndCloses() {
    gui::MainWindow window(false);
    desktop::MessageRecorder recorder;
    TabDialog* dialog = window.makeDialog(TabDialog::BatchEmbed);
    dialog->okButton()->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Source Directory Not Selected")});
    delete dialog;
  }
};

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(DialogTests)
#include "test_dialogs.moc"

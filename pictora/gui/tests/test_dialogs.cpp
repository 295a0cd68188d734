// The dialogs through their widgets (offscreen), found by object name.
#include <QtTest>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "desktop/message_box.h"
#include "gui_test_support.h"
#include "pictora/gui/dialogs.h"
#include "pictora/gui/main_window.h"

using namespace pictora::gui;
using testing_support::ScriptedFiles;

// Finds a descendant widget by type and object name. A name that is missing, or that belongs to
// another widget class, ends the whole run through qFatal, so callers may use the result without a
// null check.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* w = parent->findChild<T*>(QString::fromLatin1(name));
  if (w == nullptr) qFatal("no child %s", name);
  return w;
}

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Sheets and dialogs are built on the stack inside each test, so a row
// starts from fresh default settings; what outlives a row is the temporary directory and whatever
// settings the process shares.
class DialogTest : public QObject {
  Q_OBJECT
private slots:
  // Runs once before the first test, so the settings are isolated before any dialog or main window
  // is built.
  void initTestCase() { testing_support::isolateSettings(); }
  void embedSheetFollowsUsageAndType_data();
  void embedSheetFollowsUsageAndType();
  void positionPutsCoverage();
  void leavingInvisiblePageWithoutLogo();
  void nonPositiveKeyRefusedOnOk();
  void logoBrowse_data();
  void logoBrowse();
  void detectDialogRules_data();
  void detectDialogRules();
  void detectDialogRanges();
  void detectDialogRefusesMissingLogo();
  void savingOptions_data();
  void savingOptions();
  void multibitResult();
  void reducedMenuWithoutDocument();
  void aboutBox();
  void batchSheetHidesFormatForDetection();

private:
  // Shared by the rows of logoBrowse, so files written for one row are still there for the next.
  // The directory is removed when the test object is destroyed.
  QTemporaryDir m_dir;
};

// type is the row selected first and shownType the row the list must show afterwards. They differ
// under authentication: type 2 is chosen, but the list falls back to row 0 and is disabled.
void DialogTest::embedSheetFollowsUsageAndType_data() {
  QTest::addColumn<bool>("authentication");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("shownType");
  QTest::addColumn<bool>("typeList");
  QTest::addColumn<bool>("logo");
  QTest::addColumn<bool>("message");
  QTest::newRow("zero-bit") << false << 0 << 0 << true << false << false;
  QTest::newRow("logo") << false << 1 << 1 << true << true << false;
  QTest::newRow("multibit") << false << 2 << 2 << true << false << true;
  QTest::newRow("authentication") << true << 2 << 0 << false << false << false;
}

void DialogTest::embedSheetFollowsUsageAndType() {
  QFETCH(bool, authentication);
  QFETCH(int, type);
  QFETCH(int, shownType);
  QFETCH(bool, typeList);
  QFETCH(bool, logo);
  QFETCH(bool, message);
  EmbedSheet sheet(EmbedSheetState(defaultSettings(5)));
  QCOMPARE(sheet.windowTitle(), QString("Watermark Embedding Options"));
  auto* list = child<QListWidget>(&sheet, "typeList");
  list->setCurrentRow(type);
  // The usage is clicked after the type is chosen, so the click has to override a selection
  // already made.
  if (authentication) child<QRadioButton>(&sheet, "authenticationRadio")->click();
  QCOMPARE(list->currentRow(), shownType);
  QCOMPARE(list->currentItem()->text(), list->item(shownType)->text());
  QCOMPARE(list->isEnabled(), typeList);
  QCOMPARE(child<QGroupBox>(&sheet, "logoGroup")->isEnabled(), logo);
  QCOMPARE(child<QGroupBox>(&sheet, "messageGroup")->isEnabled(), message);
  if (authentication) {
    child<QRadioButton>(&sheet, "copyrightRadio")->click();
    QVERIFY(list->isEnabled());
  }
}

// Choosing a position overwrites the coverage: 25 at the start, 15 for the corners, 25 again for
// the centre.
void DialogTest::positionPutsCoverage() {
  EmbedSheet sheet(EmbedSheetState(defaultSettings(5)));
  auto* coverage = child<QSpinBox>(&sheet, "coverageSpin");
  QCOMPARE(coverage->value(), 25);
  QCOMPARE(child<QSpinBox>(&sheet, "strengthSpin")->value(), 20);
  QCOMPARE(child<QSpinBox>(&sheet, "strengthSpin")->maximum(), 255);
  child<QRadioButton>(&sheet, "cornersRadio")->click();
  QCOMPARE(coverage->value(), 15);
  child<QRadioButton>(&sheet, "centerRadio")->click();
  QCOMPARE(coverage->value(), 25);
}

// Page 1 holds the type list. With the logo type selected and no file given, the switch to page 2
// must warn and put the sheet back on page 1.
void DialogTest::leavingInvisiblePageWithoutLogo() {
  desktop::MessageRecorder messages;
  EmbedSheet sheet(EmbedSheetState(defaultSettings(5)));
  auto* tabs = child<QTabWidget>(&sheet, "pages");
  tabs->setCurrentIndex(1);
  child<QListWidget>(&sheet, "typeList")->setCurrentRow(1);
  tabs->setCurrentIndex(2);
  // Comparing the whole list also proves that the jump back to page 1 raises no second warning.
  QCOMPARE(messages.texts(), QStringList{"Please select a logo file"});
  QCOMPARE(messages.records().front().title, QString("Pictora 4.5.1"));
  QCOMPARE(messages.records().front().icon, QMessageBox::Warning);
  QCOMPARE(tabs->currentIndex(), 1);
}

// The same sheet is used for both attempts: a refused key must leave it usable, so that a
// corrected key can then be accepted.
void DialogTest::nonPositiveKeyRefusedOnOk() {
  desktop::MessageRecorder messages;
  EmbedSheet sheet(EmbedSheetState(defaultSettings(5)));
  sheet.setCurrentPage(1);
  auto* key = child<QLineEdit>(&sheet, "keyEdit");
  QCOMPARE(key->text(), QString("5"));
  key->clear();
  QTest::keyClicks(key, "-3");
  child<QPushButton>(&sheet, "okButton")->click();
  QCOMPARE(messages.texts(), QStringList{text::kKeyRefused});
  // A new QDialog has result 0, which equals Rejected, so this holds as long as accept() has not
  // run.
  QCOMPARE(sheet.result(), int(QDialog::Rejected));  // still open, not accepted
  key->clear();
  QTest::keyClicks(key, "42");
  child<QPushButton>(&sheet, "okButton")->click();
  QCOMPARE(sheet.result(), int(QDialog::Accepted));
  QCOMPARE(sheet.state().keyText, std::string("42"));
}

// An empty message means that no box may appear. An empty size means that the logo was not taken,
// and then the path field must stay empty too.
void DialogTest::logoBrowse_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("size");
  QTest::newRow("grey logo") << "logo.tif" << "" << "W: 40, H: 24";
  QTest::newRow("colour logo") << "colour.tif" << "Logo must be a binary image." << "";
  QTest::newRow("missing file") << "missing.tif" << "Error loading file." << "";
  QTest::newRow("unknown extension") << "logo.tiff" << "Error loading file." << "";
}

void DialogTest::logoBrowse() {
  QFETCH(QString, file);
  QFETCH(QString, message);
  QFETCH(QString, size);
  // The arguments are rows, then columns: binaryLogo(24, 40) is shown as "W: 40, H: 24".
  QVERIFY(testing_support::writeTiff(m_dir.filePath("logo.tif"), testing_support::binaryLogo(24, 40)));
  QVERIFY(testing_support::writeTiff(m_dir.filePath("colour.tif"), syntheticPicture(16, 16, true, 1)));
  // The copy has the same bytes as logo.tif, so the name alone causes the refusal. QFile::copy
  // does not overwrite, so from the second row on it leaves the first copy in place.
  QFile::copy(m_dir.filePath("logo.tif"), m_dir.filePath("logo.tiff"));
  desktop::MessageRecorder messages;
  ScriptedFiles files;
  files.answer(m_dir.filePath(file));
  EmbedSheet sheet(EmbedSheetState(defaultSettings(5)));
  sheet.setCurrentPage(1);
  child<QListWidget>(&sheet, "typeList")->setCurrentRow(1);
  child<QPushButton>(&sheet, "logoBrowseButton")->click();
  QCOMPARE(files.requests.size(), size_t{1});
  QCOMPARE(files.requests[0].title, QString("Select logo file"));
  QCOMPARE(files.requests[0].filter, QString(text::kLogoFilter));
  // A list holding one empty string is not an empty list, so the case without a message needs its
  // own branch.
  QCOMPARE(messages.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
  QCOMPARE(child<QLabel>(&sheet, "logoSizeLabel")->text(), size);
  QCOMPARE(child<QLineEdit>(&sheet, "logoPathEdit")->text(), size.isEmpty() ? QString() : m_dir.filePath(file));
}

// The digits follow the order in the column comment. In "10111001" the ticked geometry check opens
// the angle and scale groups; in "11000011" the same tick opens nothing, because the logo type
// disables the geometry search.
void DialogTest::detectDialogRules_data() {
  QTest::addColumn<bool>("authentication");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("tick");
  QTest::addColumn<QString>("enabled");  // type logo geometryCheck angle scale tampered extracted partial
  QTest::newRow("copyright zero-bit") << false << 0 << false << "10100001";
  QTest::newRow("geometry ticked") << false << 0 << true << "10111001";
  QTest::newRow("logo") << false << 1 << true << "11000011";
  QTest::newRow("authentication") << true << 0 << true << "00000100";
}

void DialogTest::detectDialogRules() {
  QFETCH(bool, authentication);
  QFETCH(int, type);
  QFETCH(bool, tick);
  QFETCH(QString, enabled);
  DetectDialog dialog(defaultSettings(5).detection);
  QCOMPARE(dialog.windowTitle(), QString("Watermark Detection Options"));
  auto* list = child<QListWidget>(&dialog, "typeList");
  QCOMPARE(list->item(1)->text(), QString("Binary Logo Scrabbling"));
  list->setCurrentRow(type);
  // In the logo row the box is already disabled here. setChecked still works on it, whereas
  // click() would do nothing.
  if (tick) child<QCheckBox>(&dialog, "geometryCheck")->setChecked(true);
  if (authentication) child<QRadioButton>(&dialog, "authenticationRadio")->click();
  QString got;
  // This order must match the digits in the data rows.
  for (const char* name : {"typeList", "logoGroup", "geometryCheck", "angleGroup", "scaleGroup", "tamperedCheck",
                           "extractedLogoCheck", "partialCheck"})
    got += child<QWidget>(&dialog, name)->isEnabled() ? '1' : '0';
  QCOMPARE(got, enabled);
}

void DialogTest::detectDialogRanges() {
  DetectDialog dialog(defaultSettings(5).detection);
  auto* key = child<QSpinBox>(&dialog, "keySpin");
  QCOMPARE(key->value(), 5);
  QCOMPARE(key->minimum(), 0);
  QCOMPARE(key->maximum(), 2147483647);
  auto* initial = child<QSpinBox>(&dialog, "angleInitialSpin");
  auto* final = child<QSpinBox>(&dialog, "angleFinalSpin");
  // The initial angle ends at 0 and the final angle begins there, so the span between them can't
  // be negative.
  QCOMPARE(initial->minimum(), -180);
  QCOMPARE(initial->maximum(), 0);
  QCOMPARE(final->minimum(), 0);
  QCOMPARE(final->maximum(), 180);
  auto* scaleMin = child<QDoubleSpinBox>(&dialog, "scaleMinSpin");
  auto* scaleMax = child<QDoubleSpinBox>(&dialog, "scaleMaxSpin");
  QCOMPARE(scaleMin->text(), QString("1.00"));
  QCOMPARE(scaleMin->minimum(), 0.10);
  QCOMPARE(scaleMin->singleStep(), 0.01);
  // The scale fields are disabled until this box is ticked, and a disabled widget ignores key
  // events.
  child<QCheckBox>(&dialog, "geometryCheck")->setChecked(true);
  scaleMax->selectAll();
  QTest::keyClicks(scaleMax, "60");
  QVERIFY(scaleMax->value() <= 50.0);
  scaleMax->selectAll();
  QTest::keyClicks(scaleMax, "2.5");
  // Turns the typed text into the spin box value before values() reads it.
  scaleMax->interpretText();
  QCOMPARE(dialog.values().scaleMax, 2.5);
  initial->setValue(-10);
  final->setValue(10);
  child<QComboBox>(&dialog, "angleStepCombo")->setCurrentIndex(1);
  // From -10 to 10 the span is 20. Step index 1 means two degrees, which gives the eleven entries
  // 0, 2, ... 20, counted from 0 and not from -10.
  const auto angles = searchedAngles(searchPlan(dialog.values()));
  QCOMPARE(QList<int>(angles.begin(), angles.end()), (QList<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
}

void DialogTest::detectDialogRefusesMissingLogo() {
  desktop::MessageRecorder messages;
  DetectDialog dialog(defaultSettings(5).detection);
  child<QListWidget>(&dialog, "typeList")->setCurrentRow(1);
  child<QPushButton>(&dialog, "okButton")->click();
  QCOMPARE(messages.texts(), QStringList{"Please select a logo file"});
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// tgaEnabled has one digit per depth button, in the order 8, 16, 24, 32. Grey leaves the first one
// open, colour the other three.
void DialogTest::savingOptions_data() {
  QTest::addColumn<bool>("colour");
  QTest::addColumn<QString>("photometric");
  QTest::addColumn<bool>("subsampling");
  QTest::addColumn<QString>("tgaChecked");
  QTest::addColumn<QString>("tgaEnabled");
  QTest::newRow("grey") << false << "minBlackRadio" << false << "bw8Radio" << "1000";
  QTest::newRow("colour") << true << "rgbRadio" << true << "color24Radio" << "0111";
}

void DialogTest::savingOptions() {
  QFETCH(bool, colour);
  QFETCH(QString, photometric);
  QFETCH(bool, subsampling);
  QFETCH(QString, tgaChecked);
  QFETCH(QString, tgaEnabled);
  TiffOptionsDialog tiff(initialTiffChoice(colour));
  QCOMPARE(tiff.windowTitle(), QString("TIFF Saving Options"));
  QVERIFY(child<QRadioButton>(&tiff, "noCompressionRadio")->isChecked());
  QVERIFY(tiff.findChild<QRadioButton*>(photometric)->isChecked());
  JpegOptionsDialog jpeg(initialJpegChoice(colour));
  QCOMPARE(jpeg.windowTitle(), QString("JPEG Saving Options"));
  QCOMPARE(child<QSpinBox>(&jpeg, "qualitySpin")->value(), 75);
  QCOMPARE(child<QCheckBox>(&jpeg, "subsamplingCheck")->isEnabled(), subsampling);
  TgaOptionsDialog tga(initialTgaChoice(colour));
  QCOMPARE(tga.windowTitle(), QString("TGA Saving Options"));
  QVERIFY(tga.findChild<QRadioButton*>(tgaChecked)->isChecked());
  QString enabled;
  for (const char* name : {"bw8Radio", "color16Radio", "color24Radio", "color32Radio"})
    enabled += child<QRadioButton>(&tga, name)->isEnabled() ? '1' : '0';
  QCOMPARE(enabled, tgaEnabled);
}

void DialogTest::multibitResult() {
  // Sixteen given bits are padded with 48 zeros to 64. The dialog must show message and bits as
  // passed in.
  const QString bits = QString("1001001000000000").leftJustified(64, '0');
  MultibitResultDialog dialog("Hi", bits);
  QCOMPARE(dialog.windowTitle(), QString("Multibit Watermark Detection"));
  QCOMPARE(child<QLineEdit>(&dialog, "messageEdit")->text(), QString("Hi"));
  QCOMPARE(child<QLineEdit>(&dialog, "bitsEdit")->text(), bits);
}

void DialogTest::reducedMenuWithoutDocument() {
  MainWindow window;
  // Reads the menu bar anew on every call, which the retrying comparison at the end of the test
  // depends on.
  auto visibleMenus = [&] {
    QStringList titles;
    for (QAction* a : window.menuBar()->actions())
      if (a->isVisible()) titles << a->text();
    return titles;
  };
  QCOMPARE(window.windowTitle(), QString("Pictora 4.5.1"));
  QCOMPARE(visibleMenus(), (QStringList{"&File", "&View", "&Help"}));
  QVERIFY(!window.findChild<QAction*>("actionSaveAs")->isVisible());
  QVERIFY(window.findChild<QAction*>("actionBatch32777")->isVisible());
  QCOMPARE(window.findChild<QLabel*>("statusText")->text(), QString("Ready"));
  window.addDocument(syntheticPicture(20, 30, false, 1), "a.bmp");
  QCOMPARE(visibleMenus(), (QStringList{"&File", "W&atermark", "&View", "&Window", "&Help"}));
  QCOMPARE(window.findChild<QAction*>("actionEmbed32771")->text(), QString("&Embed..."));
  QCOMPARE(window.findChild<QAction*>("actionOpen")->shortcut(), QKeySequence("Ctrl+O"));
  window.findChild<QAction*>("actionClose")->trigger();
  // The menus may shrink only after the event loop has run. QTRY_COMPARE processes events and
  // repeats the comparison until it holds or times out.
  QTRY_COMPARE(visibleMenus(), (QStringList{"&File", "&View", "&Help"}));
}

void DialogTest::aboutBox() {
  AboutDialog about;
  QCOMPARE(about.windowTitle(), QString("About Pictora"));
  QCOMPARE(child<QLabel>(&about, "versionLabel")->text(), QString("Pictora Version 4.5.1"));
}

void DialogTest::batchSheetHidesFormatForDetection() {
  ScriptedFiles files;
  files.answer("/data/in");
  BatchSheet sheet(BatchSheetState{}, {});
  // isVisible() is false for a child of a window that is not shown. The sheet must be shown here,
  // and the page with the format controls selected further down, before visibility says anything
  // about the usage.
  sheet.show();
  QCOMPARE(child<QComboBox>(&sheet, "formatCombo")->currentText(), QString("tiff"));
  QCOMPARE(child<QComboBox>(&sheet, "formatCombo")->itemText(0), QString("jpg"));
  QCOMPARE(child<QLineEdit>(&sheet, "qualityEdit")->text(), QString("95"));
  // The chosen folder must reach both the text field and the sheet's state.
  child<QPushButton>(&sheet, "sourceBrowseButton")->click();
  QCOMPARE(files.requests.at(0).title, QString("Select source folder"));
  QCOMPARE(child<QLineEdit>(&sheet, "sourceEdit")->text(), QString("/data/in"));
  QCOMPARE(sheet.state().source, std::string("/data/in"));
  sheet.setCurrentPage(2);
  QVERIFY(child<QComboBox>(&sheet, "formatCombo")->isVisible());
  child<QRadioButton>(&sheet, "detectionRadio")->click();
  QVERIFY(!child<QComboBox>(&sheet, "formatCombo")->isVisible());
  QVERIFY(!child<QLineEdit>(&sheet, "qualityEdit")->isVisible());
  QVERIFY(!sheet.state().embedding);
}

// Creates the application object and runs the slots. The moc include is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DialogTest)
#include "test_dialogs.moc"

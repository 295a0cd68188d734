// The window rules without widgets: tables of cases.
#include <QtTest>
#include <cstdlib>

#include "desktop/display.h"
#include "desktop/file_chooser.h"
#include "gui_test_support.h"
#include "pictora/gui/dialog_logic.h"
#include "pictora/gui/engine_calls.h"
#include "pictora/gui/main_window.h"
#include "pictora/gui/shell_logic.h"

using namespace pictora::gui;

// Checks the state structs and free functions behind the windows by setting fields, calling a rule
// and comparing the result. Most tests are tables: a slot ending in _data supplies the rows for
// the slot of the same name. Some slots share their name with the function under test and hide it
// inside the class, so those calls are written with the full namespace.
class LogicTest : public QObject {
  Q_OBJECT
private slots:
  void readerByLastThreeCharacters_data();
  void readerByLastThreeCharacters();
  void proposedSaveName_data();
  void proposedSaveName();
  void saveFilterFollowsExtension_data();
  void saveFilterFollowsExtension();
  void resultTitles();
  void viewTitles();
  void savingOptionsStartChoices_data();
  void savingOptionsStartChoices();
  void embedSheetEnableRules_data();
  void embedSheetEnableRules();
  void positionSetsCoverage();
  void leavingInvisiblePage_data();
  void leavingInvisiblePage();
  void embedSheetAccept_data();
  void embedSheetAccept();
  void detectDialogEnableRules_data();
  void detectDialogEnableRules();
  void detectDialogAccept();
  void searchPlan_data();
  void searchPlan();
  void multibitVerdicts_data();
  void multibitVerdicts();
  void verdictTexts_data();
  void verdictTexts();
  void batchSheetAccept_data();
  void batchSheetAccept();
  void batchOutputNames_data();
  void batchOutputNames();
  void batchFileListOrder();
  void qtFilters_data();
  void qtFilters();
  void displayBitmap();
  void displayCheck_data();
  void displayCheck();
  void logoDiagnosticOnlyWhenAsked();
};

// The last three characters decide, without regard to case and without needing a dot. "photo.tiff"
// ends in "iff" and "photo.jpeg" in "peg", so neither has a reader, while "scantif" has one. The
// formats bmp and gif can be read but not written.
void LogicTest::readerByLastThreeCharacters_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("reader");
  QTest::addColumn<bool>("writer");
  QTest::newRow("upper-case TIF") << "photo.TIF" << true << true;
  QTest::newRow("tiff") << "photo.tiff" << false << false;
  QTest::newRow("jpeg") << "photo.jpeg" << false << false;
  QTest::newRow("Jpg") << "dir/p.Jpg" << true << true;
  QTest::newRow("bmp") << "a.bmp" << true << false;
  QTest::newRow("tga") << "a.tga" << true << true;
  QTest::newRow("gif") << "a.GIF" << true << false;
  QTest::newRow("png") << "a.png" << false << false;
  QTest::newRow("no dot") << "scantif" << true << true;
}

void LogicTest::readerByLastThreeCharacters() {
  QFETCH(QString, path);
  QFETCH(bool, reader);
  QFETCH(bool, writer);
  QCOMPARE(hasReader(path.toStdString()), reader);
  QCOMPARE(hasWriter(path.toStdString()), writer);
}

// The proposal must end in an extension that can be written: tif, jpg and tga stay, bmp and gif
// become tif, and a name without an extension gets ".tif". Spaces, slashes and the characters # %
// ; are removed, so "my photo#1%;.jpg" becomes "myphoto1.jpg".
void LogicTest::proposedSaveName_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("proposed");
  QTest::newRow("bmp becomes tif") << "scan.bmp" << "scan.tif";
  QTest::newRow("jpg kept") << "holiday.jpg" << "holiday.jpg";
  QTest::newRow("tga kept") << "x.tga" << "x.tga";
  QTest::newRow("gif") << "anim.gif" << "anim.tif";
  QTest::newRow("removed characters") << "my photo#1%;.jpg" << "myphoto1.jpg";
  QTest::newRow("slashes") << "a/b\\c.tif" << "abc.tif";
  // The suffix that resultTitle adds is dropped again, so a result is offered under the name of
  // its source.
  QTest::newRow("result title") << "lena.tif - Signed" << "lena.tif";
  QTest::newRow("no extension") << "Untitled" << "Untitled.tif";
  QTest::newRow("upper-case extension") << "SCAN.TIF" << "SCAN.tif";
}

void LogicTest::proposedSaveName() {
  QFETCH(QString, title);
  QFETCH(QString, proposed);
  // The unqualified name would find this test slot instead of the function.
  QCOMPARE(QString::fromStdString(pictora::gui::proposedSaveName(title.toStdString())), proposed);
}

// Filter indices are 0 for tif, 1 for jpg and 2 for tga; a name without an extension counts as 0.
// Renaming replaces the last extension alone, so "a.b.tga" becomes "a.b.tif", and it appends one
// where there is none.
void LogicTest::saveFilterFollowsExtension_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("newIndex");
  QTest::addColumn<QString>("renamed");
  QTest::newRow("tif to jpg") << "scan.tif" << 0 << 1 << "scan.jpg";
  QTest::newRow("jpg to tga") << "scan.jpg" << 1 << 2 << "scan.tga";
  QTest::newRow("tga to tif") << "a.b.tga" << 2 << 0 << "a.b.tif";
  QTest::newRow("no extension") << "scan" << 0 << 1 << "scan.jpg";
}

void LogicTest::saveFilterFollowsExtension() {
  QFETCH(QString, name);
  QFETCH(int, index);
  QFETCH(int, newIndex);
  QFETCH(QString, renamed);
  QCOMPARE(saveFilterIndex(name.toStdString()), index);
  QCOMPARE(QString::fromStdString(renameForSaveFilter(name.toStdString(), newIndex)), renamed);
}

void LogicTest::resultTitles() {
  QCOMPARE(resultTitle("a.tif", ResultKind::kSigned), std::string("a.tif - Signed"));
  QCOMPARE(resultTitle("a.tif", ResultKind::kTamperedRegions), std::string("a.tif - Tampered Regions"));
  QCOMPARE(resultTitle("a.tif", ResultKind::kExtractedLogo), std::string("a.tif - Extracted Logo"));
}

// The arguments 1, 1 leave the title bare, while 2, 2 append ":2".
void LogicTest::viewTitles() {
  QCOMPARE(viewTitle("a.tif", 1, 1), std::string("a.tif"));
  QCOMPARE(viewTitle("a.tif", 2, 2), std::string("a.tif:2"));
}

// Photometric values are those of the TIFF tag: 1 for grey with black as zero, 2 for RGB.
// tgaEnabled has one digit per depth choice, and tgaIndex must point at an enabled one: index 0 in
// "1000", index 2 in "0111".
void LogicTest::savingOptionsStartChoices_data() {
  QTest::addColumn<bool>("colour");
  QTest::addColumn<int>("photometric");
  QTest::addColumn<bool>("subsamplingEnabled");
  QTest::addColumn<int>("tgaIndex");
  QTest::addColumn<QString>("tgaEnabled");
  QTest::newRow("grey") << false << 1 << false << 0 << "1000";
  QTest::newRow("colour") << true << 2 << true << 2 << "0111";
}

void LogicTest::savingOptionsStartChoices() {
  QFETCH(bool, colour);
  QFETCH(int, photometric);
  QFETCH(bool, subsamplingEnabled);
  QFETCH(int, tgaIndex);
  QFETCH(QString, tgaEnabled);
  const TiffChoice tiff = initialTiffChoice(colour);
  QCOMPARE(tiff.compression, 0);
  QCOMPARE(tiff.photometric, photometric);
  const JpegChoice jpeg = initialJpegChoice(colour);
  QCOMPARE(jpeg.quality, 75);
  // Subsampling starts switched off even for colour, where the user may switch it on.
  QCOMPARE(jpeg.subsampling, false);
  QCOMPARE(jpeg.subsamplingEnabled, subsamplingEnabled);
  const TgaChoice tga = initialTgaChoice(colour);
  QCOMPARE(tga.depthIndex, tgaIndex);
  QString enabled;
  for (bool e : tga.enabled) enabled += e ? '1' : '0';
  QCOMPARE(enabled, tgaEnabled);
  // The list index is translated to the code stored in the TIFF compression tag: 1 is no
  // compression, 5 is LZW and 32773 is PackBits. These checks don't depend on the row.
  QCOMPARE(tiffCompressionCode(0), 1);
  QCOMPARE(tiffCompressionCode(1), 5);
  QCOMPARE(tiffCompressionCode(2), 32773);
  QCOMPARE(tgaDepth(1), 16);
}

void LogicTest::embedSheetEnableRules_data() {
  QTest::addColumn<int>("usage");
  QTest::addColumn<int>("chosenType");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("typeList");
  QTest::addColumn<bool>("logo");
  QTest::addColumn<bool>("message");
  QTest::newRow("copyright zero-bit") << 0 << 0 << 0 << true << false << false;
  QTest::newRow("copyright logo") << 0 << 1 << 1 << true << true << false;
  QTest::newRow("copyright multibit") << 0 << 2 << 2 << true << false << true;
  QTest::newRow("authentication fixes zero-bit") << 1 << 2 << 0 << false << false << false;
  QTest::newRow("authentication after logo") << 1 << 1 << 0 << false << false << false;
}

void LogicTest::embedSheetEnableRules() {
  QFETCH(int, usage);
  QFETCH(int, chosenType);
  QFETCH(int, type);
  QFETCH(bool, typeList);
  QFETCH(bool, logo);
  QFETCH(bool, message);
  EmbedSheetState s(defaultSettings(1));
  // The type is chosen first, then the usage (the order a user who changes
  // their mind would take).
  s.setType(chosenType);
  s.setUsage(usage);
  // Choosing a type again must not undo the authentication rule. With type 2 the state goes from 2
  // to 0 at setUsage and has to stay at 0 here.
  s.setType(chosenType);
  QCOMPARE(s.type, type);
  QCOMPARE(s.typeListEnabled(), typeList);
  QCOMPARE(s.logoGroupEnabled(), logo);
  QCOMPARE(s.messageGroupEnabled(), message);
}

void LogicTest::positionSetsCoverage() {
  EmbedSheetState s(defaultSettings(1));
  QCOMPARE(s.coverage, 25);
  s.setPosition(kCorners);
  QCOMPARE(s.coverage, 15);
  // A coverage set by hand does not survive a change of position: 40 becomes 25 on the next call.
  s.coverage = 40;
  s.setPosition(kCenter);
  QCOMPARE(s.coverage, 25);
}

// An empty refusal means that the page may be left. The logo is checked before the key, so a row
// with both wrong reports the logo. Keys run from 1 to 2147483647; 2147483648 no longer fits a
// signed 32-bit integer and is refused like an empty or negative key.
void LogicTest::leavingInvisiblePage_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("logoPath");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("refusal");
  const QString logo = text::kSelectLogo, key = text::kKeyRefused;
  QTest::newRow("zero-bit") << 0 << "" << "12345" << "";
  QTest::newRow("logo without file") << 1 << "" << "12345" << logo;
  QTest::newRow("logo refused before key") << 1 << "" << "0" << logo;
  QTest::newRow("logo with file") << 1 << "l.tif" << "7" << "";
  QTest::newRow("zero key") << 0 << "" << "0" << key;
  QTest::newRow("negative key") << 2 << "" << "-5" << key;
  QTest::newRow("empty key") << 0 << "" << "" << key;
  QTest::newRow("key beyond 31 bits") << 0 << "" << "2147483648" << key;
  QTest::newRow("largest key") << 0 << "" << "2147483647" << "";
}

void LogicTest::leavingInvisiblePage() {
  QFETCH(int, type);
  QFETCH(QString, logoPath);
  QFETCH(QString, key);
  QFETCH(QString, refusal);
  EmbedSheetState s(defaultSettings(1));
  s.setType(type);
  // The path alone is set, without an image, and that is enough for the logo check to pass.
  s.logo.path = logoPath.toStdString();
  s.keyText = key.toStdString();
  QCOMPARE(QString::fromStdString(s.leaveInvisiblePage()), refusal);
}

// A visible mark gives method 1 whatever the type says, as the last row shows with type 2. Among
// the invisible rows, multibit gives 2 and zero-bit gives 0. reopen is the page to show after a
// refusal, or -1 when there is none.
void LogicTest::embedSheetAccept_data() {
  QTest::addColumn<bool>("visible");
  QTest::addColumn<int>("usage");
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("visibleLogo");
  QTest::addColumn<int>("method");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<int>("reopen");
  QTest::newRow("invisible zero-bit") << false << 0 << 0 << "" << 0 << "" << -1;
  QTest::newRow("multibit") << false << 0 << 2 << "" << 2 << "" << -1;
  QTest::newRow("authentication") << false << 1 << 0 << "" << 0 << "" << -1;
  QTest::newRow("visible without logo") << true << 0 << 0 << "" << 1 << text::kSelectLogo << 2;
  QTest::newRow("visible with logo") << true << 0 << 0 << "v.tif" << 1 << "" << -1;
  QTest::newRow("visible over multibit type") << true << 0 << 2 << "v.tif" << 1 << "" << -1;
}

void LogicTest::embedSheetAccept() {
  QFETCH(bool, visible);
  QFETCH(int, usage);
  QFETCH(int, type);
  QFETCH(QString, visibleLogo);
  QFETCH(int, method);
  QFETCH(QString, refusal);
  QFETCH(int, reopen);
  // The argument is the starting key. It differs from the 4711 entered below, so the later
  // comparison proves that accept() wrote the key.
  AppSettings settings = defaultSettings(99);
  EmbedSheetState s(settings);
  s.visibleMethod = visible;
  s.setType(type);
  s.setUsage(usage);
  s.visibleLogo.path = visibleLogo.toStdString();
  s.keyText = "4711";
  s.message = "Hello";
  const auto outcome = s.accept(settings);
  // The method is written on refusal as well: the row without a visible logo still expects 1.
  QCOMPARE(settings.embedding.method, method);
  QCOMPARE(QString::fromStdString(outcome.refusal), refusal);
  QCOMPARE(outcome.reopenPage, reopen);
  // The values are kept even when refused: the sheet opens again with them.
  QCOMPARE(settings.embedding.key, int64_t{4711});
  QCOMPARE(settings.embedding.message, std::string("Hello"));
}

void LogicTest::detectDialogEnableRules_data() {
  QTest::addColumn<int>("usage");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("ticked");
  QTest::addColumn<QString>("enabled");  // type logo partial tampered extracted geometryCheck geometry
  QTest::newRow("copyright zero-bit") << 0 << 0 << false << "1010010";
  QTest::newRow("copyright zero-bit ticked") << 0 << 0 << true << "1010011";
  QTest::newRow("copyright logo ticked") << 0 << 1 << true << "1110100";
  QTest::newRow("copyright multibit") << 0 << 2 << true << "1010000";
  QTest::newRow("authentication") << 1 << 1 << true << "0001000";
}

void LogicTest::detectDialogEnableRules() {
  QFETCH(int, usage);
  QFETCH(int, type);
  QFETCH(bool, ticked);
  QFETCH(QString, enabled);
  DetectDialogState s(defaultSettings(1).detection);
  // The fields are written directly and the usage is set last, so the authentication row starts
  // from a logo type with the tick on.
  s.values.type = type;
  s.values.geometrySearch = ticked;
  s.setUsage(usage);
  QString got;
  // This order must match the digits in the data rows, and it differs from the order used in the
  // dialog test.
  for (bool e : {s.typeEnabled(), s.logoEnabled(), s.partialEnabled(), s.tamperedEnabled(), s.extractedLogoEnabled(),
                 s.geometryCheckEnabled(), s.geometryControlsEnabled()})
    got += e ? '1' : '0';
  QCOMPARE(got, enabled);
}

void LogicTest::detectDialogAccept() {
  DetectDialogState s(defaultSettings(1).detection);
  s.values.type = kBinaryLogo;
  QCOMPARE(QString::fromStdString(s.accept()), QString(text::kSelectLogo));
  s.values.logo.path = "logo.tif";
  QCOMPARE(QString::fromStdString(s.accept()), QString());
  s.values.logo.path.clear();
  s.setUsage(kAuthentication);
  QCOMPARE(QString::fromStdString(s.accept()), QString());
}

void LogicTest::searchPlan_data() {
  QTest::addColumn<int>("usage");
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("initial");
  QTest::addColumn<int>("final");
  QTest::addColumn<int>("angleStep");
  QTest::addColumn<double>("scaleMin");
  QTest::addColumn<double>("scaleMax");
  QTest::addColumn<int>("scaleStep");
  QTest::addColumn<QList<int>>("angles");
  QTest::addColumn<QList<int>>("scales");  // smallest, largest, step
  QTest::newRow("-10..10 large") << 0 << 0 << -10 << 10 << 1 << 1.0 << 1.0 << 0
                                 << QList<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20} << QList<int>{128, 128, 1};
  QTest::newRow("-3..2 small") << 0 << 0 << -3 << 2 << 0 << 0.5 << 2.0 << 1 << QList<int>{0, 1, 2, 3, 4, 5}
                               << QList<int>{64, 256, 2};
  QTest::newRow("odd span large") << 0 << 0 << -1 << 2 << 1 << 0.1 << 50.0 << 0 << QList<int>{0, 2}
                                  << QList<int>{13, 6400, 1};
  QTest::newRow("off for authentication") << 1 << 0 << -10 << 10 << 1 << 1.0 << 1.0 << 0 << QList<int>{0}
                                          << QList<int>{128, 128, 1};
  QTest::newRow("off for multibit") << 0 << 2 << -10 << 10 << 1 << 1.0 << 1.0 << 0 << QList<int>{0}
                                    << QList<int>{128, 128, 1};
}

void LogicTest::searchPlan() {
  QFETCH(int, usage);
  QFETCH(int, type);
  QFETCH(int, initial);
  QFETCH(int, final);
  QFETCH(int, angleStep);
  QFETCH(double, scaleMin);
  QFETCH(double, scaleMax);
  QFETCH(int, scaleStep);
  QFETCH(QList<int>, angles);
  QFETCH(QList<int>, scales);
  DetectionSettings s;
  s.usage = usage;
  s.type = type;
  // The search is requested in every row, so the two "off" rows show that authentication or the
  // multibit type alone is enough to suppress it.
  s.geometrySearch = true;
  s.angleInitial = initial;
  s.angleFinal = final;
  s.angleStep = angleStep;
  s.scaleMin = scaleMin;
  s.scaleMax = scaleMax;
  s.scaleStep = scaleStep;
  // The full name is needed because this slot is also called searchPlan.
  const SearchPlan plan = pictora::gui::searchPlan(s);
  const std::vector<int> got = searchedAngles(plan);
  QCOMPARE(QList<int>(got.begin(), got.end()), angles);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  QCOMPARE((QList<int>{plan.smallestScale, plan.largestScale, plan.scaleStep}), scales);
}

// Both limits belong to the lower verdict: 0.6 is not found and 0.75 is still only possible. The
// scores are floats, and 0.6f is slightly greater than the double 0.6, so comparing against a
// double constant would turn the first row into "possible".
void LogicTest::multibitVerdicts_data() {
  QTest::addColumn<float>("score");
  QTest::addColumn<int>("verdict");
  QTest::newRow("0.6") << 0.6f << int(MultibitVerdict::kNotFound);
  QTest::newRow("0.61") << 0.61f << int(MultibitVerdict::kPossible);
  QTest::newRow("0.7") << 0.7f << int(MultibitVerdict::kPossible);
  QTest::newRow("0.75") << 0.75f << int(MultibitVerdict::kPossible);
  QTest::newRow("0.76") << 0.76f << int(MultibitVerdict::kFound);
}

void LogicTest::multibitVerdicts() {
  QFETCH(float, score);
  QFETCH(int, verdict);
  QCOMPARE(int(multibitVerdict(score)), verdict);
}

// The ratio appears in the text for an authenticated image alone, rounded to three decimals:
// 0.98765 is shown as 0.988.
void LogicTest::verdictTexts_data() {
  QTest::addColumn<int>("usage");
  QTest::addColumn<bool>("detected");
  QTest::addColumn<float>("ratio");
  QTest::addColumn<QString>("text");
  QTest::newRow("copyright found") << 0 << true << 0.0f << "Watermark detected.";
  QTest::newRow("copyright not found") << 0 << false << 0.0f << "Watermark NOT detected.";
  QTest::newRow("authenticated") << 1 << true << 0.98765f << "Image authenticated. Ratio >= 0.988";
  QTest::newRow("not authenticated") << 1 << false << 0.5f << "Image NOT authenticated.";
}

void LogicTest::verdictTexts() {
  QFETCH(int, usage);
  QFETCH(bool, detected);
  QFETCH(float, ratio);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(verdictText(usage, detected, ratio)), text);
}

// The source is checked before the destination, so the row with both empty reports the source.
// Detection writes no images and needs no destination. The quality text counts for jpeg, format 0,
// where 0 and 101 are refused; for tiff even an empty text passes.
void LogicTest::batchSheetAccept_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("destination");
  QTest::addColumn<bool>("embedding");
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("quality");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<int>("qualityValue");
  QTest::newRow("both empty") << "" << "" << true << 1 << "95" << text::kEmptySource << 95;
  QTest::newRow("no destination") << "/s" << "" << true << 1 << "95" << text::kEmptyDestination << 95;
  QTest::newRow("detection needs none") << "/s" << "" << false << 1 << "95" << "" << 95;
  QTest::newRow("jpeg quality") << "/s" << "/d" << true << 0 << "80" << "" << 80;
  QTest::newRow("jpeg quality zero") << "/s" << "/d" << true << 0 << "0" << text::kQualityRefused << 95;
  QTest::newRow("jpeg quality 101") << "/s" << "/d" << true << 0 << "101" << text::kQualityRefused << 95;
  QTest::newRow("tiff ignores quality") << "/s" << "/d" << true << 1 << "" << "" << 95;
}

void LogicTest::batchSheetAccept() {
  QFETCH(QString, source);
  QFETCH(QString, destination);
  QFETCH(bool, embedding);
  QFETCH(int, format);
  QFETCH(QString, quality);
  QFETCH(QString, refusal);
  QFETCH(int, qualityValue);
  BatchSheetState s;
  // The start values are checked before the row overwrites them.
  QCOMPARE(s.formatIndex, 1);  // "tiff"
  QCOMPARE(s.qualityText, std::string("95"));
  QVERIFY(s.embedding);
  s.source = source.toStdString();
  s.destination = destination.toStdString();
  s.embedding = embedding;
  s.formatIndex = format;
  s.qualityText = quality.toStdString();
  // Starts at 95 so that a refusal can be seen to leave the caller's value alone. Only the row
  // with quality 80 expects a change.
  int q = 95;
  QCOMPARE(QString::fromStdString(s.accept(&q)), refusal);
  QCOMPARE(q, qualityValue);
  QCOMPARE(s.formatControlsVisible(), embedding);
}

// When the destination is the source folder, "_signed" is added to the name; without it the output
// for a.tif would be a.tif itself. In another folder the base name is kept. The extension follows
// the chosen format and not the input, so b.bmp becomes b.jpg.
void LogicTest::batchOutputNames_data() {
  QTest::addColumn<QString>("destination");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("jpeg");
  QTest::addColumn<QString>("output");
  QTest::newRow("same folder tiff") << "/src" << "a.tif" << false << "/src/a_signed.tif";
  QTest::newRow("same folder jpg to tiff") << "/src" << "b.jpg" << false << "/src/b_signed.tif";
  QTest::newRow("other folder") << "/dst" << "a.tif" << false << "/dst/a.tif";
  QTest::newRow("other folder jpeg") << "/dst" << "b.bmp" << true << "/dst/b.jpg";
}

void LogicTest::batchOutputNames() {
  QFETCH(QString, destination);
  QFETCH(QString, file);
  QFETCH(bool, jpeg);
  QFETCH(QString, output);
  QCOMPARE(QString::fromStdString(batchOutputName("/src", destination.toStdString(), file.toStdString(), jpeg)),
           output);
}

// Files are grouped by extension in the order tif, jpg, bmp, tga, gif, and sorted by name within a
// group: z.tif comes before a.jpg. x.jpeg and y.tif.bak are left out because of their endings. The
// files are empty, so listing them can't depend on their content.
void LogicTest::batchFileListOrder() {
  QTemporaryDir dir;
  for (const char* name : {"z.tif", "b.gif", "a.jpg", "x.jpeg", "y.tif.bak", "c.bmp", "d.tga", "a.tif"}) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  QStringList names;
  for (const std::string& p : batchFiles(dir.path().toStdString())) names << QFileInfo(QString::fromStdString(p)).fileName();
  QCOMPARE(names, (QStringList{"a.tif", "z.tif", "a.jpg", "c.bmp", "d.tga", "b.gif"}));
}

// The input holds pairs of description and patterns separated by bars, with a double bar at the
// end. The result has one entry per pair, with the patterns in parentheses and spaces in place of
// the semicolons.
void LogicTest::qtFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("qt");
  QTest::newRow("save") << QString(text::kSaveFilter)
                        << QStringList{"TIFF files (*.tif)", "JPEG files (*.jpg *.jpe *.jpeg)", "TARGA files  (*.tga)"};
  QTest::newRow("logo") << QString("All Formats|*.tif;*.bmp||") << QStringList{"All Formats (*.tif *.bmp)"};
  // Fields 0 to 3 are the first two pairs. The cut removes the end mark, so it is added back.
  QTest::newRow("open") << QString(text::kOpenFilter).section('|', 0, 3) + "||"
                        << QStringList{"Image Files (*.bmp *.tif *.jpg *.gif *.tga)", "TIFF files (*.tif)"};
}

void LogicTest::qtFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, qt);
  QCOMPARE(desktop::qtFilters(filter), qt);
}

// blank() takes rows, then columns, while QSize and pixel() put the horizontal value first. A grey
// picture keeps its values in the red plane.
void LogicTest::displayBitmap() {
  Picture grey = Picture::blank(2, 3, false);
  grey.red = {0, 10, 20, 30, 40, 255};
  const QImage g = displayImage(grey);
  QCOMPARE(g.format(), QImage::Format_Indexed8);
  QCOMPARE(g.size(), QSize(3, 2));
  // Column 2 of row 1 is value 1 * 3 + 2 = 5, which is 255. QImage pads its lines to four bytes,
  // so with a width of 3 this pixel would be wrong if the rows were copied as one block.
  QCOMPARE(g.pixel(2, 1), qRgb(255, 255, 255));
  QCOMPARE(g.pixel(1, 0), qRgb(10, 10, 10));
  Picture colour = Picture::blank(1, 2, true);
  colour.red = {1, 2};
  colour.green = {3, 4};
  colour.blue = {5, 6};
  const QImage c = displayImage(colour);
  QCOMPARE(c.format(), QImage::Format_RGB888);
  // The second entry of each plane, 2, 4 and 6, must meet in one pixel.
  QCOMPARE(c.pixel(1, 0), qRgb(2, 4, 6));
}

// Any one of the three variables is enough for a display to count as available; with none set
// there is no display.
void LogicTest::displayCheck_data() {
  QTest::addColumn<QString>("display");
  QTest::addColumn<QString>("wayland");
  QTest::addColumn<QString>("platform");
  QTest::addColumn<bool>("available");
  QTest::newRow("nothing") << "" << "" << "" << false;
  QTest::newRow("X") << ":0" << "" << "" << true;
  QTest::newRow("wayland") << "" << "wayland-0" << "" << true;
  QTest::newRow("platform") << "" << "" << "offscreen" << true;
}

void LogicTest::displayCheck() {
  QFETCH(QString, display);
  QFETCH(QString, wayland);
  QFETCH(QString, platform);
  QFETCH(bool, available);
  // The environment belongs to the whole process, so the values are kept here and put back before
  // the test ends.
  const QByteArray saved[3] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
  const char* names[3] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const QString values[3] = {display, wayland, platform};
  for (int k = 0; k < 3; ++k) {
    if (values[k].isEmpty()) qunsetenv(names[k]);
    else qputenv(names[k], values[k].toLatin1());
  }
  // The result is stored and compared after the restore, because a failing QCOMPARE returns at
  // once and would leave the changed variables to later tests.
  const bool got = desktop::displayAvailable();
  for (int k = 0; k < 3; ++k) {
    // qgetenv returns an empty array for an unset variable, so an empty value is restored by
    // unsetting it.
    if (saved[k].isEmpty()) qunsetenv(names[k]);
    else qputenv(names[k], saved[k]);
  }
  QCOMPARE(got, available);
}

void LogicTest::logoDiagnosticOnlyWhenAsked() {
  QTemporaryDir dir;
  AppSettings settings = defaultSettings(77);
  settings.embedding.type = kBinaryLogo;
  settings.embedding.logo.path = "logo";
  settings.embedding.logo.image = testing_support::binaryLogo(8, 8);
  const Picture image = syntheticPicture(128, 128, false, 3);
  // Removes a value inherited from the caller's environment, so that the first embedding runs
  // without the variable.
  qunsetenv("PICTORA_DEBUG_DIR");
  QCOMPARE(embedPicture(settings, image).code, 0);
  QVERIFY(!QFile::exists("vorn.txt"));
  qputenv("PICTORA_DEBUG_DIR", dir.path().toLocal8Bit());
  QCOMPARE(embedPicture(settings, image).code, 0);
  // Cleared before the file is compared, so that a failure below doesn't leave the variable set.
  qunsetenv("PICTORA_DEBUG_DIR");
  const QList<QByteArray> lines = testing_support::readAll(dir.filePath("vorn.txt")).split('\n');
  QCOMPARE(lines.size(), 9);  // eight rows and the empty rest after the last line end
  // Eight values for eight columns, with a space before and after each number, hence two spaces
  // between neighbours and one at either end.
  QCOMPARE(lines[0], QByteArray(" 255  0  0  0  255  255  255  255 "));  // the diagonal is set
}

// Creates the application before the slots run, so the platform is already chosen when
// displayCheck changes the environment variables.
QTEST_MAIN(LogicTest)
#include "test_logic.moc"

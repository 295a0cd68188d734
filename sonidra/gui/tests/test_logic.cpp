// The window's decisions without widgets: dialog order per command and
// file type, the key check, message bytes, report texts, names and the
// progress arithmetic.
#include <QtTest>

#include "sonidra.h"
#include "sonidra/gui/shell_logic.h"

using namespace sonidra::gui;

// Tests the window's decision functions by table: a slot ending in _data fills rows with inputs
// and the expected result, and Qt Test then runs the slot of the same name without that ending
// once per row, where QFETCH reads the columns back by name. Slots without such a partner hold
// their values themselves. No state passes from one slot or row to the next, so the order of rows
// is free. The metatype declaration is what lets a Command be a column value.
Q_DECLARE_METATYPE(Command)

namespace {
// Turns steps into words so that a failed comparison prints a readable list. The enumerator's
// value is the index, so the words must stand in the order of the Step enumerators, and a new one
// needs its word at the same position.
QStringList names(const std::vector<Step>& steps) {
  static const char* const kNames[] = {"open",   "openMany", "format", "seed",   "output",
                                       "level",  "multibit", "string", "folder", "run"};
  QStringList list;
  for (Step s : steps) list << QString::fromLatin1(kNames[static_cast<int>(s)]);
  return list;
}
}  // namespace

class LogicTest : public QObject {
  Q_OBJECT
private slots:
  void dialogOrder_data();
  void dialogOrder();
  void stepNames();
  void parseKey_data();
  void parseKey();
  void castMessage_data();
  void castMessage();
  void decodeMessageRebuildsCharacters();
  void reportLines_data();
  void reportLines();
  void reportCaption_data();
  void reportCaption();
  void names_data();
  void names();
  void descriptorFormat();
  void progress();
  void help();
};

// Cast rows keep level at 1 and vary type and multibit; detect rows vary the level as well,
// because it decides which dialogs follow.
void LogicTest::dialogOrder_data() {
  QTest::addColumn<Command>("command");
  QTest::addColumn<QString>("type");
  QTest::addColumn<int>("level");
  QTest::addColumn<bool>("multibit");
  QTest::addColumn<QStringList>("order");
  const QStringList single{"open", "seed", "output", "multibit"};
  QTest::newRow("cast wav single") << Command::Cast << "wav" << 1 << false << single;
  // A multibit cast asks for its string as the last step, after the output file.
  QTest::newRow("cast wav multi") << Command::Cast << "wav" << 1 << true << (single + QStringList{"string"});
  // RAW and MPEG input add the format step right after the file is chosen, before the key.
  QTest::newRow("cast raw") << Command::Cast << "raw" << 1 << false
                            << QStringList{"open", "format", "seed", "output", "multibit"};
  QTest::newRow("cast mp3 multi") << Command::Cast << "mp3" << 1 << true
                                  << QStringList{"open", "format", "seed", "output", "multibit", "string"};
  // Detection never asks for a string, even with multibit on; the string is part of the result
  // there.
  QTest::newRow("detect wav thorough") << Command::Detect << "wav" << 1 << true
                                       << QStringList{"open", "seed", "level", "multibit"};
  QTest::newRow("detect raw store") << Command::Detect << "raw" << 2 << false
                                    << QStringList{"open", "format", "seed", "level", "multibit"};
  // Level 4 ends the order at the level step, although this row has multibit set.
  QTest::newRow("detect wav partial") << Command::Detect << "wav" << 4 << true
                                      << QStringList{"open", "seed", "level"};
  QTest::newRow("detect mp2 process") << Command::Detect << "mp2" << 3 << false
                                      << QStringList{"open", "format", "seed", "level", "multibit"};
  // A batch has no single type, so the column stays empty and no format step is expected.
  QTest::newRow("batch cast single") << Command::BatchCast << "" << 1 << false
                                     << QStringList{"openMany", "seed", "multibit", "folder"};
  // In a batch cast the folder comes last, after the string.
  QTest::newRow("batch cast multi") << Command::BatchCast << "" << 1 << true
                                    << QStringList{"openMany", "seed", "multibit", "string", "folder"};
  QTest::newRow("batch detect thorough") << Command::BatchDetect << "" << 1 << false
                                         << QStringList{"openMany", "seed", "level", "multibit"};
  // In a batch detection the folder comes before multibit, and just at levels 2 and 3; levels 1
  // and 4 ask for none.
  QTest::newRow("batch detect store") << Command::BatchDetect << "" << 2 << true
                                      << QStringList{"openMany", "seed", "level", "folder", "multibit"};
  QTest::newRow("batch detect process") << Command::BatchDetect << "" << 3 << false
                                        << QStringList{"openMany", "seed", "level", "folder", "multibit"};
  QTest::newRow("batch detect partial") << Command::BatchDetect << "" << 4 << true
                                        << QStringList{"openMany", "seed", "level"};
}

void LogicTest::dialogOrder() {
  QFETCH(Command, command);
  QFETCH(QString, type);
  QFETCH(int, level);
  QFETCH(bool, multibit);
  QFETCH(QStringList, order);
  Answers a;
  a.type = type.toStdString();
  a.level = level;
  a.multibit = multibit;
  // Both calls need their qualification: inside the class the plain names would find the test
  // slots names and dialogOrder instead of the free functions.
  QCOMPARE(::names(sonidra::gui::dialogOrder(command, a)), order);
}

// The names are compared exactly, with their mixed capitals, since the dialogs show them as window
// titles, such as "SEED CHOICE".
void LogicTest::stepNames() {
  QCOMPARE(stepName(Step::Format), std::string("Audio File Format"));
  QCOMPARE(stepName(Step::Seed), std::string("SEED CHOICE"));
  QCOMPARE(stepName(Step::Level), std::string("Detection Level"));
  QCOMPARE(stepName(Step::Multibit), std::string("Multibit enable/disable"));
  QCOMPARE(stepName(Step::String), std::string("STRING CHOICE"));
}

void LogicTest::parseKey_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<int>("key");  // 0: refused with -13
  QTest::newRow("default") << "1234" << 1234;
  QTest::newRow("one") << "1" << 1;
  QTest::newRow("largest") << "2147483647" << 2147483647;
  // Leading zeros don't switch to octal, which would give 34.
  QTest::newRow("leading zeros") << "0042" << 42;
  QTest::newRow("zero") << "0" << 0;
  QTest::newRow("empty") << "" << 0;
  // One above the largest signed 32-bit value is refused, not cut or wrapped; the next row would
  // turn into -1 if it wrapped.
  QTest::newRow("too large for a signed key") << "2147483648" << 0;
  QTest::newRow("unsigned wrap") << "4294967295" << 0;
  QTest::newRow("sign") << "-5" << 0;
  QTest::newRow("letters") << "12a" << 0;
}

void LogicTest::parseKey() {
  QFETCH(QString, edit);
  QFETCH(int, key);
  const auto parsed = sonidra::gui::parseKey(edit.toStdString());
  // A refused edit has no value and becomes 0 here. As 0 is no valid key, one integer column can
  // hold both outcomes.
  QCOMPARE(parsed.value_or(0), key);
}

// The result has eight bytes for any length of input: "abc" gains five spaces, and the ten
// characters of "watermarks" lose their last two.
void LogicTest::castMessage_data() {
  QTest::addColumn<QByteArray>("edit");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("three characters") << QByteArray("abc") << QByteArray("abc     ");
  QTest::newRow("eight") << QByteArray("Sonidra!") << QByteArray("Sonidra!");
  QTest::newRow("longer is cut") << QByteArray("watermarks") << QByteArray("watermar");
  QTest::newRow("empty") << QByteArray() << QByteArray("        ");
  // The explicit length keeps the zero byte and the b behind it, as the literal alone would end at
  // the zero. The zero comes out as a space.
  QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a b     ");
}

void LogicTest::castMessage() {
  QFETCH(QByteArray, edit);
  QFETCH(QByteArray, bytes);
  const auto m = sonidra::gui::castMessage(edit.toStdString());
  // The length is given because the bytes need not end in a zero.
  QCOMPARE(QByteArray(m.data(), 8), bytes);
}

void LogicTest::decodeMessageRebuildsCharacters() {
  unsigned char bits[64];
  const char* text = "abc     ";
  // Bits run from the highest to the lowest in each character: 'a' is 0x61, so bits[0] to bits[7]
  // are 0 1 1 0 0 0 0 1. The cast keeps characters above 127 from being sign extended by the
  // shift.
  for (int c = 0; c < 8; ++c)
    for (int b = 0; b < 8; ++b) bits[8 * c + b] = (static_cast<unsigned char>(text[c]) >> (7 - b)) & 1u;
  // The padding spaces stay in the decoded text.
  QCOMPARE(decodeMessage(bits), std::string(text));
}

// A result of 1 means found, 0 not found and a negative value an error. The test passes the string
// "abc     " in every row, so rows without a string line show that the function leaves it out
// itself.
void LogicTest::reportLines_data() {
  QTest::addColumn<int>("result");
  QTest::addColumn<int>("level");
  QTest::addColumn<bool>("multibit");
  QTest::addColumn<bool>("batch");
  QTest::addColumn<QString>("text");
  QTest::newRow("found") << 1 << 1 << false << false << "/a/x.wav is watermarked!\n";
  // Multibit is on here, but without a watermark there is no string to report.
  QTest::newRow("not found") << 0 << 1 << true << false << "/a/x.wav is not watermarked!\n";
  QTest::newRow("found with string") << 1 << 1 << true << false
                                     << "/a/x.wav is watermarked!\nString detected: abc     \n";
  QTest::newRow("level 3 string") << 1 << 3 << true << false
                                  << "/a/x.wav is watermarked!\nString detected: abc     \n";
  QTest::newRow("partial never decodes") << 1 << 4 << true << false << "/a/x.wav is watermarked!\n";
  QTest::newRow("error single") << -6 << 1 << true << false << "Error in detecting /a/x.wav\n";
  // The error line starts with a space in a batch and without one for a single file.
  QTest::newRow("error batch") << -6 << 1 << false << true << " Error in detecting /a/x.wav\n";
  QTest::newRow("batch found") << 1 << 2 << true << true
                               << "/a/x.wav is watermarked!\nString detected: abc     \n";
}

void LogicTest::reportLines() {
  QFETCH(int, result);
  QFETCH(int, level);
  QFETCH(bool, multibit);
  QFETCH(bool, batch);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(sonidra::gui::reportLines("/a/x.wav", result, level, multibit, "abc     ", batch)),
           text);
}

// Levels 2 and 3 share the plain "END" caption; levels 1 and 4 name the kind of detection.
void LogicTest::reportCaption_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<QString>("caption");
  QTest::newRow("thorough") << 1 << "THOROUGH DETECTION";
  QTest::newRow("store") << 2 << "END";
  QTest::newRow("process") << 3 << "END";
  QTest::newRow("partial") << 4 << "PARTIAL DETECTION";
}

void LogicTest::reportCaption() {
  QFETCH(int, level);
  QFETCH(QString, caption);
  QCOMPARE(QString::fromStdString(sonidra::gui::reportCaption(level)), caption);
}

void LogicTest::names_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("out");
  QTest::newRow("marked mp3") << "marked" << "/m/song.mp3" << "/m/song_marked.mp3";
  // The suffix goes in before the last dot, so "a.b.mp2" keeps its first one.
  QTest::newRow("marked two dots") << "marked" << "/m/a.b.mp2" << "/m/a.b_marked.mp2";
  // A dot in the folder part doesn't count as an extension, so the suffix is appended to the end.
  QTest::newRow("marked no dot") << "marked" << "/m.d/song" << "/m.d/song_marked";
  QTest::newRow("results base") << "results" << "take1.wav" << "/out/take1";
  // Nothing is left of the name, and the result is the folder with its separator.
  QTest::newRow("results short") << "results" << ".wav" << "/out/";
}

void LogicTest::names() {
  QFETCH(QString, kind);
  QFETCH(QString, in);
  QFETCH(QString, out);
  const std::string result =
      kind == "marked" ? markedName(in.toStdString()) : batchResultsBase("/out", in.toStdString());
  QCOMPARE(QString::fromStdString(result), out);
}

void LogicTest::descriptorFormat() {
  // The default format is 16-bit signed mono without byte swap. The second one sets all four
  // flags, so every field has to change.
  const DescriptorFormat d = sonidra::gui::descriptorFormat(RawFormat{});
  QCOMPARE(d.sampleSize, 2);
  QCOMPARE(d.encoding, int(SONIDRA_ENC_SIGNED));
  QCOMPARE(d.channels, 1);
  QCOMPARE(int(d.byteSwap), 0);
  const DescriptorFormat e = sonidra::gui::descriptorFormat(RawFormat{true, true, true, true});
  QCOMPARE(e.sampleSize, 1);
  QCOMPARE(e.encoding, int(SONIDRA_ENC_UNSIGNED));
  QCOMPARE(e.channels, 2);
  QCOMPARE(int(e.byteSwap), 1);
}

void LogicTest::progress() {
  // With range 40 and step size 10 the first step leads to 10; the 0 passed along with a step has
  // no effect.
  ProgressModel m;
  m.apply(SONIDRA_PROGRESS_RANGE, 40);
  m.apply(SONIDRA_PROGRESS_STEPSIZE, 10);
  m.apply(SONIDRA_PROGRESS_STEP, 0);
  QCOMPARE(m.position(), 10);
  // Four more steps would reach 50, so the last of them has to stop at 40.
  m.apply(SONIDRA_PROGRESS_STEP, 0);
  m.apply(SONIDRA_PROGRESS_STEP, 0);
  m.apply(SONIDRA_PROGRESS_STEP, 0);
  m.apply(SONIDRA_PROGRESS_STEP, 0);
  QCOMPARE(m.position(), 40);  // never past the end
  // A position message sets an absolute value and may move the bar backwards.
  m.apply(SONIDRA_PROGRESS_POSITION, 5);
  QCOMPARE(m.position(), 5);
  // An unknown message code leaves the position alone.
  m.apply(99, 7);
  QCOMPARE(m.position(), 5);
  // A new range also puts the position back to 0, ready for the next run.
  m.apply(SONIDRA_PROGRESS_RANGE, 8);
  QCOMPARE(m.maximum(), 8);
  QCOMPARE(m.position(), 0);
}

// The help contents must hold an anchor for each topic and the very text that context help shows,
// so that both ways to the help say the same.
void LogicTest::help() {
  const QString contents = QString::fromStdString(helpContents());
  for (HelpTopic t : {HelpTopic::Key, HelpTopic::Level}) {
    QVERIFY(contents.contains(QString::fromStdString("name=\"" + helpAnchor(t) + "\"")));
    QVERIFY(contents.contains(QString::fromStdString(contextHelp(t))));
  }
}

QTEST_MAIN(LogicTest)
#include "test_logic.moc"

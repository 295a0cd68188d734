/*
 * Runs the command line in-process through runCli and checks the exit status, both output streams
 * and the files left on disk. A test builds an argument list, hands it to cli() and compares the
 * captured Result. The fixture first writes a numbered clip into a scratch folder; a cast then
 * puts marked frames into its out subfolder, and later detect calls in the same test read them
 * back, so the order of calls inside a test matters. Two tests stand outside the fixture: one
 * generates its own clip with the sample command, the other calls the name-resolving functions
 * directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cinetra/app/cli.h"
#include "cinetra/app/run_settings.h"
#include "cmdline/exit_status.h"
#include "fixtures.h"

namespace cinetra::app {
namespace {

using cinetra::testing::Frame;
namespace fs = std::filesystem;

// These must agree with the text in raw_: the 176 columns are --width and the 144 rows are
// --height, so one luminance frame holds 176 * 144 = 25344 bytes.
constexpr int32_t kRows = 144, kCols = 176;
constexpr int kOk = cmdline::code(cmdline::ExitStatus::Ok);
constexpr int kNotFound = cmdline::code(cmdline::ExitStatus::NotFound);
constexpr int kUsage = cmdline::code(cmdline::ExitStatus::Usage);
constexpr int kFailed = cmdline::code(cmdline::ExitStatus::Failed);
constexpr int kInterrupted = cmdline::code(cmdline::ExitStatus::Interrupted);

// What one run left behind. The texts are copies taken from the string streams, so they outlive
// the call.
struct Result {
  int exit;
  std::string out, err;
};

// The flag is handed on as a pointer, so a caller that gives one must keep it alive for the whole
// run. Left out, it is null and the run has no stop flag to look at.
Result cli(const std::vector<std::string>& args, const std::atomic<bool>* stop = nullptr) {
  std::ostringstream out, err;
  const int exit = runCli(args, out, err, false, stop);
  return {exit, out.str(), err.str()};
}

// Joins argument lists. The left side is taken by value, so a temporary can be extended and
// returned, and calls chain. Both operands must be real vectors because a bare brace list cannot
// stand beside +, which is why the tests spell out std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 20-frame 4:2:0 sequence clip0..clip19 in a fresh folder.
class CliTest : public ::testing::Test {
protected:
  // The test framework builds a new fixture object for each test, so no test sees files of
  // another. The out folder has to exist before a cast: writing into a missing folder ends with
  // error 6574, as the error table below expects.
  void SetUp() override {
    frames_ = cinetra::testing::movingFrames(kRows, kCols, 20, 1, 2, 21);
    cinetra::testing::writeSequence(dir_.file("clip"), frames_, kRows, kCols, 1);
    fs::create_directories(fs::path(dir_.path()) / "out");
  }
  // Names one frame but stands for the whole sequence: the extension and the number are dropped,
  // leaving the base clip, and a run starts at frame 0 rather than 5.
  std::string in() const { return dir_.file("clip5.Y"); }
  // There is no number to drop here, so the whole stem is the base, and frame 7 is written as
  // out/marked7.Y.
  std::string out() const { return dir_.file("out/marked.Y"); }
  // Raw frames have no header that could tell their size or chroma layout, so a run has to be
  // told. Mode 1 must match the last argument of writeSequence in SetUp.
  const std::vector<std::string> raw_ = {"--width", "176", "--height", "144", "--uv-mode", "1"};
  wmtest::ScratchDir dir_;
  // The luminance as written to the .Y files, kept in memory so that files can be compared with it
  // after a run.
  std::vector<Frame> frames_;
};

// Casts once, then detects with the right key, with wrong keys and on the unmarked input, which
// shows that a find depends on both the key and the mark. Detection is given the marked files and
// the key, not the original clip.
TEST_F(CliTest, CastThenDetectEveryFrameWithTheKeyOnly) {
  Result r = cli(std::vector<std::string>{"cast", "--key", "987654", "--level", "2"} + raw_ + std::vector<std::string>{in(), out()});
  // The rest of the test reads the marked files, so a failed cast ends it here instead of causing
  // a string of follow-on failures.
  ASSERT_EQ(r.exit, kOk) << r.err;
  EXPECT_EQ(r.out, "Casting process was successful\n");
  for (int n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    const std::string b = dir_.file("out/marked") + std::to_string(n);
    ASSERT_TRUE(fs::exists(b + ".Y"));
    // Chroma passes through unchanged; luminance carries the mark.
    EXPECT_EQ(cinetra::testing::readFile(b + ".U"), cinetra::testing::readFile(dir_.file("clip") + std::to_string(n) + ".U"));
    EXPECT_EQ(cinetra::testing::readFile(b + ".V"), cinetra::testing::readFile(dir_.file("clip") + std::to_string(n) + ".V"));
    // A cast that merely copied its input would pass the two chroma checks above; this comparison
    // catches it.
    EXPECT_NE(cinetra::testing::readFile(b + ".Y"), frames_[size_t(n)]);
  }
  EXPECT_FALSE(fs::exists(dir_.file("out/marked20.Y")));

  r = cli(std::vector<std::string>{"detect", "--key", "987654", "--json"} + raw_ + std::vector<std::string>{out()});
  EXPECT_EQ(r.exit, kOk) << r.err;
  EXPECT_NE(r.out.find("\"code\":0,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames_detected\":20,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames\":20,"), std::string::npos) << r.out;
  // A chunk takes 12 frames, so 20 frames make two: 0..11 and a shorter one, 12..19. The frames of
  // the short chunk are detected too, or the count above would not reach 20.
  EXPECT_NE(r.out.find("\"gops_searched\":2,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one JSON object, one line

  // A bare base name without an extension must lead to the same sequence as out/marked.Y. In the
  // check below, rfind with start 0 can match only at the very beginning, so a result of 0 means
  // "starts with", and the probability that follows is left open.
  r = cli(std::vector<std::string>{"detect", "--key", "987654"} + raw_ + std::vector<std::string>{dir_.file("out/marked")});
  EXPECT_EQ(r.exit, kOk);
  // The mark test's message, then the calibrated decision's line.
  EXPECT_EQ(r.out.rfind("Watermark has been found in 20 of 20 frames \n       (certainty   99.999900%)\n"
                        "Calibrated decision: found (false-alarm probability ",
                        0),
            0u)
      << r.out;

  // 987655 differs from the casting key by just one, so a neighbouring key must not pass as a near
  // match.
  for (const char* key : {"987655", "1"}) {
    r = cli(std::vector<std::string>{"detect", "--key", key} + raw_ + std::vector<std::string>{out()});
    EXPECT_EQ(r.exit, kNotFound) << key;
    // Both chunks are searched before giving up. The summary shows the last index 19, the first
    // index 0 and the inclusive count 20.
    EXPECT_EQ(r.out.rfind("2 GOPs searched \n Total Frames = 19 - 0 = 20 \n \n Watermark has NOT been detected\n"
                          "Calibrated decision: not found (false-alarm probability ",
                          0),
              0u)
        << r.out;
  }
  // The right key on the unmarked clip: the key alone must not produce a find.
  r = cli(std::vector<std::string>{"detect", "--key", "987654"} + raw_ + std::vector<std::string>{in()});
  EXPECT_EQ(r.exit, kNotFound);
}

TEST_F(CliTest, ReportAndVerification) {
  // Both ends of the range are included, so 2..17 gives 17 - 2 + 1 = 16 frames. With --verify, the
  // result of a detection on the new files follows the casting message on stdout.
  Result r = cli(std::vector<std::string>{"cast", "--key", "555", "--from", "2", "--to", "17", "--verify", "--report"} +
                 raw_ + std::vector<std::string>{in(), out()});
  ASSERT_EQ(r.exit, kOk) << r.err;
  EXPECT_EQ(r.out,
            "Casting process was successful\n"
            "Watermark has been found in 16 of 16 frames \n       (certainty   99.999900%)\n");
  // Output files keep the frame numbers of the input instead of starting again at 0, so marked1
  // must be absent and marked2 is the first one.
  EXPECT_FALSE(fs::exists(dir_.file("out/marked1.Y")));
  EXPECT_TRUE(fs::exists(dir_.file("out/marked2.Y")));
  EXPECT_TRUE(fs::exists(dir_.file("out/marked17.Y")));
  // The report is named after the output base plus .rpt, without a frame number.
  const auto bytes = cinetra::testing::readFile(dir_.file("out/marked.rpt"));
  const std::string report(bytes.begin(), bytes.end());
  // The header is compared up to the column titles, while the rows below them are left open. The
  // limit 0.00000100 applies when no certainty is given; with --certainty 1 the later report shows
  // 0.00010000.
  EXPECT_EQ(report.rfind("Cinetra ver 1, Detection Report\nProcessed file(s) : " + dir_.file("out/marked") +
                             "\nFrames From 2 To 17 (Total=16)\n"
                             "Watermark detected in  : 16 frames (Detection ratio 100.0%)\n"
                             "Maximum False Alarm Probability = 0.00000100\n"
                             "Frame No   Log10(FalseAlarm)  Index\n",
                         0),
            0u)
      << report;

  // Detection report of the input (raw base name + ".rpt"), with Low certainty.
  r = cli(std::vector<std::string>{"detect", "--key", "555", "--certainty", "1", "--report", "--json"} + raw_ +
          std::vector<std::string>{dir_.file("clip")});
  // The clip carries no mark, so nothing is found, yet the report is still written and the JSON
  // object names its path.
  EXPECT_EQ(r.exit, kNotFound);
  EXPECT_NE(r.out.find("\"report\":\"" + dir_.file("clip.rpt") + "\""), std::string::npos) << r.out;
  const auto input = cinetra::testing::readFile(dir_.file("clip.rpt"));
  EXPECT_NE(std::string(input.begin(), input.end()).find("Maximum False Alarm Probability = 0.00010000\n"),
            std::string::npos);

  // Stop on finding: the first chunk with a detection ends the search; no report.
  fs::remove(dir_.file("out/marked.rpt"));
  // The cast's own report was removed just before, so a report present afterwards could come only
  // from this run. The marked files begin at frame 2, which is what --first states.
  r = cli(std::vector<std::string>{"detect", "--key", "555", "--stop-on-finding", "--report", "--from", "2", "--to",
                                   "17", "--first", "2"} +
          raw_ + std::vector<std::string>{out()});
  // The status follows the mark test: it stays Ok even though the calibrated decision is
  // undecided.
  EXPECT_EQ(r.exit, kOk) << r.err;
  // One chunk is too little for the calibrated decision, which says so on stderr.
  EXPECT_EQ(r.out, "Watermarked frame found in GOP 1\nCalibrated decision: too short to decide (false-alarm probability 1)\n");
  // The error stream is compared in full, so the order counts too: the note on the ignored option
  // comes before the warning about the result.
  EXPECT_EQ(r.err,
            "cinetra: --report has no effect with --stop-on-finding\n"
            "warning: the mark test says found, but the calibrated decision is \"too short to decide\" "
            "(false-alarm probability 1)\n");
  EXPECT_FALSE(fs::exists(dir_.file("out/marked.rpt")));

  // Exhaustive search with Max Performance on marked frames: accepted at once.
  r = cli(std::vector<std::string>{"detect", "--key", "555", "--exhaustive", "--max-performance", "--json",
                                   "--first", "2", "--last", "17"} +
          raw_ + std::vector<std::string>{out()});
  EXPECT_EQ(r.exit, kOk) << r.err;
  // Sixteen frames again make two chunks, 12 + 4. This time --first and --last alone set the range
  // 2..17, without --from and --to.
  EXPECT_NE(r.out.find("\"gops_searched\":2,\"frames_detected\":16,"), std::string::npos) << r.out;
}

// 24 frames fill two chunks of 12 exactly, the boundary case beside the fixture's 20 frames with
// their short last chunk.
TEST_F(CliTest, WholeSequenceOfTwoFullChunksAndTheDefaultKey) {
  const auto frames = cinetra::testing::movingFrames(kRows, kCols, 24, -1, 1, 5);
  cinetra::testing::writeSequence(dir_.file("full"), frames, kRows, kCols, 0);
  // raw_ does not fit here: it asks for mode 1, while this sequence is written with mode 0.
  Result r = cli(std::vector<std::string>{"cast", "--default-key", "--width", "176", "--height", "144", "--uv-mode",
                                          "0", dir_.file("full"), dir_.file("out/full.Y")});
  ASSERT_EQ(r.exit, kOk) << r.err;
  EXPECT_TRUE(fs::exists(dir_.file("out/full23.Y")));
  // Mode 0 means luminance alone, so the cast must not create chroma files.
  EXPECT_FALSE(fs::exists(dir_.file("out/full0.U")));
  // Casting with --default-key must be the same as passing the number from defaultKey(); otherwise
  // this detection would search with a different key.
  r = cli({"detect", "--key", std::to_string(defaultKey()), "--width", "176", "--height", "144", "--uv-mode", "0",
           "--json", dir_.file("out/full")});
  EXPECT_EQ(r.exit, kOk) << r.err;
  EXPECT_NE(r.out.find("\"frames_detected\":24,\"frames\":24,"), std::string::npos) << r.out;
}

TEST_F(CliTest, ValidationAndRunErrors) {
  // A black anchor frame, a short frame, a missing U file in other copies.
  std::vector<Frame> black = frames_;
  // Frame 12 opens the second chunk, so the frames 0..11 before it are still good when the run
  // reaches it.
  black[12].assign(black[12].size(), 0);
  cinetra::testing::writeSequence(dir_.file("dark"), black, kRows, kCols, 1);
  cinetra::testing::writeSequence(dir_.file("short"), frames_, kRows, kCols, 1);
  // Overwrites one good file with a copy 10 bytes shorter, 25334 instead of 25344. Frame 14 also
  // lies in the second chunk.
  cinetra::testing::writeFile(dir_.file("short14.Y"), frames_[14].data(), frames_[14].size() - 10);
  cinetra::testing::writeSequence(dir_.file("nou"), frames_, kRows, kCols, 1);
  // A cast passes chroma through, so it needs this file even though the mark goes into the
  // luminance.
  fs::remove(dir_.file("nou3.U"));

  const std::string o = out();
  struct Case {
    const char* what;
    // Size and chroma options are left out unless the case is about them; the loop below adds
    // those that are absent.
    std::vector<std::string> args;
    // Malformed command lines give kUsage and errors of the run give kFailed, but the message does
    // not tell which: --from x is kUsage although its text carries 6503, while --key 12x is
    // kFailed with 6506.
    int exit;
    std::string err;  // first line on the error stream
  };
  // 7.Y is nothing but a frame number, so no base name remains. clip5.Y and clip.Y both come down
  // to clip, so the output would fall on the input. --to 20 is one past the last index, 19. Width
  // 177 asks for 177 * 144 = 25488 bytes from files of 25344. 4294967296 is 2^32, one more than 32
  // unsigned bits can hold. --last is taken at its word, so --last 25 gets past the range check
  // and a detection fails on loading instead.
  const std::vector<Case> cases = {
      {"no base name", {"cast", "--key", "5", dir_.file("7.Y"), o}, kFailed, "Error 6501: File name Error"},
      {"output over input", {"cast", "--key", "5", in(), dir_.file("clip.Y")}, kFailed, "Error 6501: File name Error"},
      {"from > to", {"detect", "--key", "5", "--from", "5", "--to", "3", in()}, kFailed,
       "Error 6503: Number of Frames has not correctly defined"},
      {"to past the last file", {"detect", "--key", "5", "--to", "20", in()}, kFailed,
       "Error 6503: Number of Frames has not correctly defined"},
      {"no frames at all", {"detect", "--key", "5", dir_.file("nothing")}, kFailed,
       "Error 6503: Number of Frames has not correctly defined"},
      {"from not a number", {"detect", "--key", "5", "--from", "x", in()}, kUsage,
       "Error 6503: Number of Frames has not correctly defined"},
      {"16 pixels wide", {"detect", "--key", "5", "--width", "16", in()}, kFailed, "Error 6504: Image size Error"},
      {"width past the files' rows", {"detect", "--key", "5", "--width", "177", in()}, kFailed,
       "Error 6575: Error loading file"},
      {"key 0", {"detect", "--key", "0", in()}, kFailed, "Error 6506: Key has not defined or it is out of range"},
      {"key text", {"detect", "--key", "12x", in()}, kFailed,
       "Error 6506: Key has not defined or it is out of range"},
      {"key too large", {"detect", "--key", "4294967296", in()}, kFailed,
       "Error 6506: Key has not defined or it is out of range"},
      {"uv mode 7", {"detect", "--key", "5", "--uv-mode", "7", in()}, kFailed,
       "Error 6577: Chroma-format parameter is not correct"},
      {"files end early (detect)", {"detect", "--key", "5", "--last", "25", in()}, kFailed,
       "Error 6575: Error loading file"},
      {"range claimed far past the files", {"detect", "--key", "5", "--last", "2000000000", in()}, kFailed,
       "Error 6575: Error loading file"},
      {"files end early (cast)", {"cast", "--key", "5", "--last", "25", in(), o}, kFailed,
       "Error -300: Error (undetermined)"},
      {"short frame (cast)", {"cast", "--key", "5", dir_.file("short"), o}, kFailed,
       "Error -300: Error (undetermined)"},
      {"short frame (detect)", {"detect", "--key", "5", dir_.file("short")}, kFailed,
       "Error 6575: Error loading file"},
      {"missing U file", {"cast", "--key", "5", dir_.file("nou"), o}, kFailed, "Error -300: Error (undetermined)"},
      {"black anchor (cast)", {"cast", "--key", "5", dir_.file("dark"), o}, kFailed,
       "Error 6571: Watermark casting failure"},
      {"black anchor (detect)", {"detect", "--key", "5", dir_.file("dark")}, kFailed,
       "Error 6580: Watermark Detection failure"},
      {"over 32000 (cast)", {"cast", "--key", "5", "--width", "32002", "--uv-mode", "0", in(), o}, kFailed,
       "Error -21: Error (undetermined)"},
      {"over 32000 (detect)", {"detect", "--key", "5", "--height", "32002", "--uv-mode", "0", in()}, kFailed,
       "Error 6575: Error loading file"},
      {"huge size, small files (cast)", {"cast", "--key", "5", "--width", "30000", "--height", "30000", "--uv-mode",
                                         "0", in(), o}, kFailed, "Error -300: Error (undetermined)"},
      {"huge size, small files (detect)", {"detect", "--key", "5", "--width", "30000", "--height", "30000",
                                           "--uv-mode", "0", in()}, kFailed, "Error 6575: Error loading file"},
      {"output folder missing", {"cast", "--key", "5", in(), dir_.file("nowhere/m.Y")}, kFailed,
       "Error 6574: Error saving file"},
      {"AVI output in a missing folder", {"cast", "--key", "5", in(), dir_.file("nowhere/m.avi")}, kFailed,
       "Error 1: Error (undetermined)"},
      {"unknown output type", {"cast", "--key", "5", in(), dir_.file("out/m.txt")}, kFailed,
       "Cinetmessage: Current Casting Process is not available"},
      {"MPEG input that is not there", {"detect", "--key", "5", dir_.file("clip.mpg")}, kFailed,
       "Error -600: Error reading MPEG header"},
      {"unknown option", {"detect", "--key", "5", "--fast", in()}, kUsage, "cinetra: unknown option --fast"},
      {"cast option on detect", {"detect", "--key", "5", "--level", "2", in()}, kUsage,
       "cinetra: unknown option --level"},
      {"level 5", {"cast", "--key", "5", "--level", "5", in(), o}, kUsage, "cinetra: --level takes 0..4"},
      {"certainty 4", {"detect", "--key", "5", "--certainty", "4", in()}, kUsage,
       "cinetra: --certainty takes 1..3"},
      {"no output", {"cast", "--key", "5", in()}, kUsage, "cinetra: cast needs IN and OUT"},
      {"no key", {"detect", in()}, kUsage, "cinetra: give either --key K or --default-key"},
      {"two keys", {"detect", "--key", "5", "--default-key", in()}, kUsage,
       "cinetra: give either --key K or --default-key"},
      {"missing value", {"detect", in(), "--key"}, kUsage, "cinetra: option --key needs a value"},
      {"no command", {}, kUsage, "cinetra: missing command"},
      {"bad command", {"embed"}, kUsage, "cinetra: unknown command 'embed'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> args = k.args;
    // Raw options where the case does not set its own.
    auto has = [&args](const char* opt) { return std::find(args.begin(), args.end(), opt) != args.end(); };
    // The emptiness test must come first, since the case without a command has no args[0]. That
    // case and the unknown command run with their arguments unchanged.
    if (!args.empty() && (args[0] == "cast" || args[0] == "detect")) {
      // Gathered apart, then inserted right after the command word. Appending them would spoil the
      // missing-value case, where --key has to stay the last argument instead of being followed by
      // --width.
      std::vector<std::string> extra;
      if (!has("--width")) extra.insert(extra.end(), {"--width", "176"});
      if (!has("--height")) extra.insert(extra.end(), {"--height", "144"});
      if (!has("--uv-mode")) extra.insert(extra.end(), {"--uv-mode", "1"});
      args.insert(args.begin() + 1, extra.begin(), extra.end());
    }
    const Result r = cli(args);
    EXPECT_EQ(r.exit, k.exit);
    // If the text has no newline, find returns npos and substr yields all of it, so one-line and
    // longer error texts are both handled.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), k.err);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The first chunk of a cast that failed later stays written; inputs stay intact.
  EXPECT_TRUE(fs::exists(dir_.file("out/marked0.Y")));
  // The output-over-input case aimed a cast at this very sequence, so an unchanged frame shows
  // that it was refused before writing.
  EXPECT_EQ(cinetra::testing::readFile(dir_.file("clip3.Y")), frames_[3]);

  // Errors as JSON carry the code.
  const Result r = cli(std::vector<std::string>{"detect", "--key", "0", "--json"} + raw_ + std::vector<std::string>{in()});
  // With --json a failure is a complete object on stdout, with zero counts and found false. The
  // message lacks the "Error 6506: " prefix of the plain form.
  EXPECT_EQ(r.out,
            "{\"code\":6506,\"message\":\"Key has not defined or it is out of range\",\"gops_searched\":0,"
            "\"frames_detected\":0,\"frames\":0,\"found\":false,\"error\":6506}\n");
}

TEST_F(CliTest, StopRequestEndsTheRunLeavingWhatWasWritten) {
  // Set before the run begins, so the outcome does not depend on timing: the cast has to end
  // before its first frame is written.
  std::atomic<bool> stop{true};
  Result r = cli(std::vector<std::string>{"cast", "--key", "5"} + raw_ + std::vector<std::string>{in(), out()}, &stop);
  EXPECT_EQ(r.exit, kInterrupted);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(fs::exists(dir_.file("out/marked0.Y")));
  // The flag is still set, as a run gets it as a pointer to const, so it stops the detection too,
  // and no report may appear.
  r = cli(std::vector<std::string>{"detect", "--key", "5", "--report"} + raw_ + std::vector<std::string>{in()}, &stop);
  EXPECT_EQ(r.exit, kInterrupted);
  EXPECT_FALSE(fs::exists(dir_.file("clip.rpt")));
}

// Takes its input from the sample command instead of the fixture, so generating, casting and
// detecting are tried as one chain.
TEST(CliSample, WritesAGeneratedClipThatCastsAndDetects) {
  wmtest::ScratchDir dir;
  Result r = cli({"sample", "--width", "64", "--height", "48", "--frames", "14", "--uv-mode", "2", dir.file("s.Y")});
  ASSERT_EQ(r.exit, kOk) << r.err;
  EXPECT_EQ(r.out, "Wrote 14 frames 64x48 (UV subsampling mode 2) as " + dir.file("s") + "0.Y .. " + dir.file("s") +
                       "13.Y\n");
  // One byte per sample gives 64 * 48 = 3072 for luminance. Mode 2 halves the columns of chroma
  // but not its rows: 32 * 48 = 1536.
  EXPECT_EQ(fs::file_size(dir.file("s13.Y")), 64u * 48u);
  EXPECT_EQ(fs::file_size(dir.file("s13.U")), 32u * 48u);
  r = cli({"cast", "--key", "77", "--width", "64", "--height", "48", "--uv-mode", "2", dir.file("s"), dir.file("m.Y")});
  ASSERT_EQ(r.exit, kOk) << r.err;
  r = cli({"detect", "--key", "77", "--width", "64", "--height", "48", "--uv-mode", "2", dir.file("m")});
  EXPECT_EQ(r.exit, kOk) << r.out;
  // In order: no output name, zero frames, too wide, a seed that is no number, two outputs, an
  // unknown option. x.Y is a relative name, so an accepted case would write into the working
  // directory.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"sample"}, {"sample", "--frames", "0", "x.Y"}, {"sample", "--width", "5000", "x.Y"},
           {"sample", "--seed", "x", "x.Y"}, {"sample", "a.Y", "b.Y"}, {"sample", "--size", "3", "x.Y"}}) {
    EXPECT_EQ(cli(bad).exit, kUsage);
  }
  // Odd sizes are sample material too: chroma files hold rows/2 x cols/2.
  EXPECT_EQ(cli({"sample", "--width", "63", "--height", "33", "--frames", "1", dir.file("odd.Y")}).exit, kOk);
  // Halves are rounded down: 63 / 2 = 31 and 33 / 2 = 16, so 496 bytes. No mode is given here, so
  // it is the default that halves both directions.
  EXPECT_EQ(fs::file_size(dir.file("odd0.U")), 31u * 16u);
  // These command lines are well formed but their output cannot be made, hence kFailed and not
  // kUsage.
  EXPECT_EQ(cli({"sample", dir.file("x.avi")}).exit, kFailed);
  EXPECT_EQ(cli({"sample", "--frames", "1", dir.file("missing/x.Y")}).exit, kFailed);
  EXPECT_EQ(cli({"--help"}).exit, kOk);
}

TEST(CliNames, InputAndOutputResolution) {
  struct Case {
    std::string name;
    // -1 stands for a name that fits none of the known formats.
    int32_t type;
    std::string path;
  };
  // For frame files the path is the base to which a number is added. clip07 keeps its zero in the
  // base, because d/clip0 plus 7 gives the name back. The dot in a.b belongs to the folder and
  // does not start an extension. 7.Y has a known type but an empty base, so callers must check
  // both fields. MPEG and AVI names stay whole.
  const Case inputs[] = {
      {"d/clip7.Y", kTypeYuv, "d/clip"}, {"d/clip07.y", kTypeYuv, "d/clip0"}, {"d/clip", kTypeYuv, "d/clip"},
      {"a.b/clip3.raw", kTypeYuv, "a.b/clip"}, {"d/7.Y", kTypeYuv, ""}, {"d/news.mpg", kTypeMpeg, "d/news.mpg"},
      {"x.avi", kTypeAvi, "x.avi"}, {"x.txt", -1, "x.txt"}, {"d/", -1, ""},
  };
  for (const Case& k : inputs) {
    const ResolvedName r = resolveInput(k.name);
    EXPECT_EQ(r.type, k.type) << k.name;
    EXPECT_EQ(r.path, k.path) << k.name;
  }
  // A name without an extension counts as raw frames, and .y works like .Y. Container names keep
  // their extension, as they name one file.
  const Case outputs[] = {
      {"o/marked.Y", kTypeYuv, "o/marked"}, {"o/marked.y", kTypeYuv, "o/marked"}, {"o/marked", kTypeYuv, "o/marked"},
      {"o.d/m.Y", kTypeYuv, "o.d/m"}, {"m.mpg", kTypeMpeg, "m.mpg"}, {"m.avi", kTypeAvi, "m.avi"},
  };
  for (const Case& k : outputs) {
    const ResolvedName r = resolveOutput(k.name);
    EXPECT_EQ(r.type, k.type) << k.name;
    EXPECT_EQ(r.path, k.path) << k.name;
  }
}

}  // namespace
}  // namespace cinetra::app

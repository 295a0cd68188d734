// The program as scripts see it: exit statuses, one line on stderr for a
// failure, --json objects, --help, --version and --quiet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/exit_status.h"
#include "testing/files.h"
#include "testing/run_program.h"

namespace {

using cmdline::ExitStatus;

// Kept as text because it goes straight into argument lists. The set-up casts with it, so
// detections that expect a find must use the same one.
constexpr const char* kKey = "246813579";

int exitOf(ExitStatus s) { return cmdline::code(s); }

// Lines of a text (a last line without "\n" counts too).
size_t lineCount(const std::string& text) {
  // Counts the newlines, then adds one for an unfinished last line: "a\nb" gives 1 + 1 = 2 and
  // "a\n" gives 1. The emptiness test guards back(), which must not be called on an empty string.
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

// One 12-frame clip and its marked copy serve all tests of the suite, which saves starting the
// program twice more per test. Tests must leave clip and marked as they are and write under other
// names, as the JSON test does with again.Y and s.Y.
class ProgramConvention : public ::testing::Test {
protected:
  // Runs once, before the first test. The cast reads what sample wrote, so the order is fixed, and
  // an ASSERT that fails leaves this function before the cast is tried on missing files.
  static void SetUpTestSuite() {
    scratch_ = new wmtest::ScratchDir("cinetra_convention");
    const std::string dir = scratch_->path();
    auto r = wmtest::runProgram({CINETRA_PROGRAM, "sample", "--width", "64", "--height", "48", "--frames", "12", "-q",
                                 dir + "/clip.Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = wmtest::runProgram({CINETRA_PROGRAM, "cast", "--key", kKey, "--width", "64", "--height", "48", "-q",
                            dir + "/clip.Y", dir + "/marked.Y"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    // The folder object is deleted here rather than at program exit, and the null keeps a stale
    // pointer from lingering.
    delete scratch_;
    scratch_ = nullptr;
  }
  static std::string file(const std::string& name) { return scratch_->file(name); }
  // A static pointer rather than an object, so the folder is created when the suite starts and not
  // during static initialisation.
  static wmtest::ScratchDir* scratch_;
};

wmtest::ScratchDir* ProgramConvention::scratch_ = nullptr;

TEST_F(ProgramConvention, ExitStatusesAndStreams) {
  // Stops before the probability, so it is compared as a prefix only.
  const char* const kTooShortWarning =
      "warning: the mark test says found, but the calibrated decision is \"too short to decide\"";
  const std::vector<std::string> raw = {"--width", "64", "--height", "48"};
  // Builds a detect command for the 64x48 clip, with the extra options ahead of the input name.
  // Cases that need another layout, such as --key as the last word, write out their arguments
  // themselves.
  auto detect = [&](const std::string& key, const std::string& in, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {CINETRA_PROGRAM, "detect", "--key", key};
    argv.insert(argv.end(), raw.begin(), raw.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(in);
    return argv;
  };
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    ExitStatus exit;
    bool outEmpty;        // nothing on stdout
    size_t errLines;      // lines on stderr
    std::string errStart; // how stderr starts
  };
  // Engine codes such as -600 and 6506 do not fit the status scheme, so both end as Failed and the
  // number appears in the text. Quiet empties stdout but not stderr: "quiet found" still expects
  // its one warning line. Help and version go to stdout and count as success.
  const std::vector<Case> cases = {
      {"help", {CINETRA_PROGRAM, "--help"}, ExitStatus::Ok, false, 0, ""},
      {"help of a subcommand", {CINETRA_PROGRAM, "detect", "--help"}, ExitStatus::Ok, false, 0, ""},
      {"version", {CINETRA_PROGRAM, "--version"}, ExitStatus::Ok, false, 0, ""},
      {"unknown option", detect(kKey, file("marked.Y"), {"--fast"}), ExitStatus::Usage, true, 1,
       "cinetra: unknown option --fast"},
      {"missing value", {CINETRA_PROGRAM, "detect", file("marked.Y"), "--key"}, ExitStatus::Usage, true, 1,
       "cinetra: option --key needs a value"},
      {"malformed number", detect(kKey, file("marked.Y"), {"--certainty", "two"}), ExitStatus::Usage, true, 1,
       "cinetra: --certainty takes 1..3"},
      {"unknown command", {CINETRA_PROGRAM, "embed"}, ExitStatus::Usage, true, 1, "cinetra: unknown command"},
      {"unreadable input", {CINETRA_PROGRAM, "detect", "--key", kKey, file("missing.mpg")}, ExitStatus::Failed, true,
       1, "Error -600: "},
      {"engine error code", detect("0", file("marked.Y")), ExitStatus::Failed, true, 1, "Error 6506: "},
      // A single chunk of 12 frames is too short for the calibrated decision,
      // which says so on stderr beside the unchanged status.
      {"found", detect(kKey, file("marked.Y")), ExitStatus::Ok, false, 1, kTooShortWarning},
      {"not found", detect("135792468", file("marked.Y")), ExitStatus::NotFound, false, 0, ""},
      {"quiet found", detect(kKey, file("marked.Y"), {"-q"}), ExitStatus::Ok, true, 1, kTooShortWarning},
      {"quiet not found", detect("135792468", file("clip.Y"), {"--quiet"}), ExitStatus::NotFound, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the real program as a separate process, so the status and streams are those a calling
    // script would get.
    const wmtest::ProgramResult r = wmtest::runProgram(c.argv);
    EXPECT_EQ(r.status, exitOf(c.exit)) << r.err;
    EXPECT_EQ(r.out.empty(), c.outEmpty) << r.out;
    EXPECT_EQ(lineCount(r.err), c.errLines) << r.err;
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
  }
}

TEST_F(ProgramConvention, HelpAndVersionText) {
  auto r = wmtest::runProgram({CINETRA_PROGRAM, "--version"});
  EXPECT_EQ(r.out, std::string("cinetra ") + CINETRA_VERSION + "\n");
  // --version is honoured after a subcommand too, even though cast has no key or file names here.
  r = wmtest::runProgram({CINETRA_PROGRAM, "cast", "--version"});
  EXPECT_EQ(r.out, std::string("cinetra ") + CINETRA_VERSION + "\n");
  r = wmtest::runProgram({CINETRA_PROGRAM, "sample", "--help"});
  EXPECT_EQ(r.out.rfind("usage:\n", 0), 0u) << r.out;
}

TEST_F(ProgramConvention, JsonObjectForEveryOutcome) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    ExitStatus exit;
    // Pieces are looked for one by one, so their order and any further fields in the object are
    // left open.
    std::vector<std::string> parts;  // pieces the object holds
  };
  // Failures and usage errors must produce an object as well, not just results. In the usage case
  // --level belongs to cast, so detect rejects it, and the message comes without the "cinetra: "
  // prefix used on stderr. Twelve frames are one chunk, hence "chunks":1 after the cast.
  const std::vector<Case> cases = {
      {"found",
       {CINETRA_PROGRAM, "detect", "--key", kKey, "--width", "64", "--height", "48", "--json", file("marked.Y")},
       ExitStatus::Ok,
       {"\"code\":0,", "\"frames_detected\":12,", "\"found\":true", "\"error\":0", "\"results\":[", "\"message\":"}},
      {"not found",
       {CINETRA_PROGRAM, "detect", "--key", "135792468", "--width", "64", "--height", "48", "--json",
        file("marked.Y")},
       ExitStatus::NotFound,
       {"\"frames_detected\":0,", "\"found\":false", "\"error\":0"}},
      {"failure",
       {CINETRA_PROGRAM, "detect", "--key", kKey, "--json", file("missing.mpg")},
       ExitStatus::Failed,
       {"\"code\":-600,", "\"found\":false", "\"error\":-600", "\"message\":\"Error reading MPEG header\""}},
      {"cast with verification",
       {CINETRA_PROGRAM, "cast", "--key", kKey, "--width", "64", "--height", "48", "--verify", "--json",
        file("clip.Y"), file("again.Y")},
       ExitStatus::Ok,
       {"\"chunks\":1,", "\"verification\":{", "\"found\":true", "\"error\":0"}},
      {"info",
       {CINETRA_PROGRAM, "info", "--width", "64", "--height", "48", "--json", file("clip.Y")},
       ExitStatus::Ok,
       {"\"error\":0", "\"info\":\"Format:YUV", "\"frames\":12"}},
      {"sample",
       {CINETRA_PROGRAM, "sample", "--width", "32", "--height", "32", "--frames", "1", "--json", file("s.Y")},
       ExitStatus::Ok,
       {"\"error\":0", "\"message\":\"Wrote 1 frames 32x32"}},
      {"usage",
       {CINETRA_PROGRAM, "detect", "--json", "--key", kKey, "--level", "2", file("marked.Y")},
       ExitStatus::Usage,
       {"\"found\":false", "\"message\":\"unknown option --level\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const wmtest::ProgramResult r = wmtest::runProgram(c.argv);
    EXPECT_EQ(r.status, exitOf(c.exit)) << r.err;
    // Must be an ASSERT: front() on an empty string is undefined, so the test has to stop before
    // it.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{') << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one object, one line
    for (const std::string& part : c.parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

}  // namespace

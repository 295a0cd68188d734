/*
 * Checks the command line from the inside: most tests call it in this process through run(), which
 * collects the status and both output streams, and then compare them with fixed texts and with the
 * files left on disk. One test starts the built program instead, because there the current folder
 * matters. Worlds and folders live in scratch folders made anew for each test or table row, so no
 * case sees another's files. Several tests embed first and detect afterwards with the same key,
 * since detection needs a marked world to find.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "cmdline/exit_status.h"
#include "lattica/app/cli.h"
#include "testing/run_program.h"

namespace {

namespace app = lattica::app;
using cmdline::ExitStatus;
// Plain ints, so that they compare directly with Run::code. A detection that finds no mark has a
// status of its own, apart from a failure to do the work.
constexpr int kOk = cmdline::code(ExitStatus::Ok);
constexpr int kNotFound = cmdline::code(ExitStatus::NotFound);
constexpr int kUsage = cmdline::code(ExitStatus::Usage);
constexpr int kFailed = cmdline::code(ExitStatus::Failed);
using lattica::apptest::operator/;
using lattica::apptest::TempDir;
using lattica::apptest::readFile;
using lattica::apptest::writeFile;

// The outcome of one call. The code starts at -1, which none of the expected statuses equals.
struct Run {
  int code = -1;
  std::string out, err;
};

// Runs one command in this process with string streams in place of stdout and stderr. The
// arguments start with the subcommand; the program's own name is not among them.
Run run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Run r;
  r.code = app::runCommandLine(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace

TEST(LatticaCommandLine, EmbedThenDetect) {
  TempDir dir;
  const auto in = (dir / "in.wrl").string(), out = (dir / "out.wrl").string();
  writeFile(in, lattica::apptest::ellipsoidWorld());
  // Level 4 is reported as a strength of 0.004, so the option counts in thousandths.
  const auto embedded = run({"embed", "--key", "123456", "--level", "4", in, out});
  ASSERT_EQ(embedded.code, kOk) << embedded.err;
  EXPECT_NE(embedded.out.find("moved 78 of 78 vertices"), std::string::npos) << embedded.out;
  EXPECT_NE(embedded.out.find("level 0.004"), std::string::npos) << embedded.out;

  const auto own = run({"detect", "--key", "123456", out});
  EXPECT_EQ(own.code, kOk);
  // The prefix is exactly 20 characters long and ends after "0.", so it pins the face set number
  // and a ratio below 1 but none of the decimals.
  EXPECT_EQ(own.out.substr(0, 20), "face set 0: ratio 0.");
  EXPECT_NE(own.out.find(", found, error 0\n"), std::string::npos) << own.out;
  EXPECT_NE(own.out.find("\nCalibrated decision: found (false-alarm probability "), std::string::npos) << own.out;
  EXPECT_EQ(own.err, "");
  // The same marked world with another key, and then the unmarked world with the right key, must
  // both come out as not found: a mark counts only for its own key.
  const auto other = run({"detect", "--key", "654321", out});
  EXPECT_EQ(other.code, kNotFound);
  EXPECT_NE(other.out.find("\nCalibrated decision: not found ("), std::string::npos) << other.out;
  EXPECT_NE(other.out.find(", not found, error 0\n"), std::string::npos) << other.out;
  const auto plain = run({"detect", "--key", "123456", in});
  EXPECT_EQ(plain.code, kNotFound);
  // A low threshold makes the ratio test fire on the unmarked world; the
  // calibrated decision does not follow it, and says so on stderr.
  const auto low = run({"detect", "--key", "123456", "--threshold", "0.05", in});
  // The exit status follows the ratio test even when the calibrated decision disagrees; the
  // disagreement shows only in the warning.
  EXPECT_EQ(low.code, kOk);
  // Searching backwards from position 0 can match only at the very start, so this tests that
  // stderr begins with the warning.
  EXPECT_EQ(low.err.rfind("warning: the mark test says found, but the calibrated decision is \"not found\" "
                          "(false-alarm probability ", 0),
            0u)
      << low.err;
  // A threshold above every ratio finds nothing.
  EXPECT_EQ(run({"detect", "--key", "123456", "--threshold", "1", out}).code, kNotFound);
}

TEST(LatticaCommandLine, JsonHoldsEveryFaceSet) {
  TempDir dir;
  const auto in = (dir / "pair.wrl").string();
  // The extra shape becomes the third face set of the same world. With 10 x 10 = 100 points it is
  // refused with error 1, while the first two are examined normally.
  writeFile(in, lattica::apptest::pairWorld() + lattica::fixtures::shapeText(lattica::fixtures::bumpyTerrain(10, 10)));
  const auto r = run({"detect", "--json", "--key", "5", "--log-dir", dir.path(), in});
  // One face set in error does not turn the run into a failure: the others were checked and hold
  // no mark, so the status is not found.
  EXPECT_EQ(r.code, kNotFound);
  EXPECT_EQ(r.out.substr(0, 23), "{\"face_sets\":[{\"ratio\":");
  EXPECT_NE(r.out.find("{\"ratio\":0,\"found\":false,\"error\":1}]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",\"found\":false,\"error\":1,\"message\":"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("],\"calibrated\":{\"decision\":\"not found\",\"false_alarm\":"), std::string::npos) << r.out;
  // Counts the face set objects by their "ratio" key, stepping one character past each hit. Three
  // hits also show that the calibrated part carries no such key.
  size_t objects = 0;
  for (size_t p = r.out.find("\"ratio\""); p != std::string::npos; p = r.out.find("\"ratio\"", p + 1)) ++objects;
  EXPECT_EQ(objects, 3u);
  // The log of a single detection has one line for each face set and starts with a blank; it has
  // neither the key line nor the model name that a batch log has.
  EXPECT_EQ(readFile(dir / "detect_log.txt"),
            " IndexFaceSet0 Watermark NOT Found\n IndexFaceSet1 Watermark NOT Found\n"
            " IndexFaceSet2 Error At Detection Time1\n");
}

TEST(LatticaCommandLine, RefusesBadArguments) {
  TempDir dir;
  const auto in = (dir / "in.wrl").string();
  writeFile(in, lattica::apptest::ellipsoidWorld());
  writeFile(dir / "broken.wrl", lattica::apptest::brokenWorld());
  // One row of the table: the arguments, the expected status and a piece of text that stderr must
  // contain. Keys are tried just outside their range, with 0 below 1 and 2147483648 one above the
  // largest signed 32-bit number. Files that cannot be loaded count as failures and not as usage
  // errors.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{}, kUsage, "usage:"},
      {{"embed", "--key", "12ab", in, (dir / "o.wrl").string()}, kUsage, "invalid key"},
      {{"embed", "--key", "0", in, (dir / "o.wrl").string()}, kUsage, "1 to 2147483647"},
      {{"embed", "--key", "2147483648", in, (dir / "o.wrl").string()}, kUsage, "invalid key"},
      {{"embed", "--key", "-5", in, (dir / "o.wrl").string()}, kUsage, "invalid key \"-5\""},
      {{"embed", "--key", "5", "--level", "7", in, (dir / "o.wrl").string()}, kUsage, "2 to 6"},
      {{"embed", "--key", "5", in}, kUsage, "expected 2 paths"},
      {{"embed", "--key", "5", in, in}, kUsage, "must not be the input"},
      {{"embed", in, (dir / "o.wrl").string()}, kUsage, "--key is required"},
      {{"detect", "--key", "5", "--threshold", "high", in}, kUsage, "invalid threshold"},
      {{"detect", "--key", "5", (dir / "broken.wrl").string()}, kFailed, "Loading Error (3) :"},
      {{"detect", "--key", "5", (dir / "nothere.wrl").string()}, kFailed, "Loading Error"},
      {{"stats", "--frobnicate", in}, kUsage, "unknown option --frobnicate"},
      {{"frobnicate"}, kUsage, "unknown command"},
      {{"batch-embed", "--key", "5", dir.path(), dir.path()}, kUsage, "source folder"},
  };
  for (const auto& c : cases) {
    // The label joins the command with its third word, which is often the value under test, as in
    // "embed 12ab". The size checks keep the empty and the one-word rows from reading past the
    // end.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    const auto r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nearly all refused embeds name o.wrl as output, so one check at the end shows that none of
  // them created it.
  EXPECT_FALSE(std::filesystem::exists(dir / "o.wrl"));
}

TEST(LatticaCommandLine, StatsShowsTheModelProperties) {
  TempDir dir;
  const auto in = (dir / "pair.wrl").string();
  writeFile(in, lattica::apptest::pairWorld());
  const auto r = run({"stats", in});
  ASSERT_EQ(r.code, kOk);
  // The numbers can be checked by hand. A terrain of 60 x 50 points has 3000 vertices and 59 x 49
  // x 2 = 5782 triangles; the ellipsoid adds 1307 vertices and 2610 triangles, which makes 4307
  // and 8392 in total.
  EXPECT_EQ(r.out, "Number of Model: 0\nFilename: " + in +
                       "\nTotal Number Of Vertices: 4307\nTotal Number Of Polygons: 8392\n"
                       "Total Number Of Triangles: 8392\nFace sets: 2 (watermarked: 0)\n"
                       "Index Faceset Node: 0\n  Number Of Vertices: 3000\n  Number Of Polygons: 5782\n"
                       "  Number Of Triangles: 5782\nIndex Faceset Node: 1\n  Number Of Vertices: 1307\n"
                       "  Number Of Polygons: 2610\n  Number Of Triangles: 2610\n");
}

TEST(LatticaCommandLine, BatchRuns) {
  TempDir dir;
  std::filesystem::create_directories(dir / "src");
  std::filesystem::create_directories(dir / "dst");
  writeFile(dir / "src" / "one.wrl", lattica::apptest::ellipsoidWorld());
  writeFile(dir / "src" / "two.wrl", lattica::apptest::brokenWorld());
  const auto e = run({"batch-embed", "--key", "31337", "--level", "5", (dir / "src").string(), (dir / "dst").string()});
  // One broken world does not fail the batch as long as another was embedded.
  ASSERT_EQ(e.code, kOk) << e.err;
  EXPECT_NE(e.out.find("embedded 1 of 2 worlds"), std::string::npos) << e.out;
  const auto d = run({"batch-detect", "--key", "31337", "--threshold", "0.7", (dir / "dst").string()});
  ASSERT_EQ(d.code, kOk) << d.err;
  // Only the embedded world is listed: two.wrl gave no output, and the embed log lying in the same
  // folder is not taken for a world. The log opens with the key, then has one line for each world.
  EXPECT_EQ(readFile(dir / "dst" / "detect_log.txt"), "KEY31337\nModelone.wrl Parced OK IndexFaceSet0 Watermark Found\n");
}

// Writing onto the input would destroy the original, so embed must recognise it under any
// spelling. Comparing path texts is not enough: the dotted paths and the symbolic link must be
// resolved, and a hard link is a second, equal name that only the file's identity gives away.
TEST(LatticaCommandLine, EmbedRefusesEveryOutputThatIsTheInput) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "sub");
  const auto in = (dir / "in.wrl").string();
  const std::string world = lattica::apptest::ellipsoidWorld();
  writeFile(in, world);
  fs::create_symlink(in, dir / "link.wrl");
  fs::create_hard_link(in, dir / "hard.wrl");
  const struct {
    const char* name;
    std::string output;
  } spellings[] = {
      {"same path", in},
      {"dot", (fs::path(dir.path()) / "." / "in.wrl").string()},
      {"dot dot", (fs::path(dir.path()) / "sub" / ".." / "in.wrl").string()},
      {"symbolic link", (dir / "link.wrl").string()},
      {"hard link", (dir / "hard.wrl").string()},
  };
  for (const auto& s : spellings) {
    SCOPED_TRACE(s.name);
    const auto r = run({"embed", "--key", "5", in, s.output});
    EXPECT_EQ(r.code, kUsage);
    EXPECT_NE(r.err.find("must not be the input"), std::string::npos) << r.err;
    // Checked after every spelling, since a refusal that came too late would already have changed
    // the original.
    EXPECT_EQ(readFile(in), world);
  }
  // Only the original names are left: no scratch file stayed behind.
  size_t entries = 0;
  // Adds 1 for each entry except the folder sub, which leaves in.wrl, link.wrl and hard.wrl.
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.path().filename() != "sub";
  EXPECT_EQ(entries, 3u);
}

TEST(LatticaCommandLine, EmbedKeepsAFileNamedLikeTheOldScratchFile) {
  TempDir dir;
  // The input's name is the output's name plus ".saving". A scratch file built that way would
  // overwrite the input during the save.
  const auto in = (dir / "w.wrl.saving").string(), out = (dir / "w.wrl").string();
  const std::string world = lattica::apptest::ellipsoidWorld();
  writeFile(in, world);
  const auto r = run({"embed", "--key", "5", in, out});
  ASSERT_EQ(r.code, kOk) << r.err;
  // The input must keep its bytes, and the next check shows that the output is a complete marked
  // world.
  EXPECT_EQ(readFile(in), world);
  EXPECT_EQ(run({"detect", "--key", "5", out}).code, kOk);
}

// The batch form of the same rule: neither an output world nor the log may land on a source. Each
// row arranges one such collision between src and dst, and the whole run must be refused with the
// source untouched.
TEST(LatticaCommandLine, BatchEmbedRefusesOutputsThatAreTheOriginals) {
  namespace fs = std::filesystem;
  const std::string world = lattica::apptest::ellipsoidWorld();
  const struct {
    const char* name;
    // Sets up the collision once src holds a.wrl and dst is still empty. A plain function pointer
    // is enough because the lambdas capture nothing.
    void (*prepare)(const fs::path& src, const fs::path& dst);
  } cases[] = {
      {"output is a symbolic link to its source",
       [](const fs::path& src, const fs::path& dst) { fs::create_symlink(src / "a.wrl", dst / "a.wrl"); }},
      {"output is a hard link of its source",
       [](const fs::path& src, const fs::path& dst) { fs::create_hard_link(src / "a.wrl", dst / "a.wrl"); }},
      {"log is a link to a source world",
       [](const fs::path& src, const fs::path& dst) { fs::create_symlink(src / "a.wrl", dst / "embed_log.txt"); }},
      {"destination is the source through a link",
       [](const fs::path& src, const fs::path& dst) {
         // This removes only an empty folder, which dst is at this point; the link then takes over
         // its name.
         fs::remove(dst);
         fs::create_directory_symlink(src, dst);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, because each row changes its folders in a way the next one must not
    // see.
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "dst");
    writeFile(dir / "src" / "a.wrl", world);
    c.prepare(dir / "src", dir / "dst");
    const auto r = run({"batch-embed", "--key", "5", (dir / "src").string(), (dir / "dst").string()});
    EXPECT_EQ(r.code, kUsage) << r.out;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(readFile(dir / "src" / "a.wrl"), world);
    // Matters most for the row where dst leads to src: there the log would have been written among
    // the originals.
    EXPECT_FALSE(fs::exists(dir / "src" / "embed_log.txt"));
  }
}

TEST(LatticaCommandLine, BatchEmbedWhoseOutputsAllFailSaysSo) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst");
  writeFile(dir / "src" / "a.wrl", lattica::apptest::ellipsoidWorld());
  writeFile(dir / "src" / "b.wrl", lattica::apptest::ellipsoidWorld());
  // Folders in the way of every output: no output can be written, whoever runs the test.
  fs::create_directories(dir / "dst" / "a.wrl" / "x");
  // The inner folder x keeps the blocking folder from being empty, so simply removing it cannot
  // clear the way for the output.
  fs::create_directories(dir / "dst" / "b.wrl" / "x");
  const auto r = run({"batch-embed", "--key", "5", (dir / "src").string(), (dir / "dst").string()});
  // With no world embedded at all the batch is a failure, unlike a run where at least one world
  // succeeds.
  EXPECT_EQ(r.code, kFailed);
  EXPECT_NE(r.err.find("a.wrl: ERROR NUMBER :4, cannot write"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b.wrl: ERROR NUMBER :4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no world was embedded"), std::string::npos) << r.err;
  // The log is still written and has a line for each failed world with error 4. An embed log has
  // no key line at the top.
  EXPECT_EQ(readFile(dir / "dst" / "embed_log.txt"),
            "Modela.wrl Parced OKError at Watermark Embedding4\nModelb.wrl Parced OKError at Watermark Embedding4\n");

  // The log cannot be written either: refused with the reason.
  fs::create_directories(dir / "dst2" / "embed_log.txt");
  // Here the output worlds could be written and only the log is blocked, by a folder of its name.
  // That alone must keep the run from succeeding.
  const auto noLog = run({"batch-embed", "--key", "5", (dir / "src").string(), (dir / "dst2").string()});
  EXPECT_NE(noLog.code, kOk);
  EXPECT_NE(noLog.err.find("embed_log.txt: Is a directory"), std::string::npos) << noLog.err;

  if (geteuid() != 0) {  // permissions do not stop the superuser
    fs::create_directories(dir / "ro");
    // Without the write permission the folder can still be listed and entered, but no file can be
    // created in it.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const auto ro = run({"batch-embed", "--key", "5", (dir / "src").string(), (dir / "ro").string()});
    EXPECT_NE(ro.code, kOk);
    EXPECT_NE(ro.err.find("Permission denied"), std::string::npos) << ro.err;
    fs::permissions(dir / "ro", fs::perms::owner_all);
  }
}

TEST(LatticaCommandLine, LoadFailuresSayWhy) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "folder.wrl");
  // gzip magic followed by data that is not deflate, and a cut-off stream.
  writeFile(dir / "bad.wrl", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage here", 22));
  // The length is given because the data contains zero bytes, at which a plain C string would end
  // after three characters. Here it is the 10 header bytes alone; the file above has 12 more
  // characters, hence 22.
  writeFile(dir / "cut.wrl", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing file", (dir / "nothere.wrl").string(), "Cannot open data file " + (dir / "nothere.wrl").string()},
      {"folder", (dir / "folder.wrl").string(), "Cannot open data file " + (dir / "folder.wrl").string()},
      {"corrupt gzip", (dir / "bad.wrl").string(), "corrupt gzip data: "},
      {"truncated gzip", (dir / "cut.wrl").string(), "corrupt gzip data: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"detect", "stats"}) {
      // Turning one side into a std::string compares the text and not two pointers. The stats
      // command is called without a key, detect needs one.
      const auto r = command == std::string("stats") ? run({command, c.path}) : run({command, "--key", "5", c.path});
      EXPECT_EQ(r.code, kFailed);
      EXPECT_NE(r.err.find("Loading Error (0) : " + c.reason), std::string::npos) << r.err;
      // Something after the prefix in every case.
      EXPECT_EQ(r.err.find("Loading Error (0) : \n"), std::string::npos) << r.err;
    }
  }
  // Batch logs carry the same reason.
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst");
  fs::copy_file(dir / "bad.wrl", dir / "src" / "bad.wrl");
  // The status is not looked at here; the run is made for the log it leaves, and the same holds
  // for batch-detect below.
  run({"batch-embed", "--key", "5", (dir / "src").string(), (dir / "dst").string()});
  EXPECT_EQ(readFile(dir / "dst" / "embed_log.txt").rfind("Modelbad.wrl Error at Parsing Time0corrupt gzip data: ", 0),
            0u)
      << readFile(dir / "dst" / "embed_log.txt");
  run({"batch-detect", "--key", "5", (dir / "src").string()});
  // Searched for anywhere and not just at the start, because a detect log begins with the key
  // line. Its wording also differs from the embed log's by the capital in "At", so the two texts
  // cannot be shared.
  EXPECT_NE(readFile(dir / "src" / "detect_log.txt").find("Modelbad.wrl Error At Parsing Time0corrupt gzip data: "),
            std::string::npos);
}

// Runs as a separate process so that its current folder can be set without moving the test itself.
// The log must follow that folder, or --log-dir when given, and never appear beside the program.
TEST(LatticaProgram, DetectLogGoesToTheCurrentFolderOrLogDir) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "logs");
  const auto world = (dir / "pair.wrl").string();
  writeFile(world, lattica::apptest::pairWorld());
  const fs::path program = LATTICA_PROGRAM;
  const fs::path besideProgram = program.parent_path() / "detect_log.txt";
  std::error_code ec;
  // Clears a log that an earlier run may have left, which would spoil the checks below. With the
  // error code argument a failure does not throw.
  fs::remove(besideProgram, ec);
  const std::string work = (dir / "work").string();
  // Only asks that the program could be run; whether a mark was found does not matter for where
  // the log goes.
  EXPECT_NE(wmtest::runProgram({program.string(), "detect", "--key", "5", world}, work).status, -1);
  EXPECT_TRUE(fs::exists(dir / "work" / "detect_log.txt"));
  EXPECT_FALSE(fs::exists(besideProgram));
  EXPECT_NE(wmtest::runProgram({program.string(), "detect", "--key", "5", "--log-dir", (dir / "logs").string(), world},
                               work)
                .status,
            -1);
  // The same detection must give the same log in either place, so --log-dir changes the folder and
  // nothing in the text.
  EXPECT_EQ(readFile(dir / "logs" / "detect_log.txt"), readFile(dir / "work" / "detect_log.txt"));
  EXPECT_FALSE(fs::exists(besideProgram));
  fs::remove(besideProgram, ec);
}

// A float ends near 3.4e38 and a double near 1.8e308, so 1e39 overflows the first and 1e400 both.
// Such numbers outside the marked mesh must not stop the embedding, and the single and the batch
// command have to agree on that.
TEST(LatticaCommandLine, HugeNumbersGiveTheSameOutcomeSingleAndBatch) {
  namespace fs = std::filesystem;
  const std::string mesh = lattica::apptest::ellipsoidWorld();
  const struct {
    const char* name;
    std::string world;
  } cases[] = {
      {"huge viewpoint", mesh + "Viewpoint { position 0 0 1e39 }\n"},
      {"huge point beside the mesh",
       mesh + "Shape { geometry PointSet { coord Coordinate { point [ 1e39 -1e39 0, 0 0 1e400 ] } } }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "dst");
    writeFile(dir / "src" / "w.wrl", c.world);
    const auto single = run({"embed", "--key", "77", (dir / "src" / "w.wrl").string(), (dir / "single.wrl").string()});
    const auto batch = run({"batch-embed", "--key", "77", (dir / "src").string(), (dir / "dst").string()});
    EXPECT_EQ(single.code, kOk) << single.err;
    EXPECT_EQ(batch.code, kOk) << batch.err;
    // The batch log must record a plain success, with no trace of the huge numbers.
    EXPECT_EQ(readFile(dir / "dst" / "embed_log.txt"), "Modelw.wrl Parced OKEmbed OK\n");
    // Both outputs read back and carry the mark; they are the same world.
    EXPECT_EQ(run({"detect", "--key", "77", (dir / "single.wrl").string()}).code, kOk);
    EXPECT_EQ(run({"detect", "--key", "77", (dir / "dst" / "w.wrl").string()}).code, kOk);
    // Compared byte for byte: the two commands must write identical files for the same world, key
    // and default level.
    EXPECT_EQ(readFile(dir / "single.wrl"), readFile(dir / "dst" / "w.wrl"));
    // An overflowed number written back as text would read "inf", which is not a VRML number.
    // Since both files are equal, looking into one is enough.
    EXPECT_EQ(readFile(dir / "single.wrl").find("inf"), std::string::npos);
  }
}

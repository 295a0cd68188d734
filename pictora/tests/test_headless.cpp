// The headless pictora program run as a process: exit statuses, messages and
// the marks it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark.h"
#include "pictora_process.h"
#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// Drives the program through its sample, embed and detect command lines and checks statuses,
// messages and which keys find a mark. The fixture creates no pictures, so each test first makes
// the ones it needs in the scratch folder. Most checks go through runPictora, which joins the two
// output streams; the calibration test also runs the program with the streams apart, to tell a
// warning from the JSON. Two tests call the engine directly, one to load a tamper map and one to
// build a marked picture in memory and search it for a chance match.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Puts the whole of stdout before stderr, whatever order they were written in, so a search finds a
// message on either stream. The words of args are split at white space, so an argument cannot
// contain a blank.
Result runPictora(const std::string& args) {
  const wmtest::ProgramResult r = pictora_test::runPictoraProcess(args);
  return {r.status, r.out + r.err};
}

class Headless : public ::testing::Test {
protected:
  std::string path(const std::string& name) const { return m_dir.file(name); }
  wmtest::ScratchDir m_dir{"pictora_headless"};
};

}  // namespace

// Two inputs, four levels and two output formats give 16 rounds, each embedding once and detecting
// twice. The wrong key is the right one plus 1, so even neighbouring keys have to be told apart.
TEST_F(Headless, EveryLevelSurvivesLosslessFormatsAndOnlyItsKeyFindsIt) {
  ASSERT_EQ(runPictora("sample --rows 300 --columns 400 " + path("in.tif")).status, 0);
  ASSERT_EQ(runPictora("sample --grey --rows 300 --columns 400 " + path("grey.tga")).status, 0);
  for (const char* input : {"in.tif", "grey.tga"}) {
    for (int level = 0; level <= 3; ++level) {
      for (const char* ext : {"tif", "tga"}) {
        const std::string out = path("marked" + std::to_string(level) + "." + ext);
        SCOPED_TRACE(std::string(input) + " -> " + out);
        ASSERT_EQ(runPictora("embed --key 4242 --level " + std::to_string(level) + " " + path(input) + " " + out).status,
                  0);
        const Result right = runPictora("detect --key 4242 --json " + out);
        EXPECT_EQ(right.status, 0);
        EXPECT_NE(right.out.find("\"verdict\":1"), std::string::npos) << right.out;
        // Run without --json to check the text form as well: the verdict line has to follow the
        // message directly.
        const Result wrong = runPictora("detect --key 4243 " + out);
        EXPECT_EQ(wrong.status, 1);
        EXPECT_NE(wrong.out.find("Watermark NOT detected.\nverdict: 0\n"), std::string::npos) << wrong.out;
      }
    }
  }
}

// The picture carries no mark, so detect ends with 1, and the JSON still has to hold its full set
// of keys. The "calibrated" fragment also fixes the order of its first two members.
TEST_F(Headless, JsonCarriesTheDocumentedKeys) {
  ASSERT_EQ(runPictora("sample --rows 256 --columns 256 " + path("a.tif")).status, 0);
  const Result r = runPictora("detect --key 1 --json " + path("a.tif"));
  ASSERT_EQ(r.status, 1);
  for (const char* key : {"\"verdict\":0", "\"log10_probability\":", "\"ratio\":",
                          "\"calibrated\":{\"decision\":\"not found\",\"false_alarm\":", "\"method\":"})
    EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_EQ(r.out.back(), '\n');
}

// The picture is marked for authentication, and detect is given the same usage. Key 99 has to
// authenticate it and key 98 must not.
TEST_F(Headless, AuthenticationAndTamperMap) {
  ASSERT_EQ(runPictora("sample --rows 200 --columns 260 " + path("a.tif")).status, 0);
  ASSERT_EQ(runPictora("embed --key 99 --usage authentication --level 2 " + path("a.tif") + " " + path("auth.tif")).status,
            0);
  const Result r = runPictora("detect --key 99 --usage authentication --tamper-map " + path("map.tif") + " " +
                           path("auth.tif"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Image authenticated. Ratio >= "), std::string::npos) << r.out;
  image_engine::Image map;
  ASSERT_EQ(image_engine::loadImage(path("map.tif"), map), 0);
  // The tamper map is a grey picture with the rows and columns of the picture it was made from.
  EXPECT_FALSE(map.colour);
  EXPECT_EQ(map.rows, 200);
  EXPECT_EQ(map.columns, 260);
  const Result wrong = runPictora("detect --key 98 --usage authentication " + path("auth.tif"));
  EXPECT_NE(wrong.out.find("Image NOT authenticated."), std::string::npos) << wrong.out;
}

TEST_F(Headless, RefusalsExitNonZeroWithOneLine) {
  ASSERT_EQ(runPictora("sample --rows 256 --columns 256 " + path("a.tif")).status, 0);
  const std::string in = path("a.tif");
  const std::string out = path("b.tif");
  // Status 2 stands for a command line that is refused, 3 for a file that cannot be loaded.
  // 2147483648 is one more than the largest 32-bit signed integer, so it must be refused and not
  // wrap to a negative key. The a.tiff row fails at loading because the picture made above is
  // a.tif.
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"embed --key 0 " + in + " " + out, 2, "--key must be an integer from 1 to 2147483647"},
      {"embed --key -5 " + in + " " + out, 2, "--key must be"},
      {"embed --key 2147483648 " + in + " " + out, 2, "--key must be"},
      {"embed --key 12abc " + in + " " + out, 2, "--key must be"},
      {"detect --key x " + in, 2, "--key must be"},
      {"embed --key 5 --level 4 " + in + " " + out, 2, "--level must be 0, 1, 2 or 3"},
      {"embed --key 5 --usage other " + in + " " + out, 2, "--usage must be"},
      {"embed --key 5 " + in + " " + path("b.png"), 2, "OUT must end in .tif, .jpg or .tga"},
      {"embed --key 5 " + in, 2, "expected IN and OUT"},
      {"embed --key 5 --bogus 1 " + in + " " + out, 2, "unknown option --bogus"},
      {"embed --key 5 " + path("missing.tif") + " " + out, 3, "Error loading file."},
      {"embed --key 5 " + path("a.tiff") + " " + out, 3, "Error loading file."},
      {"detect --key 5 " + path("missing.jpg"), 3, "Error loading file."},
      {"detect --key 5 --scale-max 60 " + in, 2, "--scale-max must be"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runPictora(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // Checked after the whole table: no refused embed may leave an output file behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Headless, TooSmallForTheCopyrightPatternIsAnEngineFailure) {
  // The 600 columns do not make up for having just 100 rows.
  ASSERT_EQ(runPictora("sample --rows 100 --columns 600 " + path("small.tif")).status, 0);
  const Result r = runPictora("embed --key 5 " + path("small.tif") + " " + path("out.tif"));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Watermark embedding operation failed."), std::string::npos) << r.out;
  // Detection that cannot run reports verdict -1 and status 3, which keeps it apart from a plain
  // "not found" with verdict 0 and status 1.
  const Result d = runPictora("detect --key 5 --json " + path("small.tif"));
  EXPECT_EQ(d.status, 3);
  EXPECT_NE(d.out.find("\"verdict\":-1"), std::string::npos) << d.out;
}

TEST_F(Headless, HelpOnEverySubcommand) {
  for (const char* cmd : {"embed", "detect", "sample"}) {
    SCOPED_TRACE(cmd);
    const Result r = runPictora(std::string(cmd) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("usage: pictora ") + cmd), std::string::npos) << r.out;
  }
  EXPECT_EQ(runPictora("--help").status, 0);
  // With no words at all the program gets just its own path, which is a usage error, whereas
  // asking for help succeeds.
  EXPECT_EQ(runPictora("").status, 2);
}

// JPEG loses detail, so this checks that the mark outlives compression at quality 90, from level 0
// to level 3, and that the neighbouring key still finds nothing.
TEST_F(Headless, Quality90JpegKeepsTheMarkAtEveryLevel) {
  ASSERT_EQ(runPictora("sample --rows 512 --columns 512 --seed 5 " + path("in.tif")).status, 0);
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::string out = path("q90_" + std::to_string(level) + ".jpg");
    ASSERT_EQ(runPictora("embed --key 31337 --quality 90 --level " + std::to_string(level) + " " + path("in.tif") +
                         " " + out)
                  .status,
              0);
    EXPECT_NE(runPictora("detect --key 31337 --json " + out).out.find("\"verdict\":1"), std::string::npos);
    EXPECT_NE(runPictora("detect --key 31338 --json " + out).out.find("\"verdict\":0"), std::string::npos);
  }
}

TEST_F(Headless, CalibratedDecisionBesideTheVerdict) {
  // A large marked picture: the plain test fires for some other keys, the
  // calibrated decision does not, and the command warns about the difference.
  namespace ie = image_engine;
  // The picture is marked through the engine, not the program, so that its pixels stay in memory
  // and the key search below needs no process for each key.
  ie::Image picture, marked;
  ASSERT_EQ(ie::makeSampleImage(picture, 1024, 1024, true, 7), 0);
  // The engine writes the marked pixels into these planes, so they need the picture's size before
  // the call.
  ASSERT_EQ(ie::allocateImage(marked, 1024, 1024, true), 0);
  ASSERT_EQ(ie::embedWatermark({1234567, 2}, picture.red.get(), picture.green.get(), picture.blue.get(), 1024, 1024,
                               true, marked.red.get(), marked.green.get(), marked.blue.get(), 0, 0, nullptr, 0, 0),
            0);
  ASSERT_EQ(ie::saveImage(path("marked.tif"), marked, ie::defaultSaveOptions(true)), 0);

  const Result own = runPictora("detect --key 1234567 " + path("marked.tif"));
  EXPECT_EQ(own.status, 0);
  EXPECT_NE(own.out.find("Watermark detected.\nverdict: 1\n"), std::string::npos) << own.out;
  EXPECT_NE(own.out.find("\nCalibrated decision: found (false-alarm probability "), std::string::npos) << own.out;
  EXPECT_EQ(own.out.find("warning:"), std::string::npos) << own.out;

  // Stays 0 until a key passes. Zero lies outside the range searched, so it can mean "none found".
  int32_t other = 0;
  // Tries at most the 200 keys from 1000 to 1199 and stops at the first that passes. The embedded
  // key 1234567 is not among them, so a hit here is a false alarm of the plain test.
  for (int32_t key = 1000; key < 1200 && other == 0; ++key) {
    double log10p = 0.0;
    float ratio = 0.0f;
    if (ie::detectWatermark({key, 0}, marked.red.get(), marked.green.get(), marked.blue.get(), nullptr, 1024, 1024,
                            true, &log10p, &ratio, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 1, 128, 128,
                            1) == 1)
      other = key;
  }
  // The checks below need such a key, so the test ends here if the search found none.
  ASSERT_NE(other, 0) << "no other key passes the plain test on this picture";
  // The streams are kept apart here: the JSON has to be on stdout, and the warning has to start
  // stderr.
  const wmtest::ProgramResult r =
      pictora_test::runPictoraProcess("detect --json --key " + std::to_string(other) + " " + path("marked.tif"));
  EXPECT_EQ(r.status, 0) << "the exit status follows the plain verdict";
  EXPECT_NE(r.out.find("\"verdict\":1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"calibrated\":{\"decision\":\"not found\""), std::string::npos) << r.out;
  // A search with rfind from position 0 can match just at the start, so a result of 0 means that
  // stderr begins with this text.
  EXPECT_EQ(r.err.rfind("warning: the mark test says found, but the calibrated decision is \"not found\" "
                        "(false-alarm probability ",
                        0),
            0u)
      << r.err;
}

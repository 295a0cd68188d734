// The console detector end to end: the real executable run in a scratch
// folder with its watermark.par, checked through watermarkResult.txt and the
// exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark.h"
#include "pictora_cli/detection_request.h"
#include "testing/files.h"
#include "testing/run_program.h"

namespace fs = std::filesystem;
using image_engine::Image;

namespace {

// The key the marked pictures carry. The executable must be built with the same value, or the
// expected "1" verdicts cannot come out.
constexpr int32_t kKey = PICTORA_CLI_DETECTION_KEY;
// Differs from kKey whatever the build sets: 777 normally, 778 if kKey is itself 777.
constexpr int32_t kOtherKey = kKey == 777 ? 778 : 777;

// Gives each test its own scratch folder, in which it writes watermark.par and a picture, runs the
// tool and reads back watermarkResult.txt. The tool looks for its parameters in the current
// directory, so every run is started inside that folder.
class ConsoleDetector : public ::testing::Test {
protected:
  void writeText(const std::string& name, const std::string& text) { wmtest::writeFile(m_dir.file(name), text); }
  std::string readText(const std::string& name) { return wmtest::readFile(m_dir.file(name)); }
  bool exists(const std::string& name) { return fs::exists(m_dir.file(name)); }

  // Runs the tool on `image` (relative to the scratch folder) and returns its
  // exit status; what it printed on either stream is kept in m_printed.
  int run(const std::string& image) { return runArgs({PICTORA_CLI_EXE, image}); }
  int runWithoutArgument() { return runArgs({PICTORA_CLI_EXE}); }
  int runArgs(const std::vector<std::string>& argv) {
    const wmtest::ProgramResult r = wmtest::runProgram(argv, m_dir.path());
    // Both streams are joined so that one comparison with an empty string covers them.
    m_printed = r.out + r.err;
    return r.status;
  }

  // A natural picture, marked with `key` unless key is 0, saved as `name`.
  void makeImage(const std::string& name, int rows, int columns, bool colour, int32_t key, int usage = 0,
                 int patternType = 0) {
    Image source;
    // ASSERT_EQ leaves the enclosing function without a value, which is why this helper returns
    // void and reports through the test framework.
    ASSERT_EQ(image_engine::makeSampleImage(source, rows, columns, colour, 7), 0);
    Image out;
    // With key 0 the second image is never allocated, and the untouched source is what gets saved.
    if (key != 0) {
      ASSERT_EQ(image_engine::allocateImage(out, rows, columns, colour), 0);
      ASSERT_EQ(image_engine::embedWatermark({key, 2}, source.red.get(), source.green.get(), source.blue.get(), rows,
                                             columns, colour, out.red.get(), out.green.get(), out.blue.get(), usage,
                                             patternType, nullptr, 0, 0),
                0);
    }
    const Image& img = key != 0 ? out : source;
    const std::string p = m_dir.file(name);
    // The rectangle spans the whole picture, with the end row and end column exclusive.
    image_engine::WriteRect rect{0, rows, 0, columns};
    int code = 0;
    // The format follows from a known extension anywhere in the name, with TIFF as the fallback.
    // So "scan.tif.bmp" gets TIFF content, which is what the tool has to recognise despite the
    // last extension.
    if (p.find(".tga") != std::string::npos) {
      code = image_engine::tgaWrite(p, img.planes(), rect, colour ? 24 : 8);
    } else if (p.find(".jpg") != std::string::npos || p.find(".jpeg") != std::string::npos) {
      code = image_engine::jpegWrite(p, img.planes(), colour, rect, {98, false});
    } else {
      code = image_engine::tiffWrite(p, img.planes(), colour, rect,
                                     {colour ? image_engine::kRgb : image_engine::kMinBlack, image_engine::kLzw});
    }
    ASSERT_EQ(code, 0) << name;
  }

  wmtest::ScratchDir m_dir{"pictora_cli"};
  std::string m_printed;
};

// The six words are usage, pattern type, logo height, logo width, geometry search and level. Here
// only the level is non-zero.
const char* kCopyright = "0 0 0 0 0 1\n";
// Differs from kCopyright only in the usage word, which must match the usage the picture was
// embedded with.
const char* kAuthentication = "1 0 0 0 0 1\n";

}  // namespace

TEST_F(ConsoleDetector, VerdictsOnMarkedAndUnmarkedImages) {
  struct Case {
    const char* file;
    bool colour;
    int32_t key;
    const char* expected;
  } cases[] = {
      {"marked.tif", true, kKey, "1\n"},       {"grey.tif", false, kKey, "1\n"},
      {"marked.tga", true, kKey, "1\n"},       {"grey.tga", false, kKey, "1\n"},
      {"grey.jpg", false, kKey, "1\n"},        {"colour.jpg", true, kKey, "1\n"},
      {"other.tif", true, kOtherKey, "0\n"},   {"plain.tif", true, 0, "0\n"},
      // The reader is picked by the first known extension found anywhere.
      {"scan.tif.bmp", true, kKey, "1\n"},     {"once.tiff", true, kKey, "1\n"},
  };
  writeText("watermark.par", kCopyright);
  // The result file is not removed between cases, so a run also has to replace the verdict before
  // it, as when "1" from colour.jpg becomes "0" for other.tif.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    makeImage(c.file, 256, 320, c.colour, c.key);
    // The exit status is 0 for a negative verdict too; only the result file tells the two apart.
    EXPECT_EQ(run(c.file), 0);
    EXPECT_EQ(readText("watermarkResult.txt"), c.expected);
    EXPECT_EQ(m_printed, "");  // nothing printed on any stream
  }
}

TEST_F(ConsoleDetector, LevelWordDoesNotChangeTheVerdictAndTrailingTextIsIgnored) {
  makeImage("a.tif", 256, 256, true, kKey);
  // In the last text the seventh read meets the "a" of "anything", which ends the optional values
  // without failing the request.
  for (const char* par : {"0 0 0 0 0 0", "0 0 0 0 0 3", "0 0 0 0 0 1 anything after the six values"}) {
    SCOPED_TRACE(par);
    writeText("watermark.par", par);
    EXPECT_EQ(run("a.tif"), 0);
    EXPECT_EQ(readText("watermarkResult.txt"), "1\n");
  }
}

TEST_F(ConsoleDetector, EngineRefusalsAreVerdicts) {
  // Too small for the copyright pattern, fine for authentication.
  makeImage("small.tif", 100, 600, true, kKey, 1);
  // A refusal by the engine still counts as a verdict: the status is 0 and the file holds -1. The
  // same picture then gives 1 once the usage word agrees with its mark, so the picture itself is
  // readable.
  writeText("watermark.par", kCopyright);
  EXPECT_EQ(run("small.tif"), 0);
  EXPECT_EQ(readText("watermarkResult.txt"), "-1\n");
  writeText("watermark.par", kAuthentication);
  EXPECT_EQ(run("small.tif"), 0);
  EXPECT_EQ(readText("watermarkResult.txt"), "1\n");
}

TEST_F(ConsoleDetector, KeyGeneratedLogoIsDetectedGivenLogoIsRefused) {
  // Pattern type 1 is embedded with a null logo and zero logo sizes, so the pattern can depend
  // only on the key and the other settings.
  makeImage("keylogo.tif", 300, 300, true, kKey, 0, 1);
  makeImage("zerobit.tif", 300, 300, true, kKey);
  struct Case {
    const char* par;
    const char* file;
    const char* expected;
  } cases[] = {
      {"0 1 32 32 0 1", "keylogo.tif", "1\n"},  // the logo size words are not needed for type 1
      {"0 1 0 0 0 1", "zerobit.tif", "0\n"},    // another pattern kind
      {"0 2 32 32 0 1", "keylogo.tif", "-1\n"},  // needs a logo image the tool does not have
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.par);
    writeText("watermark.par", c.par);
    EXPECT_EQ(run(c.file), 0);
    EXPECT_EQ(readText("watermarkResult.txt"), c.expected);
  }
}

// Separates two stages of failure by the state of the result file: it is absent when the
// parameters or the image argument are at fault, and present but empty when the image is.
TEST_F(ConsoleDetector, FailuresBeforeAVerdict) {
  makeImage("a.tif", 256, 256, true, kKey);
  // No parameter file: nothing is created.
  EXPECT_EQ(run("a.tif"), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));
  // Unreadable values.
  writeText("watermark.par", "0 0 zero 0 0 1");
  // The third required number starts with a letter, so parsing stops there.
  EXPECT_EQ(run("a.tif"), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));
  // Five numbers are one short of the required six.
  writeText("watermark.par", "0 0 0 0 0");
  EXPECT_EQ(run("a.tif"), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));
  // No image path: nothing is touched.
  writeText("watermark.par", kCopyright);
  EXPECT_EQ(runWithoutArgument(), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));

  // Image problems leave an empty result file.
  writeText("corrupt.tif", "II*\0garbage");
  writeText("corrupt.jpg", std::string("\xFF\xD8\xFF\xE0 truncated", 15));
  makeImage("wide.tif", 10, 2049, true, 0);          // beyond the console tool's 2048 limit
  makeImage("rle.tga", 256, 256, true, kKey);   // rewritten below as run-length
  {
    // Opening for both input and output keeps the existing bytes; output alone would truncate the
    // picture. Offset 2 is the image type byte of a TGA header, so the rest of the file stays as
    // written.
    std::fstream f(m_dir.file("rle.tga"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2);
    f.put(10);  // run-length true-colour: refused by the console tool
  }
  for (const char* file : {"missing.tif", "corrupt.tif", "corrupt.jpg", "wide.tif", "rle.tga"}) {
    SCOPED_TRACE(file);
    // Removing the result of the previous case proves that the file found afterwards was created
    // by this run.
    fs::remove(m_dir.file("watermarkResult.txt"));
    EXPECT_EQ(run(file), 255);
    EXPECT_TRUE(exists("watermarkResult.txt"));
    EXPECT_EQ(readText("watermarkResult.txt"), "");
  }
}

// None of the three pictures exists, yet the runs succeed: the name alone decides that there is
// nothing to read. "photo.JPG" shows that extensions are matched with case, and the stale text
// shows that an old verdict is cleared even then.
TEST_F(ConsoleDetector, UnknownTypeLeavesAnEmptyResultAndSucceeds) {
  writeText("watermark.par", kCopyright);
  writeText("watermarkResult.txt", "stale\n");
  for (const char* file : {"photo.JPG", "photo.png", "noextension"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(run(file), 0);
    EXPECT_EQ(readText("watermarkResult.txt"), "");
  }
}

TEST(DetectionRequestParser, SixValuesThenOptionalSearchRanges) {
  // Pattern type, logo sizes and the two step values are parsed but not compared. In "-5 10 1 100
  // 156 2" the 1 and the 2 are the steps. Where the scales are not given, 128 is the default
  // expected of a fresh request.
  struct Case {
    const char* text;
    bool ok;
    int usage, geometry, level, firstAngle, lastAngle, smallestScale, largestScale;
  } cases[] = {
      {"0 0 0 0 0 1", true, 0, 0, 1, 0, 0, 128, 128},
      {"  1\n0\t0 0 2 3\n", true, 1, 2, 3, 0, 0, 128, 128},
      {"0 0 0 0 1 2 -5 10 1 100 156 2", true, 0, 1, 2, -5, 10, 100, 156},
      {"0 0 0 0 1 2 0 8 junk", true, 0, 1, 2, 0, 8, 128, 128},
      {"+0 -0 0 0 0 -7", true, 0, 0, -7, 0, 0, 128, 128},
      {"99999999999 0 0 0 0 0", true, 2147483647, 0, 0, 0, 0, 128, 128},
      {"0 0 0 0 0", false, 0, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0, 0},
      {"0 0 x 0 0 0", false, 0, 0, 0, 0, 0, 0, 0},
      {"- 0 0 0 0 0", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    size_t pos = 0;
    pictora_cli::DetectionRequest r;
    // The cast to unsigned char keeps a byte such as 0xFF at 255; as a negative char it could be
    // taken for EOF.
    const bool ok = pictora_cli::parseDetectionRequest(
        [&]() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : EOF; }, r);
    ASSERT_EQ(ok, c.ok);
    // After a failure some fields may already be set, as the first two are for "0 0 x 0 0 0", so
    // their values are not checked.
    if (!ok) continue;
    EXPECT_EQ(r.usage, c.usage);
    EXPECT_EQ(r.geometrySearch, c.geometry);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.firstAngle, c.firstAngle);
    EXPECT_EQ(r.lastAngle, c.lastAngle);
    EXPECT_EQ(r.smallestScale, c.smallestScale);
    EXPECT_EQ(r.largestScale, c.largestScale);
  }
}

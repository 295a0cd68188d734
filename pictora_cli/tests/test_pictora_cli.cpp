// The console detector end to end: the real executable run in a scratch
// folder with its watermark.par, checked through watermarkResult.txt and the
// exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "detection_request.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "synthetic_image.h"

namespace fs = std::filesystem;
using image_engine::Image;

namespace {

constexpr int32_t kKey = PICTORA_CLI_DETECTION_KEY;
constexpr int32_t kOtherKey = kKey == 777 ? 778 : 777;

class ConsoleDetector : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("pictora_cli_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void writeText(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / name, std::ios::binary) << text;
  }
  std::string readText(const std::string& name) {
    std::ifstream in(m_dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) { return fs::exists(m_dir / name); }

  // Runs the tool on `image` (relative to the scratch folder) and returns its exit status.
  int run(const std::string& image) {
    const std::string command = "cd '" + m_dir.string() + "' && '" PICTORA_CLI_EXE "' '" + image + "' >out.txt 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -999;
  }
  int runWithoutArgument() {
    const std::string command = "cd '" + m_dir.string() + "' && '" PICTORA_CLI_EXE "' >out.txt 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -999;
  }

  // A natural picture, marked with `key` unless key is 0, saved as `name`.
  void makeImage(const std::string& name, int rows, int columns, bool colour, int32_t key, int usage = 0,
                 int patternType = 0) {
    Image source;
    ASSERT_EQ(pictora::makeSyntheticImage(source, rows, columns, colour, 7), 0);
    Image out;
    if (key != 0) {
      ASSERT_EQ(image_engine::allocateImage(out, rows, columns, colour), 0);
      ASSERT_EQ(image_engine::embedWatermark({key, 2}, source.red.get(), source.green.get(), source.blue.get(), rows,
                                             columns, colour, out.red.get(), out.green.get(), out.blue.get(), usage,
                                             patternType, nullptr, 0, 0),
                0);
    }
    const Image& img = key != 0 ? out : source;
    const fs::path path = m_dir / name;
    const std::string p = path.string();
    image_engine::WriteRect rect{0, rows, 0, columns};
    int code = 0;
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

  fs::path m_dir;
};

const char* kCopyright = "0 0 0 0 0 1\n";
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    makeImage(c.file, 256, 320, c.colour, c.key);
    EXPECT_EQ(run(c.file), 0);
    EXPECT_EQ(readText("watermarkResult.txt"), c.expected);
    EXPECT_EQ(readText("out.txt"), "");  // nothing printed on any stream
  }
}

TEST_F(ConsoleDetector, LevelWordDoesNotChangeTheVerdictAndTrailingTextIsIgnored) {
  makeImage("a.tif", 256, 256, true, kKey);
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
  writeText("watermark.par", kCopyright);
  EXPECT_EQ(run("small.tif"), 0);
  EXPECT_EQ(readText("watermarkResult.txt"), "-1\n");
  writeText("watermark.par", kAuthentication);
  EXPECT_EQ(run("small.tif"), 0);
  EXPECT_EQ(readText("watermarkResult.txt"), "1\n");
}

TEST_F(ConsoleDetector, KeyGeneratedLogoIsDetectedGivenLogoIsRefused) {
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

TEST_F(ConsoleDetector, FailuresBeforeAVerdict) {
  makeImage("a.tif", 256, 256, true, kKey);
  // No parameter file: nothing is created.
  EXPECT_EQ(run("a.tif"), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));
  // Unreadable values.
  writeText("watermark.par", "0 0 zero 0 0 1");
  EXPECT_EQ(run("a.tif"), 255);
  EXPECT_FALSE(exists("watermarkResult.txt"));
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
    std::fstream f(m_dir / "rle.tga", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2);
    f.put(10);  // run-length true-colour: refused by the console tool
  }
  for (const char* file : {"missing.tif", "corrupt.tif", "corrupt.jpg", "wide.tif", "rle.tga"}) {
    SCOPED_TRACE(file);
    fs::remove(m_dir / "watermarkResult.txt");
    EXPECT_EQ(run(file), 255);
    EXPECT_TRUE(exists("watermarkResult.txt"));
    EXPECT_EQ(readText("watermarkResult.txt"), "");
  }
}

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
    const bool ok = pictora_cli::parseDetectionRequest(
        [&]() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : EOF; }, r);
    ASSERT_EQ(ok, c.ok);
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

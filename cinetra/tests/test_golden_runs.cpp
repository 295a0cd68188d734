// Pinned outputs of whole `cinetra` runs on generated clips: MPEG-2 in,
// MPEG-2 and raw YUV out, and the detection object. The frame source's
// colour steps, the sink and the run drivers may be rebuilt for speed, but
// these bytes must not move.
//
// The MPEG files come from libavcodec's encoder, whose bytes may differ
// between FFmpeg releases: the hashes were taken with the release named
// below, and another release skips the comparison instead of failing it.
#include "testing/digest.h"
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cinetra/app/cli.h"
#include "fixtures.h"

namespace cinetra {
namespace {

namespace fs = std::filesystem;

// libavcodec release the hashes below were taken with (major, minor).
constexpr unsigned kPinnedMajor = 59, kPinnedMinor = 37;


std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Runs the program; a status above @p worst is a failure of the test.
int run(const std::vector<std::string>& args, std::string* out = nullptr, int worst = 0) {
  std::ostringstream o, e;
  const int status = app::runCli(args, o, e);
  if (out) *out = o.str();
  if (status > worst) ADD_FAILURE() << "exit " << status << " for " << args[0] << ": " << e.str();
  return status;
}

// Every frame file of a raw output, Y, U, V of frame 0, then of frame 1, ...
uint64_t rawHash(const std::string& base, int32_t frames) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t f = 0; f < frames; ++f)
    for (const char* ext : {".Y", ".U", ".V"}) h = wmtest::fnv1a(wmtest::readFile(base + std::to_string(f) + ext), h);
  return h;
}

// The detection object without its last key "calibrated" (the object the
// mark test printed before the calibrated decision was added).
std::string withoutCalibrated(const std::string& json) {
  const size_t at = json.rfind(",\"calibrated\":{");
  if (at == std::string::npos) return json;
  return json.substr(0, at) + "}\n";
}

TEST(GoldenRuns, MpegToMpegRawAndDetection) {
  const unsigned version = avcodec_version();
  if (AV_VERSION_MAJOR(version) != kPinnedMajor || AV_VERSION_MINOR(version) != kPinnedMinor)
    GTEST_SKIP() << "hashes were taken with libavcodec " << kPinnedMajor << "." << kPinnedMinor;
  struct Case {
    int32_t cols, rows, frames;
    const char* key;
    uint64_t input, mpeg, raw, json, plainJson;
  };
  // Sizes with and without whole macroblocks, a range with a short last chunk.
  const Case cases[] = {
      {176, 144, 40, "246813579", 0x053f1e3ee66bf360ull, 0xd1f14b90543eb1e6ull, 0xe17ab11d7d92f690ull,
       0xf27cf773ea0fcb08ull, 0x3b1a33e76a49140aull},
      {200, 122, 27, "5", 0xdac94161e53dd1efull, 0xc7ab074919e5a862ull, 0x0d002507237924f1ull, 0x2b52751c913c23faull,
       0x92be7e5ae432dc90ull},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.cols) + "x" + std::to_string(k.rows));
    wmtest::ScratchDir dir("cinetra_golden_runs");
    const std::string base = (fs::path(dir.path()) / "clip").string();
    // Patterned chroma, so that the colour steps see every kind of sample.
    testing::writeSequence(base, testing::movingFrames(k.rows, k.cols, k.frames, 1, 2, 11), k.rows, k.cols, 1);
    const std::string input = (fs::path(dir.path()) / "input.m2v").string();
    ASSERT_EQ(run({"cast", "--key", "11", "--level", "0", "--width", std::to_string(k.cols), "--height",
                   std::to_string(k.rows), base, input}),
              0);
    const std::string mpeg = (fs::path(dir.path()) / "marked.m2v").string();
    const std::string raw = (fs::path(dir.path()) / "marked").string();
    ASSERT_EQ(run({"cast", "--key", k.key, input, mpeg}), 0);
    ASSERT_EQ(run({"cast", "--key", k.key, input, raw + ".Y"}), 0);
    std::string json, plainJson;
    ASSERT_EQ(run({"detect", "--json", "--key", k.key, mpeg}, &json), 0);
    // The unmarked clip scores every frame with a value of its own.
    run({"detect", "--json", "--key", k.key, input}, &plainJson, 1);
    EXPECT_EQ(hex(wmtest::fnv1a(wmtest::readFile(input))), hex(k.input));
    EXPECT_EQ(hex(wmtest::fnv1a(wmtest::readFile(mpeg))), hex(k.mpeg));
    EXPECT_EQ(hex(rawHash(raw, k.frames)), hex(k.raw));
    // The mark test's object is pinned apart from the added calibrated decision.
    EXPECT_EQ(hex(wmtest::fnv1a(withoutCalibrated(json))), hex(k.json)) << json;
    EXPECT_EQ(hex(wmtest::fnv1a(withoutCalibrated(plainJson))), hex(k.plainJson)) << plainJson;
  }
}

}  // namespace
}  // namespace cinetra

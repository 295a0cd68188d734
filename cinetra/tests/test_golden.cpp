// Pinned results on a generated clip. They were taken from the plain scalar
// code (whole-frame scans, a fresh ran1 run per frame); the vector sums, the
// cached mark layout and the skipping scans must reproduce them bit for bit.
// The cast hashes hold the mark values with every neighbour's 3x3 mean in
// double (42 of the 337745 mark samples of this clip sit on an exact rounding
// tie where a single-precision mean would change them by one).
#include "testing/digest.h"
#include <gtest/gtest.h>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/detect.h"
#include "cinetra/engine/motion.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"

namespace cinetra {
namespace {

constexpr int32_t kRows = 144, kCols = 176;


const std::vector<testing::Frame>& frames() {
  static const auto f = testing::movingFrames(kRows, kCols, 30, 1, 2, 7);
  return f;
}

TEST(Golden, MarkMapsCastFramesScoresAndMotion) {
  struct Case {
    int32_t key;
    uint64_t map;
    uint64_t cast[5];
    double unmarkedSum;
  };
  const Case cases[] = {
      {31415926,
       0x15e35c700b84cad3ull,
       {0xc36ae95802feb58full, 0xbd1d0758f6d4a05full, 0x511339c01bfb9d83ull, 0x6ed3a75d24b9d9d4ull,
        0xadae4a64662d4fdcull},
       -9.3472438187868612},
      {5,
       0x164e158d28f0ca6bull,
       {0x79f9537ef7d289d8ull, 0xd5fa23a59e9afa6bull, 0x7cab50911b02c564ull, 0x83893f382aec9b30ull,
        0xfb3e3d2de37d2395ull},
       -16.549650101299378},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    clearMarkLayoutCache();
    MarkMap map;
    ASSERT_EQ(generateMarkMap(CastParams{k.key, 0}, map, frames()[0].data(), kRows, kCols), 0);
    EXPECT_EQ(wmtest::fnv1a(map.data.data(), map.data.size()), k.map);
    for (int32_t level = 0; level <= 4; ++level) {
      testing::MemorySource source(frames(), kRows, kCols);
      testing::RecordingSink sink;
      ASSERT_EQ(castRange(source, sink, "in", "out", kCols, kRows, 0, 29, k.key, level).code, 0);
      uint64_t h = 1469598103934665603ull;
      for (const auto& [n, f] : sink.frames) h = wmtest::fnv1a(f.data(), f.size(), h);
      EXPECT_EQ(h, k.cast[level]) << "level " << level;
    }
    testing::MemorySource source(frames(), kRows, kCols);
    const DetectOutcome d = detectRange(source, "in", kCols, kRows, 0, 29, k.key, DetectOptions{});
    double sum = 0;
    for (double v : d.results) sum += v;
    EXPECT_DOUBLE_EQ(sum, k.unmarkedSum);
  }
  MotionField field;
  ASSERT_TRUE(field.reset(kRows, kCols));
  estimateMotion(frames()[3].data(), frames()[2].data(), kCols, kRows, field);
  EXPECT_EQ(wmtest::fnv1a(reinterpret_cast<const uint8_t*>(field.dx.data()), field.dx.size()), 0xe31764ab389e2099ull);
  EXPECT_EQ(wmtest::fnv1a(reinterpret_cast<const uint8_t*>(field.dy.data()), field.dy.size()), 0xfe4a779ee947540cull);
}

TEST(Golden, KeysAboveTheWrapLimitFailCleanly) {
  // Past 2^31 - 1 - 54773 the generator's wrapped arithmetic yields negative
  // deviates, which count as zero: such keys cannot carry a mark, and both
  // directions end with their failure code instead of a mark.
  for (int32_t key : {INT32_MAX, 2147428875, 2147450000}) {
    SCOPED_TRACE(key);
    testing::MemorySource source(frames(), kRows, kCols);
    testing::RecordingSink sink;
    EXPECT_EQ(castRange(source, sink, "in", "out", kCols, kRows, 0, 13, key, 3).code, 6571);
    EXPECT_TRUE(sink.writes.empty());
    testing::MemorySource again(frames(), kRows, kCols);
    EXPECT_EQ(detectRange(again, "in", kCols, kRows, 0, 13, key, DetectOptions{}).code, 6580);
  }
  // The largest key below the limit works.
  testing::MemorySource source(frames(), kRows, kCols);
  testing::RecordingSink sink;
  ASSERT_EQ(castRange(source, sink, "in", "out", kCols, kRows, 0, 13, 2147428874, 3).code, 0);
  testing::MemorySource marked(testing::collect(sink, 0, 13), kRows, kCols);
  EXPECT_EQ(detectRange(marked, "in", kCols, kRows, 0, 13, 2147428874, DetectOptions{}).framesDetected, 14);
}

}  // namespace
}  // namespace cinetra

// Pinned results on a generated clip. They were taken from the plain scalar
// code (whole-frame scans, a fresh ran1 run per frame); the vector sums, the
// cached mark layout and the skipping scans must reproduce them bit for bit.
#include <gtest/gtest.h>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/detect.h"
#include "cinetra/engine/motion.h"
#include "fixtures.h"

namespace cinetra {
namespace {

constexpr int32_t kRows = 144, kCols = 176;

uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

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
       {0x20a7bf4e3cee82c2ull, 0x602bfa184da0d489ull, 0x80fbe1aff335b755ull, 0xee46e19be38efd0full,
        0xf64f796a640cc60cull},
       -9.3472438187868612},
      {5,
       0x164e158d28f0ca6bull,
       {0x1476c509fed7005bull, 0x7d9a40ad032f6bfdull, 0x1fb4d293083ccfb8ull, 0x4272ae34109a3e41ull,
        0x82c65e56ec5a71f3ull},
       -16.549650101299378},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    clearMarkLayoutCache();
    MarkMap map;
    ASSERT_EQ(generateMarkMap(CastParams{k.key, 0}, map, frames()[0].data(), kRows, kCols), 0);
    EXPECT_EQ(fnv(map.data.data(), map.data.size()), k.map);
    for (int32_t level = 0; level <= 4; ++level) {
      testing::MemorySource source(frames(), kRows, kCols);
      testing::RecordingSink sink;
      ASSERT_EQ(castRange(source, sink, "in", "out", kCols, kRows, 0, 29, k.key, level).code, 0);
      uint64_t h = 1469598103934665603ull;
      for (const auto& [n, f] : sink.frames) h = fnv(f.data(), f.size(), h);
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
  EXPECT_EQ(fnv(reinterpret_cast<const uint8_t*>(field.dx.data()), field.dx.size()), 0xe31764ab389e2099ull);
  EXPECT_EQ(fnv(reinterpret_cast<const uint8_t*>(field.dy.data()), field.dy.size()), 0xfe4a779ee947540cull);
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

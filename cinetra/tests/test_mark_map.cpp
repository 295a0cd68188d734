#include <gtest/gtest.h>

#include <cmath>

#include "cinetra/engine/mark_map.h"
#include "cinetra/engine/status.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;

MarkMap generated(int32_t key, const Frame& frame, int32_t rows, int32_t cols) {
  MarkMap map;
  EXPECT_EQ(generateMarkMap(CastParams{key, 0}, map, frame.data(), rows, cols), kStatusOk);
  return map;
}

TEST(MarkMap, SameKeySameMapOtherKeyUnrelated) {
  const int32_t rows = 144, cols = 176;
  const Frame frame = testing::movingFrames(rows, cols, 1)[0];
  const MarkMap a = generated(1234567, frame, rows, cols);
  clearMarkLayoutCache();  // drawn afresh, not replayed
  const MarkMap b = generated(1234567, frame, rows, cols);
  EXPECT_EQ(a.data, b.data);
  const MarkMap other = generated(1234568, frame, rows, cols);
  EXPECT_NE(a.data, other.data);

  // The key's own layout (a uniform frame moves nothing): about 1/21 of the
  // interior, half raising, and another key's layout shares only what
  // chance gives. (On a textured frame marks of any key drift toward the
  // same brightness edges, so moved maps share more.)
  const Frame flat(size_t(rows) * cols, 100);
  const MarkMap la = generated(1234567, flat, rows, cols);
  const MarkMap lc = generated(1234568, flat, rows, cols);
  size_t marksA = 0, marksC = 0, both = 0, raising = 0;
  for (size_t i = 0; i < la.data.size(); ++i) {
    marksA += la.data[i] != 0;
    marksC += lc.data[i] != 0;
    both += la.data[i] != 0 && lc.data[i] == la.data[i];
    raising += la.data[i] == kRaisingMark;
  }
  const double interior = double(rows - 9) * double(cols - 9);
  EXPECT_NEAR(double(marksA) / interior, 1.0 / 21, 0.004);
  EXPECT_NEAR(double(raising) / double(marksA), 0.5, 0.05);
  EXPECT_LT(double(both) / double(marksA), 1.5 / 21);
  EXPECT_NEAR(double(marksC), double(marksA), 0.1 * double(marksA));
}

TEST(MarkMap, MarksStayInsideTheMarginOfA32x32Frame) {
  const Frame frame = testing::movingFrames(32, 32, 1)[0];
  size_t seen = 0;
  for (int32_t key : {1, 2, 99, 123456789, 2000000000}) {
    SCOPED_TRACE(key);
    const MarkMap map = generated(key, frame, 32, 32);
    for (int32_t r = 0; r < 32; ++r)
      for (int32_t c = 0; c < 32; ++c) {
        if (!map.at(r, c)) continue;
        ++seen;
        EXPECT_GE(r, 5);
        EXPECT_LE(r, 27);
        EXPECT_GE(c, 5);
        EXPECT_LE(c, 27);
      }
  }
  EXPECT_GT(seen, 0u);
}

TEST(MarkMap, BrightnessMovesMarksAndEqualMeansKeepThem) {
  const int32_t rows = 64, cols = 64;
  // A uniform frame: every 7x7 mean equals the frame mean, nothing moves.
  const Frame flat(size_t(rows) * cols, 90);
  const MarkMap layout = generated(4242, flat, rows, cols);
  // Top half bright, bottom half dark: marks on bright blocks move down,
  // on dark blocks right, so the map differs from the layout exactly there.
  Frame split(size_t(rows) * cols, 40);
  for (int32_t r = 0; r < rows / 2; ++r)
    for (int32_t c = 0; c < cols; ++c) split[size_t(r) * cols + c] = 200;
  const MarkMap moved = generated(4242, split, rows, cols);
  EXPECT_NE(layout.data, moved.data);
  size_t a = 0, b = 0;
  for (size_t i = 0; i < layout.data.size(); ++i) {
    a += layout.data[i] != 0;
    b += moved.data[i] != 0;
  }
  EXPECT_EQ(a, b);  // marks only move into empty places
  // A mark in the dark area far from the edge moves at least one step right.
  for (int32_t r = 40; r < 50; ++r)
    for (int32_t c = 6; c < 50; ++c)
      if (layout.at(r, c) && !layout.at(r, c + 1)) {
        EXPECT_EQ(moved.at(r, c), 0) << r << "," << c;
        return;
      }
  FAIL() << "no movable mark found";
}

TEST(MarkMap, AMarkWhoseBlockMeanEqualsTheFrameMeanStays) {
  const int32_t rows = 64, cols = 64, key = 777;
  const Frame flat(size_t(rows) * cols, 100);
  const MarkMap layout = generated(key, flat, rows, cols);
  // A mark in the top half with room for its 7x7 block.
  int32_t mr = -1, mc = -1;
  for (int32_t r = 8; r < 20 && mr < 0; ++r)
    for (int32_t c = 8; c < 40; ++c)
      if (layout.at(r, c)) {
        mr = r;
        mc = c;
        break;
      }
  ASSERT_GE(mr, 0);
  // Top half 100, bottom half 200 (mean 150); the mark's block is 150 and a
  // block in the bottom half is 150 too, so the frame mean stays exactly 150.
  auto frameWithPatch = [&](int patch) {
    Frame f(size_t(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) f[size_t(r) * cols + c] = r < rows / 2 ? 100 : 200;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        f[size_t(mr + y) * cols + mc + x] = uint8_t(patch);
        f[size_t(40 + y) * cols + 20 + x] = uint8_t(300 - patch);
      }
    return f;
  };
  const MarkMap equal = generated(key, frameWithPatch(150), rows, cols);
  EXPECT_EQ(equal.at(mr, mc), layout.at(mr, mc));
  // One level brighter and the same mark leaves its place.
  const MarkMap brighter = generated(key, frameWithPatch(151), rows, cols);
  EXPECT_EQ(brighter.at(mr, mc), kNoMark);
}

TEST(MarkMap, BlackFrameAndBadArgumentsFail) {
  MarkMap map;
  const Frame black(32 * 32, 0);
  EXPECT_EQ(generateMarkMap(CastParams{5, 0}, map, black.data(), 32, 32), kStatusFailure);
  const Frame dim(32 * 32, 1);  // mean exactly 1 is enough
  EXPECT_EQ(generateMarkMap(CastParams{5, 0}, map, dim.data(), 32, 32), kStatusOk);
  EXPECT_EQ(generateMarkMap(CastParams{0, 0}, map, dim.data(), 32, 32), kStatusFailure);
  EXPECT_EQ(generateMarkMap(CastParams{5, 0}, map, nullptr, 32, 32), kStatusNullBuffer);
  Frame frame(32 * 32, 100);
  EXPECT_EQ(embedMarkMap(map, 5, frame.data(), 32, 32), kStatusFailure);
  EXPECT_EQ(embedMarkMap(map, -1, frame.data(), 32, 32), kStatusFailure);
  EXPECT_EQ(embedMarkMap(map, 0, frame.data(), 1, 32), kStatusFailure);
}

TEST(MarkMap, LocalMeanSkipsOutsideSamplesButKeepsTheDivisor) {
  Frame plane(5 * 5);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i);
  EXPECT_DOUBLE_EQ(localMean(plane.data(), 5, 0, 0, 1), (0 + 1 + 5 + 6) / 9.0);
  EXPECT_DOUBLE_EQ(localMean(plane.data(), 5, 2, 2, 1), (6 + 7 + 8 + 11 + 12 + 13 + 16 + 17 + 18) / 9.0);
}

// One mark on a flat frame shows the level's ring kernel as listed
// (left-right asymmetric) and the mark amplitude.
TEST(MarkMap, RingKernelsAndAmplitudesAsListed) {
  const int32_t rows = 32, cols = 32, r0 = 12, c0 = 14, base = 100;
  for (int32_t level = 0; level <= 4; ++level) {
    for (uint8_t kind : {kRaisingMark, kLoweringMark}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " kind " << int(kind));
      MarkMap map;
      map.resize(rows, cols);
      map.at(r0, c0) = kind;
      Frame frame(size_t(rows) * cols, base);
      ASSERT_EQ(embedMarkMap(map, level, frame.data(), cols, rows), kStatusOk);
      const LevelEntry& e = levelEntry(level);
      const int s = kind == kRaisingMark ? 1 : -1;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          if (!dy && !dx) continue;
          EXPECT_EQ(frame[size_t(r0 + dy) * cols + c0 + dx], base + s * e.kernel[dy + 2][dx + 2]) << dy << "," << dx;
        }
      // S = A*s (the mark's own residual is 0 on a flat frame), so the mark
      // lands at floor(A*s/8 + A*s + base + 0.5).
      const int expected = int(std::floor(e.amplitude * s * 0.125 + e.amplitude * s + base + 0.5));
      EXPECT_EQ(frame[size_t(r0) * cols + c0], expected);
      // Nothing else changes.
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
          if (std::abs(r - r0) > 2 || std::abs(c - c0) > 2) {
            ASSERT_EQ(frame[size_t(r) * cols + c], base);
          }
        }
      }
    }
  }
  // Level 0 leaves the right column of the ring untouched; level 4 has a thin ring.
  EXPECT_EQ(levelEntry(0).kernel[2][4], 0);
  EXPECT_EQ(levelEntry(0).kernel[2][0], -1);
  EXPECT_EQ(levelEntry(4).amplitude, 5);
  EXPECT_EQ(levelEntry(4).kernel[2][4], -2);
  EXPECT_EQ(levelEntry(3).kernel[0][2], -3);
}

TEST(MarkMap, OverlappingRingsAverageOppositeOffsetsAndKeepTheLarger) {
  // A raising and a lowering mark three columns apart: their rings overlap
  // with opposite signs (averaged, truncated toward zero).
  const int32_t rows = 32, cols = 32, base = 100;
  MarkMap map;
  map.resize(rows, cols);
  map.at(12, 12) = kRaisingMark;
  map.at(12, 15) = kLoweringMark;
  Frame frame(size_t(rows) * cols, base);
  ASSERT_EQ(embedMarkMap(map, 2, frame.data(), cols, rows), kStatusOk);
  const LevelEntry& e = levelEntry(2);
  // Column 14, row 10: first mark's K[0][4] = -1 (raising: -1), second mark's
  // K[0][1] = -2 times -1 = +2: (-1 + 2) / 2 = 0.
  EXPECT_EQ(e.kernel[0][4] * 1, -1);
  EXPECT_EQ(frame[size_t(10) * cols + 14], base + 0);
  // Row 14, column 13: first K[4][3] = -2 (-2), second K[4][0] = -1 -> +1: (-2+1)/2 = 0.
  EXPECT_EQ(frame[size_t(14) * cols + 13], base + 0);
  // Column 11 only in the first ring: K[2][1] = 0 stays 0.
  EXPECT_EQ(frame[size_t(12) * cols + 11], base);
}

TEST(MarkMap, MarkNeverMovesAgainstItsSign) {
  const int32_t rows = 32, cols = 32;
  MarkMap map;
  map.resize(rows, cols);
  map.at(10, 10) = kRaisingMark;
  map.at(20, 20) = kLoweringMark;
  Frame frame(size_t(rows) * cols, 128);
  frame[size_t(10) * cols + 10] = 255;  // already far above its mean
  frame[size_t(20) * cols + 20] = 0;    // already far below
  ASSERT_EQ(embedMarkMap(map, 3, frame.data(), cols, rows), kStatusOk);
  EXPECT_EQ(frame[size_t(10) * cols + 10], 255);
  EXPECT_EQ(frame[size_t(20) * cols + 20], 0);
}

TEST(MarkMap, NeighbourMeansStayInDoubleAtAnExactTie) {
  // A lone lowering mark whose value lands exactly on a rounding tie: with
  // its centre at 38 and the eight samples around it summing to 22 (mean
  // 60/9), level 0 gives S = 60/9 - 38 - 2 and
  //   v = floor(S/8 - 2 + float(60/9) + 0.5) = floor(1.0000000x).
  // Kept in double, the term S lies just above -33 1/3 and v is 1; a mean
  // rounded to single precision first pulls S below it and v drops to 0.
  // The same tie at level 1 (A = 3) with the neighbours summing to 31.
  struct Case {
    int32_t level;
    int32_t centre;
    int32_t neighbourSum;
    int32_t expected;
  };
  const Case cases[] = {{0, 38, 22, 1}, {1, 38, 31, 1}, {0, 39, 30, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE("level " + std::to_string(k.level) + " centre " + std::to_string(k.centre));
    const int32_t rows = 32, cols = 32, r = 16, c = 16;
    MarkMap map;
    map.resize(rows, cols);
    map.at(r, c) = kLoweringMark;
    Frame frame(size_t(rows) * cols, 100);
    // Spread the neighbour sum over the eight places around the mark.
    int32_t left = k.neighbourSum;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (dy == 0 && dx == 0) continue;
        const int32_t share = std::min(left, (k.neighbourSum + 7) / 8);
        frame[size_t(r + dy) * cols + (c + dx)] = static_cast<uint8_t>(share);
        left -= share;
      }
    ASSERT_EQ(left, 0);
    frame[size_t(r) * cols + c] = static_cast<uint8_t>(k.centre);
    ASSERT_EQ(embedMarkMap(map, k.level, frame.data(), cols, rows), kStatusOk);
    EXPECT_EQ(frame[size_t(r) * cols + c], k.expected);
  }
}

}  // namespace
}  // namespace cinetra

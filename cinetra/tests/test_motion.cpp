#include <gtest/gtest.h>

#include "cinetra/engine/motion.h"
#include "cinetra/engine/status.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;

// ref shows the content of cur moved by (sy, sx) pixels.
void shiftedPair(int32_t rows, int32_t cols, int32_t sy, int32_t sx, Frame& cur, Frame& ref) {
  const auto frames = testing::movingFrames(rows + 40, cols + 40, 1, 0, 0, 11);
  cur.assign(size_t(rows) * cols, 0);
  ref.assign(size_t(rows) * cols, 0);
  const int32_t bigCols = cols + 40;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      cur[size_t(r) * cols + c] = frames[0][size_t(r + 20) * bigCols + c + 20];
      ref[size_t(r) * cols + c] = frames[0][size_t(r + 20 - sy) * bigCols + c + 20 - sx];
    }
}

TEST(Motion, FindsAKnownShiftOfATexturedFrame) {
  const int32_t rows = 96, cols = 128;
  struct Case {
    int32_t sy, sx, py, px;  // shift, and the pixel shift it is stored as
  };
  // Half-pixel vectors v = 2*shift become trunc(v/2 + 1/2): positive shifts
  // stay, negative ones lose one pixel toward zero.
  const Case cases[] = {{2, 3, 2, 3}, {0, 0, 0, 0}, {-2, 1, -1, 1}, {4, -4, 4, -3}, {1, 0, 1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.sy << "," << k.sx);
    Frame cur, ref;
    shiftedPair(rows, cols, k.sy, k.sx, cur, ref);
    MotionField field;
    ASSERT_TRUE(field.reset(rows, cols));
    ASSERT_EQ(estimateMotion(cur.data(), ref.data(), cols, rows, field), kStatusOk);
    EXPECT_EQ(field.rows, rows / 16 + 1);
    EXPECT_EQ(field.cols, cols / 16 + 1);
    // Interior grid points, whose search window stays inside the frame.
    for (int32_t by = 1; by < rows / 16 - 1; ++by)
      for (int32_t bx = 1; bx < cols / 16 - 1; ++bx) {
        EXPECT_EQ(field.dyAt(by, bx), k.py) << by << "," << bx;
        EXPECT_EQ(field.dxAt(by, bx), k.px) << by << "," << bx;
      }
  }
}

TEST(Motion, HalfPixelRefinementFindsAHalfPixelShift) {
  // cur sits half a pixel to the right of ref: cur(y, x) = (ref(y, x) +
  // ref(y, x+1) + 1) >> 1, which is exactly the interpolated reference of
  // the half-pixel vector (0, +1); it is stored as the pixel shift
  // trunc(1 * 0.5 + 0.5) = 1.
  const int32_t rows = 64, cols = 80;
  const Frame ref = testing::movingFrames(rows, cols, 1, 0, 0, 3)[0];
  Frame cur(ref.size());
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const int a = ref[size_t(r) * cols + c], b = ref[size_t(r) * cols + std::min(c + 1, cols - 1)];
      cur[size_t(r) * cols + c] = uint8_t((a + b + 1) >> 1);
    }
  MotionField field;
  ASSERT_TRUE(field.reset(rows, cols));
  ASSERT_EQ(estimateMotion(cur.data(), ref.data(), cols, rows, field), kStatusOk);
  for (int32_t by = 1; by < rows / 16 - 1; ++by)
    for (int32_t bx = 1; bx < cols / 16 - 1; ++bx) {
      EXPECT_EQ(field.dxAt(by, bx), 1) << by << "," << bx;
      EXPECT_EQ(field.dyAt(by, bx), 0) << by << "," << bx;
    }
}

TEST(Motion, FlatBlocksTakeTheFirstCandidate) {
  // Every candidate of a flat frame costs 0: the first one searched
  // (-4, -4 inside the frame) stays, stored as trunc(-4 + 0.5) = -3.
  const int32_t rows = 64, cols = 64;
  const Frame flat(size_t(rows) * cols, 77);
  MotionField field;
  ASSERT_TRUE(field.reset(rows, cols));
  ASSERT_EQ(estimateMotion(flat.data(), flat.data(), cols, rows, field), kStatusOk);
  EXPECT_EQ(field.dyAt(2, 2), -3);
  EXPECT_EQ(field.dxAt(2, 2), -3);
  // At the top-left grid point the window starts at the point itself.
  EXPECT_EQ(field.dyAt(0, 0), 0);
  EXPECT_EQ(field.dxAt(0, 0), 0);
}

TEST(Motion, CompensationMovesAndWrapsInsideTheMargin) {
  const int32_t rows = 64, cols = 80;
  MotionField field;
  ASSERT_TRUE(field.reset(rows, cols));
  for (auto& v : field.dy) v = 3;
  for (auto& v : field.dx) v = -4;
  MarkMap map, moved;
  map.resize(rows, cols);
  map.at(20, 30) = kRaisingMark;
  map.at(rows - 6, 40) = kLoweringMark;   // 58 + 3 = 61 > 59: wraps to 61 - 54 = 7
  map.at(30, 7) = kRaisingMark;           // 7 - 4 = 3 < 5: wraps to 3 + 70 = 73
  ASSERT_EQ(compensateMarkMap(map, moved, field, cols, rows), kStatusOk);
  EXPECT_EQ(moved.at(23, 26), kRaisingMark);
  EXPECT_EQ(moved.at(7, 36), kLoweringMark);
  EXPECT_EQ(moved.at(33, 73), kRaisingMark);
  size_t count = 0;
  for (uint8_t v : moved.data) count += v != 0;
  EXPECT_EQ(count, 3u);

  // A later mark landing on an earlier one replaces it.
  MarkMap two;
  two.resize(rows, cols);
  for (auto& v : field.dx) v = 0;
  for (auto& v : field.dy) v = 0;
  field.dyAt(1, 1) = 1;  // rows 16..31 of columns 16..31 move down by one
  two.at(31, 20) = kRaisingMark;   // to (32, 20)
  two.at(32, 20) = kLoweringMark;  // stays at (32, 20), later in the scan
  ASSERT_EQ(compensateMarkMap(two, moved, field, cols, rows), kStatusOk);
  EXPECT_EQ(moved.at(32, 20), kLoweringMark);
  EXPECT_EQ(moved.at(31, 20), kNoMark);
}

TEST(Motion, MarksInsideTheMarginAreRefused) {
  const int32_t rows = 32, cols = 32;
  MotionField field;
  ASSERT_TRUE(field.reset(rows, cols));
  for (auto [r, c] : {std::pair{4, 10}, std::pair{10, 4}, std::pair{28, 10}, std::pair{10, 28}}) {
    SCOPED_TRACE(::testing::Message() << r << "," << c);
    MarkMap map, moved;
    map.resize(rows, cols);
    map.at(r, c) = kRaisingMark;
    EXPECT_EQ(compensateMarkMap(map, moved, field, cols, rows), kStatusFailure);
  }
  MarkMap small, moved;
  small.resize(16, 16);
  EXPECT_EQ(compensateMarkMap(small, moved, field, cols, rows), kStatusFailure);
}

}  // namespace
}  // namespace cinetra

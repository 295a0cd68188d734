// Rotation and scale search: spiral order, scale and angle sequences, the
// sign image, rescaling, and finding marks in turned and resized copies.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "test_watermark_fixtures.h"

namespace image_engine {
namespace {

using testing::countValue;
using testing::detect;
using testing::embedGrey;
using testing::filled;
using testing::sampleGrey;

TEST(WatermarkSpiral, OrderOfTheFirstRingsAndCap) {
  auto full = filled(kBaseSide, kBaseSide, 200);
  const std::vector<SpiralMark> marks = spiralMarks(*full);
  ASSERT_EQ(static_cast<int>(marks.size()), kMaxSpiralMarks);
  const std::pair<int, int> expected[] = {{0, 0},
                                          // ring 1: left column down, bottom row right, right column up, top row left
                                          {0, -1},
                                          {1, -1},
                                          {1, 0},
                                          {1, 1},
                                          {0, 1},
                                          {-1, 1},
                                          {-1, 0},
                                          {-1, -1},
                                          // ring 2 starts one below the top of its left column
                                          {-1, -2},
                                          {0, -2},
                                          {1, -2},
                                          {2, -2},
                                          {2, -1},
                                          {2, 0},
                                          {2, 1},
                                          {2, 2},
                                          {1, 2},
                                          {0, 2},
                                          {-1, 2},
                                          {-2, 2},
                                          {-2, 1},
                                          {-2, 0},
                                          {-2, -1},
                                          {-2, -2}};
  for (size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(marks[k].dr, expected[k].first);
    EXPECT_EQ(marks[k].dc, expected[k].second);
  }
  std::set<std::pair<int, int>> seen;
  for (const SpiralMark& m : marks) EXPECT_TRUE(seen.insert({m.dr, m.dc}).second);
}

TEST(WatermarkSpiral, OnlyMarksWithinRing63InOrder) {
  auto base = ByteMatrix::create(kBaseSide, kBaseSide);
  (*base)[64][64] = 100;
  (*base)[0][0] = 200;      // offset (-64, -64): outside ring 63, never listed
  (*base)[127][127] = 200;  // (63, 63)
  (*base)[64][63] = 200;    // (0, -1)
  const std::vector<SpiralMark> marks = spiralMarks(*base);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].value, 100);
  EXPECT_EQ(marks[1].dc, -1);
  EXPECT_EQ(marks[2].dr, 63);
  EXPECT_EQ(marks[2].dc, 63);
}

TEST(WatermarkSearchSequences, ScalesAndAngles) {
  EXPECT_EQ(searchScales(128, 128, 1), std::vector<int>{128});
  EXPECT_EQ(searchScales(128, 128, 0), std::vector<int>{128});
  std::vector<int> shrink{128};
  for (int s = 127; s >= 101; s -= 2) shrink.push_back(s);
  EXPECT_EQ(searchScales(100, 128, 2), shrink);  // 127, 125, ..., 101
  EXPECT_EQ(searchScales(125, 133, 3), (std::vector<int>{128, 127, 129, 132}));
  EXPECT_EQ(searchScales(200, 100, 1), std::vector<int>{128});
  const std::vector<int> wide = searchScales(100, 156, 1);
  EXPECT_EQ(wide.size(), 1u + 28u + 28u);
  EXPECT_EQ(wide[28], 100);
  EXPECT_EQ(wide.back(), 156);

  EXPECT_EQ(searchAngles(0, 0, 1), std::vector<int>{0});
  EXPECT_EQ(searchAngles(0, 10, 5), (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(searchAngles(3, 2, 1), std::vector<int>{});
  EXPECT_EQ(searchAngles(0, 3, 0), (std::vector<int>{0, 1, 2, 3}));  // non-positive step walks by 1
  EXPECT_EQ(searchAngles(0, 100000, 1).size(), 360u);
}

TEST(WatermarkSignImage, ComparesWithTheMeanAndZeroOnTheEdge) {
  auto image = filled(5, 6, 10);
  (*image)[2][2] = 11;  // above its mean
  (*image)[2][4] = 9;   // below
  (*image)[0][3] = 0;   // edge pixel of 0: not above 0
  auto sign = ByteMatrix::create(5, 6);
  signImage(*image, *sign, 5, 6);
  EXPECT_EQ((*sign)[2][2], 200);
  EXPECT_EQ((*sign)[2][4], 100);
  EXPECT_EQ((*sign)[1][1], 100);  // 10 against a mean just above 10
  EXPECT_EQ((*sign)[1][4], 200);  // 10 against a mean below 10 (the 0 and the 9 in its window)
  EXPECT_EQ((*sign)[2][3], 100);  // 10 against exactly 10: not greater
  EXPECT_EQ((*sign)[0][3], 100);
  EXPECT_EQ((*sign)[0][0], 200);  // edge pixel of 10 > 0
  EXPECT_EQ((*sign)[4][5], 200);
}

TEST(WatermarkRescale, SizesIdentityAndRefusals) {
  auto image = sampleGrey(40, 60);
  auto target = ByteMatrix::create(100, 100);
  ASSERT_EQ(rescale(*image, *target, 40, 60, 1.0f), 0);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 60; ++j) ASSERT_EQ((*target)[i][j], (*image)[i][j]);

  auto flat = filled(41, 41, 90);
  target->fill(7);
  ASSERT_EQ(rescale(*flat, *target, 41, 41, 0.5f), 0);  // 21 x 21, step 2
  for (int i = 0; i < 21; ++i)
    for (int j = 0; j < 21; ++j) ASSERT_EQ((*target)[i][j], 90) << i << "," << j;
  EXPECT_EQ((*target)[21][0], 7);
  EXPECT_EQ((*target)[0][21], 7);

  EXPECT_EQ(rescale(*flat, *target, 41, 41, 0.01f), -1);  // fewer than 2 rows
  EXPECT_EQ(rescale(*flat, *target, 41, 41, 3.0f), -1);   // does not fit the target
}

TEST(WatermarkGeometry, UnitRangeTriesOnlyTheBase) {
  auto image = sampleGrey(300, 300);
  GeometrySearchTrace trace;
  EXPECT_EQ(searchGeometry(*image, 300, 300, 17, 0, 0, 1, 128, 128, 1, &trace), 0);
  ASSERT_EQ(trace.tries.size(), 1u);
  EXPECT_EQ(trace.tries[0].scale, 128);
  EXPECT_EQ(trace.tries[0].angle, 0);
}

TEST(WatermarkGeometry, TriesFollowTheScaleAndAngleSequences) {
  auto image = sampleGrey(220, 200);
  GeometrySearchTrace trace;
  EXPECT_EQ(searchGeometry(*image, 220, 200, 17, 0, 4, 2, 110, 132, 4, &trace), 0);
  std::vector<int> scales;
  for (int s : searchScales(110, 132, 4))
    for (int a : searchAngles(0, 4, 2)) {
      (void)a;
      scales.push_back(s);
    }
  ASSERT_EQ(trace.tries.size(), scales.size());
  for (size_t k = 0; k < scales.size(); ++k) {
    EXPECT_EQ(trace.tries[k].scale, scales[k]);
    EXPECT_EQ(trace.tries[k].angle, static_cast<int>(k % 3) * 2);
  }
}

TEST(WatermarkGeometry, ImagesWithoutAWindowAreNotDetected) {
  for (auto [rows, columns] : {std::pair{126, 600}, std::pair{600, 126}, std::pair{20, 20}}) {
    SCOPED_TRACE(::testing::Message() << rows << "x" << columns);
    auto image = sampleGrey(rows, columns);
    GeometrySearchTrace trace;
    EXPECT_EQ(searchGeometry(*image, rows, columns, 17, 0, 10, 1, 100, 128, 1, &trace), 0);
    EXPECT_TRUE(trace.tries.empty());
  }
  // Scales too large for the work limit are refused.
  auto image = sampleGrey(200, 200);
  EXPECT_EQ(searchGeometry(*image, 200, 200, 17, 0, 0, 1, 128, 16384, 1000), -1);
}

// The work-image limit is known before any work: what the search refuses with
// -1 is exactly what the check reports, and the largest scale is the last one
// that fits (scales whose image cannot hold a window need no room).
TEST(WatermarkGeometry, WorkLimitIsKnownBeforeTheSearch) {
  struct Case {
    int rows, columns, largest, step;
    bool fits;
  } cases[] = {
      {200, 200, 128 * 50, 1, false},   // 10000 a side
      {1024, 300, 1280, 1, false},      // scale 10 on 1024: 10240
      {1024, 300, 1024, 1, true},       // scale 8 on 1024: exactly 8192
      {1024, 300, 1025, 1, false},
      {300, 1024, 1025, 1, false},      // either side counts
      {2, 4096, 128 * 50, 1, true},     // 2 rows never hold a window
      {200, 200, 128, 1, true},
      {1024, 300, 1024, 2, true},       // step 2: 129, 131, ..., 1023
      {1024, 300, 1026, 2, false},      // step 2 reaches 1025
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.columns << " up to " << c.largest);
    EXPECT_EQ(searchFitsWorkLimit(c.rows, c.columns, 128, c.largest, c.step), c.fits);
    if (!c.fits) {
      auto image = sampleGrey(c.rows, c.columns);
      GeometrySearchTrace trace;
      EXPECT_EQ(searchGeometry(*image, c.rows, c.columns, 17, 0, 0, 1, 128, c.largest, c.step, &trace), -1);
      EXPECT_TRUE(trace.tries.empty());
    }
  }
  struct Largest {
    int rows, columns, scale;
  } largest[] = {{1024, 300, 1024},
                 {300, 1024, 1024},
                 {4096, 4096, 256},
                 {200, 200, 5243},
                 {2, 4096, 8095}};  // 2 rows hold a window from 63.25 x on, when 4096 columns are far too many
  for (const Largest& l : largest) {
    SCOPED_TRACE(::testing::Message() << l.rows << "x" << l.columns);
    EXPECT_EQ(largestSearchScale(l.rows, l.columns), l.scale);
    EXPECT_TRUE(searchFitsWorkLimit(l.rows, l.columns, 128, l.scale, 1));
    EXPECT_FALSE(searchFitsWorkLimit(l.rows, l.columns, 128, l.scale + 1, 1));
  }
}

// A copyright-marked picture, turned or resized: the plain statistic loses the
// mark, the search finds one base block again.
struct Distortion {
  const char* name;
  double degrees;
  double factor;
  int firstAngle, lastAngle, smallest, largest;
  int expectAngleLow, expectAngleHigh, expectScaleLow, expectScaleHigh;
};

class GeometrySearchFinds : public ::testing::TestWithParam<Distortion> {};

TEST_P(GeometrySearchFinds, MarkInDistortedCopy) {
  const Distortion c = GetParam();
  const int32_t key = 5150;
  auto in = sampleGrey(512, 512, 21);
  auto marked = ByteMatrix::create(512, 512);
  ASSERT_EQ(embedGrey(key, 3, *in, *marked, 0), 0);
  auto distorted = c.degrees != 0.0 ? testing::rotated(*marked, c.degrees) : testing::resized(*marked, c.factor);
  const int rows = distorted->rows(), columns = distorted->columns();

  const testing::Detection plain = detect(key, distorted.get(), nullptr, nullptr, rows, columns, false, 0);
  EXPECT_EQ(plain.result, 0);

  GeometrySearchTrace trace;
  auto plane = ByteMatrix::create(rows, columns);
  luminance(distorted.get(), nullptr, nullptr, *plane, rows, columns);
  ASSERT_EQ(searchGeometry(*plane, rows, columns, key, c.firstAngle, c.lastAngle, 1, c.smallest, c.largest, 1, &trace),
            1);
  EXPECT_GE(trace.foundAngle, c.expectAngleLow);
  EXPECT_LE(trace.foundAngle, c.expectAngleHigh);
  EXPECT_GE(trace.foundScale, c.expectScaleLow);
  EXPECT_LE(trace.foundScale, c.expectScaleHigh);

  // Through the entry, with the search enabled.
  const testing::Detection searched = detect(key, distorted.get(), nullptr, nullptr, rows, columns, false, 0, 1,
                                             c.firstAngle, c.lastAngle, 1, c.smallest, c.largest, 1);
  EXPECT_EQ(searched.result, 1);
  EXPECT_DOUBLE_EQ(searched.log10Probability, plain.log10Probability);

  // Another key is not found.
  const testing::Detection wrong = detect(key + 1, distorted.get(), nullptr, nullptr, rows, columns, false, 0, 1,
                                          c.firstAngle, c.lastAngle, 1, c.smallest, c.largest, 1);
  EXPECT_EQ(wrong.result, 0);
}

INSTANTIATE_TEST_SUITE_P(Distortions, GeometrySearchFinds,
                         ::testing::Values(Distortion{"turned 5", 5.0, 1.0, 0, 8, 128, 128, 4, 6, 128, 128},
                                           Distortion{"shrunk 0.9", 0.0, 0.9, 0, 0, 128, 150, 0, 0, 138, 146}),
                         [](const auto& paramInfo) { return paramInfo.param.degrees != 0.0 ? "Turned" : "Shrunk"; });

}  // namespace
}  // namespace image_engine

// Mark patterns: generator determinism, spacing, border, balance, the
// rotated-disc copyright tile, its offsets and the rotation's roundings.
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/spread_keys.h"
#include "test_watermark_fixtures.h"
#include "watermark/stored_base_marks.h"

namespace image_engine {
namespace {

using testing::copyOf;
using testing::countValue;
using testing::equal;

std::unique_ptr<ByteMatrix> pattern(int32_t key, int rows, int columns, int density, int* code = nullptr) {
  auto p = ByteMatrix::create(rows, columns);
  const int c = generateMarkPattern(key, *p, rows, columns, density);
  if (code != nullptr) *code = c;
  return p;
}

TEST(WatermarkPattern, SameKeySamePatternAcrossCallsAndOtherKeysDiffer) {
  auto first = pattern(4711, 300, 280, kCopyrightDensity);
  // Other draws in between must not matter: every build restarts the generator.
  pattern(99, 64, 64, kAuthenticationDensity);
  auto second = pattern(4711, 300, 280, kCopyrightDensity);
  EXPECT_TRUE(equal(*first, *second));

  auto one = pattern(1, 300, 280, kCopyrightDensity);
  auto two = pattern(2, 300, 280, kCopyrightDensity);
  long marksOne = 0, shared = 0;
  for (size_t k = 0; k < one->size(); ++k) {
    if (one->data()[k] == 0) continue;
    ++marksOne;
    if (two->data()[k] == one->data()[k]) ++shared;
  }
  ASSERT_GT(marksOne, 1000);
  // Unrelated patterns share a mark of the same sign about 1 time in 50.
  EXPECT_LT(shared, marksOne / 10);
}

// Regression anchor: the draws of ran1 and the scan order fix the pattern
// completely; this fingerprint changes if either does.
TEST(WatermarkPattern, FingerprintOfOnePattern) {
  auto p = pattern(12345, 64, 64, kCopyrightDensity);
  uint32_t hash = 2166136261u;
  std::vector<int> firstMarks;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) {
      hash = (hash ^ (*p)[i][j]) * 16777619u;
      if ((*p)[i][j] != 0 && firstMarks.size() < 6) firstMarks.push_back(i * 1000 + j * 10 + ((*p)[i][j] == 200));
    }
  EXPECT_EQ(hash, 3472448237u) << ::testing::PrintToString(firstMarks);
}

struct PatternCase {
  int32_t key;
  int rows;
  int columns;
  int density;
};

class PatternProperties : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternProperties, SpacingBorderValuesAndBalance) {
  const PatternCase c = GetParam();
  int code = -9;
  auto p = pattern(c.key, c.rows, c.columns, c.density, &code);
  ASSERT_EQ(code, 0);
  long positive = 0, negative = 0;
  for (int i = 0; i < c.rows; ++i)
    for (int j = 0; j < c.columns; ++j) {
      const uint8_t v = (*p)[i][j];
      if (v == 0) continue;
      ASSERT_TRUE(v == 100 || v == 200) << int(v);
      ASSERT_TRUE(i >= kBorder && i < c.rows - kBorder && j >= kBorder && j < c.columns - kBorder) << i << "," << j;
      (v == 200 ? positive : negative)++;
      for (int u = -1; u <= 1; ++u)
        for (int w = -1; w <= 1; ++w) {
          if (u == 0 && w == 0) continue;
          ASSERT_EQ((*p)[i + u][j + w], 0) << "8-neighbours at " << i << "," << j;
        }
    }
  const double total = static_cast<double>(positive + negative);
  ASSERT_GT(total, 100);
  // Equal frequency: the difference stays within a few standard deviations.
  EXPECT_LT(std::fabs(static_cast<double>(positive - negative)), 4.0 * std::sqrt(total));
  // Mark rate: a free candidate becomes a mark with probability 1/density and a
  // mark blocks about two further candidates in its row and three below it.
  const double interior = static_cast<double>(c.rows - 2 * kBorder) * (c.columns - 2 * kBorder);
  const double rate = total / interior;
  EXPECT_GT(rate, 0.6 / c.density);
  EXPECT_LT(rate, 1.0 / c.density);
}

INSTANTIATE_TEST_SUITE_P(Keys, PatternProperties,
                         ::testing::Values(PatternCase{1, 128, 128, 23}, PatternCase{7, 400, 333, 23},
                                           PatternCase{123456789, 257, 512, 15}, PatternCase{2147400000, 200, 200, 15},
                                           PatternCase{42, 1000, 64, 23}));

TEST(WatermarkPattern, Refusals) {
  auto p = ByteMatrix::create(64, 64);
  EXPECT_EQ(generateMarkPattern(0, *p, 64, 64), -1);
  EXPECT_EQ(generateMarkPattern(-5, *p, 64, 64), -1);
  EXPECT_EQ(generateMarkPattern(5, *p, 65, 64), -1);  // pattern smaller than the image
  // Tiny images have no room for marks but are not an error.
  EXPECT_EQ(generateMarkPattern(5, *p, 6, 6), 0);
  EXPECT_EQ(countValue(*p, 0), 64 * 64);
}

TEST(WatermarkPattern, RotationByZeroIsIdentityAndTruncatesTowardZero) {
  auto base = pattern(321, 128, 128, kCopyrightDensity);
  auto target = ByteMatrix::create(128, 128);
  rotatePattern(*base, *target, 128, 128, 0.0f);
  EXPECT_TRUE(equal(*base, *target));

  // A quarter turn. The angle constant is a little below pi/180, so cos(90)
  // is a small positive number in single precision: (64, 28) lands on column
  // 64 - 36 cos, just below 64, which truncates to 63.
  auto point = ByteMatrix::create(128, 128);
  (*point)[64][28] = 200;
  rotatePattern(*point, *target, 128, 128, 90.0f);
  EXPECT_EQ(countValue(*target, 200), 1);
  EXPECT_EQ((*target)[100][63], 200);
  // Truncation toward zero keeps a row of -0.00006 on row 0 (floor would drop it).
  (*point)[64][28] = 0;
  (*point)[10][0] = 200;
  rotatePattern(*point, *target, 128, 128, -90.0f);
  EXPECT_EQ(countValue(*target, 200), 1);
  EXPECT_EQ((*target)[0][117], 200);

  // Points rotated off the matrix are dropped.
  auto corner = ByteMatrix::create(128, 128);
  (*corner)[0][0] = 100;
  rotatePattern(*corner, *target, 128, 128, 45.0f);
  EXPECT_EQ(countValue(*target, 100), 0);
}

void sixteenRotatedDiscs(int32_t key);

TEST(WatermarkCopyrightTile, SixteenRotatedDiscsOfTheBase) {
  // A key drawn when the tile is built, and keys whose base marks were
  // stored when the engine was built.
  for (const int32_t key : {int32_t{2024}, stored::kKeys[0], stored::kKeys[stored::kKeyCount - 1]}) {
    SCOPED_TRACE(key);
    sixteenRotatedDiscs(key);
  }
}

TEST(WatermarkCopyrightTile, StoredBaseMarksAreTheDrawnOnes) {
  // Every other key a calibrated detection scores is stored, twin dropped or not.
  const std::vector<int32_t> walk = numerics::spreadKeys(kOtherKeyWalk, kStoredOtherKeys, nullptr);
  ASSERT_EQ(stored::kKeyCount, walk.size());
  for (size_t i = 0; i < walk.size(); ++i) {
    SCOPED_TRACE(walk[i]);
    ASSERT_EQ(stored::kKeys[i], walk[i]);
    std::span<const BaseMark> kept;
    std::vector<BaseMark> drawn;
    int keptCode = 1;
    bool built = false;
    ASSERT_TRUE(storedBaseMarks(walk[i], kept, keptCode));
    const int drawnCode = copyrightBaseMarks(walk[i], drawn, built);
    ASSERT_TRUE(built);
    EXPECT_EQ(keptCode, drawnCode);
    EXPECT_EQ(std::vector<BaseMark>(kept.begin(), kept.end()), drawn);
  }
  std::span<const BaseMark> none;
  int code = 0;
  EXPECT_FALSE(storedBaseMarks(2024, none, code));
}

void sixteenRotatedDiscs(int32_t key) {
  auto tile = ByteMatrix::create(kTileSide, kTileSide);
  ASSERT_EQ(buildCopyrightTile(key, *tile), 0);

  auto disc = pattern(key, kBaseSide, kBaseSide, kCopyrightDensity);
  long outside = 0;
  for (int r = 0; r < kBaseSide; ++r)
    for (int c = 0; c < kBaseSide; ++c)
      if ((r - 64) * (r - 64) + (c - 64) * (c - 64) > 63 * 63 && (*disc)[r][c] != 0) {
        (*disc)[r][c] = 0;
        ++outside;
      }
  EXPECT_GT(outside, 0);  // the base had marks in its corners that the disc removes

  auto block = ByteMatrix::create(kBaseSide, kBaseSide);
  auto expected = ByteMatrix::create(kBaseSide, kBaseSide);
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const int br = k / 4, bc = k % 4;
    for (int r = 0; r < kBaseSide; ++r)
      std::memcpy((*block)[r], (*tile)[br * kBaseSide + r] + bc * kBaseSide, kBaseSide);
    rotatePattern(*disc, *expected, kBaseSide, kBaseSide, static_cast<float>(-115 + 23 * k));
    EXPECT_TRUE(equal(*block, *expected));
    // Rotation keeps every mark near the disc.
    for (int r = 0; r < kBaseSide; ++r)
      for (int c = 0; c < kBaseSide; ++c) {
        if ((*block)[r][c] != 0) {
          ASSERT_LE((r - 64) * (r - 64) + (c - 64) * (c - 64), 65 * 65);
        }
      }
  }
  // Block 5 is turned by 0 degrees: the disc itself.
  for (int r = 0; r < kBaseSide; ++r) std::memcpy((*block)[r], (*tile)[kBaseSide + r] + kBaseSide, kBaseSide);
  EXPECT_TRUE(equal(*block, *disc));
}

struct OffsetCase {
  int rows;
  int columns;
  int code;
  int offset;
};

class CopyrightPatternOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CopyrightPatternOffsets, TileLaidWithOffsetAndBorder) {
  const OffsetCase c = GetParam();
  const int32_t key = 77;
  auto p = ByteMatrix::create(c.rows, c.columns);
  ASSERT_EQ(buildCopyrightPattern(key, *p, c.rows, c.columns), c.code);
  if (c.code != 0) return;
  EXPECT_EQ(copyrightTileOffset(c.rows, c.columns), c.offset);
  auto tile = ByteMatrix::create(kTileSide, kTileSide);
  ASSERT_EQ(buildCopyrightTile(key, *tile), 0);
  for (int i = 0; i < c.rows; ++i)
    for (int j = 0; j < c.columns; ++j) {
      const bool inside = i >= kBorder && i < c.rows - kBorder && j >= kBorder && j < c.columns - kBorder;
      const uint8_t expected = inside ? (*tile)[(i + c.offset) % kTileSide][(j + c.offset) % kTileSide] : 0;
      ASSERT_EQ((*p)[i][j], expected) << i << "," << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyrightPatternOffsets,
                         ::testing::Values(OffsetCase{200, 600, 0, 128}, OffsetCase{300, 300, 0, 0},
                                           OffsetCase{256, 255, 0, 128}, OffsetCase{1100, 700, 0, 0},
                                           OffsetCase{128, 128, 0, 128}, OffsetCase{127, 600, -1, 0},
                                           OffsetCase{600, 127, -1, 0}));

TEST(WatermarkCopyrightPattern, RefusesNonPositiveKey) {
  auto p = ByteMatrix::create(300, 300);
  EXPECT_EQ(buildCopyrightPattern(0, *p, 300, 300), -1);
  EXPECT_EQ(buildCopyrightPattern(-3, *p, 300, 300), -1);
}

}  // namespace
}  // namespace image_engine

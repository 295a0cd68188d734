// Colour conversions, mark embedding, the detection statistic and the two
// engine entries in copyright usage.
#include <cmath>
#include <cstdint>
#include <vector>

#include "image_engine/watermark_colour.h"
#include "test_watermark_fixtures.h"

namespace image_engine {
namespace {

using testing::makeSamplePicture;
using testing::SamplePlanes;

using testing::copyOf;
using testing::countValue;
using testing::detect;
using testing::Detection;
using testing::embedGrey;
using testing::equal;
using testing::filled;
using testing::sampleGrey;

TEST(WatermarkColour, FastConversionsMatchTheDoubleFormulaEverywhere) {
  // Differences are counted and checked once at the end, as one check per colour could print
  // millions of failures.
  long mismatches = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 256; ++c) {
        // The loops run through all 256 * 256 * 256 = 16777216 triples, and each serves twice: as
        // red, green, blue here and as Y, Cb, Cr in the second half.
        const YCbCr fast = rgbToYCbCr(a, b, c);
        const YCbCr ref = rgbToYCbCrReference(a, b, c);
        if (fast.y != ref.y || fast.cb != ref.cb || fast.cr != ref.cr) ++mismatches;
        uint8_t r1, g1, b1, r2, g2, b2;
        yCbCrToRgb(a, b, c, r1, g1, b1);
        yCbCrToRgbReference(a, b, c, r2, g2, b2);
        if (r1 != r2 || g1 != g2 || b1 != b2) ++mismatches;
      }
  EXPECT_EQ(mismatches, 0);
}

// The plane conversions (vectorised where the target allows) against the
// double formulas for every colour, with varied new luminance values.
TEST(WatermarkColour, PlaneConversionsMatchTheDoubleFormulaForEveryColour) {
  // One chunk is 256 * 4096 = 2^20 colours, so 16 chunks make up all 2^24 without holding them in
  // memory at once.
  const int rows = 256, columns = 4096;  // 16 reds per chunk, every green and blue
  auto r = ByteMatrix::create(rows, columns), g = ByteMatrix::create(rows, columns),
       b = ByteMatrix::create(rows, columns), y = ByteMatrix::create(rows, columns),
       newY = ByteMatrix::create(rows, columns), oR = ByteMatrix::create(rows, columns),
       oG = ByteMatrix::create(rows, columns), oB = ByteMatrix::create(rows, columns);
  long mismatches = 0;
  for (int chunk = 0; chunk < 16; ++chunk) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        // The index is the colour itself, red in the top byte. For chunk 1, row 0, column 5 it is
        // 1048581, which splits into red 16, green 0 and blue 5.
        const int index = (chunk * rows + i) * columns + j;
        (*r)[i][j] = static_cast<uint8_t>(index >> 16);
        (*g)[i][j] = static_cast<uint8_t>(index >> 8);
        (*b)[i][j] = static_cast<uint8_t>(index);
        (*newY)[i][j] = static_cast<uint8_t>(j * 31 + i * 7 + chunk);
      }
    luminance(r.get(), g.get(), b.get(), *y, rows, columns);
    // Puts a new luminance under the old chroma. The new values follow column, row and chunk and
    // not the colour, so results beyond 0 to 255 occur and the clamping is tested as well.
    luminanceToColour(*r, *g, *b, *newY, *oR, *oG, *oB, rows, columns);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        // The expected colour is built the long way: chroma from the original pixel, then the new
        // luminance with that chroma back to red, green and blue.
        const YCbCr ref = rgbToYCbCrReference((*r)[i][j], (*g)[i][j], (*b)[i][j]);
        uint8_t er, eg, eb;
        yCbCrToRgbReference((*newY)[i][j], ref.cb, ref.cr, er, eg, eb);
        if ((*y)[i][j] != ref.y || (*oR)[i][j] != er || (*oG)[i][j] != eg || (*oB)[i][j] != eb) ++mismatches;
      }
  }
  EXPECT_EQ(mismatches, 0);
}

// The luminance of interleaved four-byte pixels (what the JPEG reader gets
// from libjpeg) against the double formula for every colour, with odd row
// lengths and starts so that the eight-pixel steps meet every alignment and
// tail, and a filler byte that must not count.
TEST(WatermarkColour, InterleavedLuminanceMatchesTheDoubleFormulaForEveryColour) {
  const int columns = 4096 + 3;
  // The eight spare bytes leave room for the largest start offset of 4 at full row length, in both
  // buffers.
  std::vector<uint8_t> rgbx(static_cast<size_t>(columns) * 4 + 8);
  std::vector<uint8_t> y(static_cast<size_t>(columns) + 8);
  long mismatches = 0;
  for (int chunk = 0; chunk < 4096; ++chunk) {
    // The offset counts bytes, not pixels, so most rows start off a four-byte boundary. Its cycle
    // of 5 and the length's cycle of 11 share no factor, which gives all 55 pairs of start and
    // length.
    const int shift = chunk % 5;  // start offset of the row in the buffers
    const int count = columns - chunk % 11;
    for (int j = 0; j < count; ++j) {
      const int index = (chunk * 4096 + j) & 0xffffff;
      uint8_t* p = rgbx.data() + shift + 4 * j;
      p[0] = static_cast<uint8_t>(index >> 16);
      p[1] = static_cast<uint8_t>(index >> 8);
      p[2] = static_cast<uint8_t>(index);
      // The filler changes from pixel to pixel, so a conversion that let it into the sum would
      // give wrong values here.
      p[3] = static_cast<uint8_t>(j * 37 + chunk);
    }
    colour::luminanceRowRgbx(rgbx.data() + shift, y.data() + shift, count);
    for (int j = 0; j < count; ++j) {
      const uint8_t* p = rgbx.data() + shift + 4 * j;
      // The output is read at the same offset the row was written to, and the colour is taken from
      // the buffer again.
      if (y[static_cast<size_t>(shift + j)] != rgbToYCbCrReference(p[0], p[1], p[2]).y) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(WatermarkColour, KnownValuesAndClamps) {
  // Greys have both chroma values at 128. Pure red has luminance 0.299 * 255 = 76.2, kept as 76.
  struct Case {
    int r, g, b, y, cb, cr;
  } cases[] = {{0, 0, 0, 0, 128, 128},
               {255, 255, 255, 255, 128, 128},
               {255, 0, 0, 76, 85, 255},
               {0, 0, 255, 29, 255, 107},
               {10, 200, 30, 124, 75, 47}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
    const YCbCr v = rgbToYCbCr(c.r, c.g, c.b);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(v.cb, c.cb);
    EXPECT_EQ(v.cr, c.cr);
  }
  uint8_t r, g, b;
  yCbCrToRgb(0, 128, 0, r, g, b);  // red channel below 1 -> 0, green above 255 -> 255
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 91);
  // Blue would be 255 plus 1.772 * 127, about 480, and is held at 255 where a plain cast to a byte
  // would wrap.
  yCbCrToRgb(255, 255, 128, r, g, b);
  EXPECT_EQ(b, 255);
}

// The last argument is the radius, and the divisor is always the full window, 9 for radius 1. At a
// top or left edge the mean therefore comes out too low, which callers near those edges must
// expect.
TEST(WatermarkLocalMean, SkipsNegativeIndicesButKeepsTheDivisor) {
  auto m = filled(5, 5, 9);
  EXPECT_FLOAT_EQ(localMean(*m, 2, 2, 1), 9.0f);
  EXPECT_FLOAT_EQ(localMean(*m, 0, 0, 1), 4.0f);  // four cells of 9, divided by 9
  // On the top edge six of the nine cells exist: 6 * 9 / 9 = 6.
  EXPECT_FLOAT_EQ(localMean(*m, 0, 2, 1), 6.0f);
  // Radius 2 at the centre takes in all 25 cells of the plane, so no cell is skipped.
  EXPECT_FLOAT_EQ(localMean(*m, 2, 2, 2), 9.0f);
}

// One isolated mark on a flat plane: the ring takes the level's mask and the
// centre ends +/- amplitude from its new 3 x 3 mean.
TEST(WatermarkEmbedMarks, IsolatedMarkRingAndCentre) {
  for (int level = 0; level <= 3; ++level)
    for (uint8_t markValue : {kPositiveMark, kNegativeMark}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " mark " << int(markValue));
      // The sign turns the whole mask over: a positive mark darkens its ring and lifts its centre,
      // a negative one does the reverse.
      const int sign = markValue == kPositiveMark ? 1 : -1;
      auto plane = filled(20, 20, 100);
      auto p = ByteMatrix::create(20, 20);
      (*p)[10][10] = markValue;
      ASSERT_EQ(embedMarks(*plane, *p, 20, 20, level, false), 0);
      const RingMask* mask = ringMask(level);
      for (int u = -2; u <= 2; ++u)
        for (int v = -2; v <= 2; ++v) {
          // The centre is checked apart, below, as its value depends on the mean of its neighbours
          // and not on the mask cells.
          if (u == 0 && v == 0) continue;
          EXPECT_EQ((*plane)[10 + u][10 + v], 100 + mask->cells[u + 2][v + 2] * sign) << u << "," << v;
        }
      // Of 400 pixels the centre and the 16 border cells of the 5 x 5 mask change, leaving 383.
      // The inner eight have mask 0, and at level 0 the four corners are 0 too, leaving 387.
      EXPECT_EQ(countValue(*plane, 100), 400 - 1 - 16 + (level == 0 ? 4 : 0));
      // The mean includes the centre itself, so one grey level moves this distance by only 8/9 and
      // rounding costs up to 4/9. At level 0 the centre is 102, its mean 100.22 and the distance
      // 1.78 for an amplitude of 2.
      const double e = (*plane)[10][10] - localMean(*plane, 10, 10, 1);
      EXPECT_NEAR(e, sign * mask->amplitude, 0.5);
    }
}

TEST(WatermarkEmbedMarks, RingMaskTable) {
  // For each level: the corners, the middle of each side, the remaining ring cells, and the
  // amplitude of the centre.
  const int expected[4][4] = {{0, -1, -1, 2}, {-1, -2, -1, 4}, {-2, -3, -2, 6}, {-3, -5, -3, 8}};
  for (int level = 0; level < 4; ++level) {
    const RingMask* m = ringMask(level);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cells[0][0], expected[level][0]);
    EXPECT_EQ(m->cells[4][4], expected[level][0]);
    EXPECT_EQ(m->cells[0][2], expected[level][1]);
    EXPECT_EQ(m->cells[2][4], expected[level][1]);
    EXPECT_EQ(m->cells[1][0], expected[level][2]);
    EXPECT_EQ(m->cells[4][3], expected[level][2]);
    // The inner 3 x 3 square stays 0, so the ring does not disturb the pixels that the centre is
    // compared with.
    EXPECT_EQ(m->cells[1][1], 0);
    EXPECT_EQ(m->cells[2][2], 0);
    EXPECT_EQ(m->amplitude, expected[level][3]);
  }
  // Levels outside 0 to 3 have no mask, and the null pointer must be checked before use.
  EXPECT_EQ(ringMask(4), nullptr);
  EXPECT_EQ(ringMask(-1), nullptr);
}

// Two marks two columns apart: their rings overlap in the rows above and
// below. Row 8 (two above the marks) shows the merge rules.
TEST(WatermarkEmbedMarks, OverlappingRingsMerge) {
  // In these rows 200 acts as a positive mark and 100 as a negative one. At level 3 the left ring
  // puts -3 -3 -5 -3 -3 on columns 8 to 12 and the right one the same on 10 to 14. Column 10 then
  // keeps -5 for equal signs, giving 95, and takes (-5 + 3) / 2 = -1 for opposite ones, giving 99.
  struct Case {
    int level;
    uint8_t left, right;
    int row8[7];  // columns 8..14
  } cases[] = {
      // Same signs: the stronger value stays, the cell's own on a tie.
      {3, 200, 200, {97, 97, 95, 97, 95, 97, 97}},
      // Opposite signs meet halfway, truncated toward zero.
      {3, 200, 100, {97, 97, 99, 100, 101, 103, 103}},
      // (1 + -2) / 2 truncates to 0, (2 + -1) / 2 as well.
      {1, 200, 100, {99, 99, 100, 100, 100, 101, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " " << int(c.left) << "/" << int(c.right));
    auto plane = filled(20, 24, 100);
    auto p = ByteMatrix::create(20, 24);
    (*p)[10][10] = c.left;
    (*p)[10][12] = c.right;
    // Both rings are laid on a plane of 100, so each pixel minus 100 is the merged ring value.
    ASSERT_EQ(embedMarks(*plane, *p, 20, 24, c.level, false), 0);
    for (int j = 8; j <= 14; ++j) EXPECT_EQ((*plane)[8][j], c.row8[j - 8]) << "column " << j;
    // The column between the marks is inside both inner squares: untouched.
    EXPECT_EQ((*plane)[9][11], 100);
    // This pixel lies within one step of both centres, where both masks are 0, so the overlap has
    // nothing to merge.
    EXPECT_EQ((*plane)[11][11], 100);
  }
}

TEST(WatermarkEmbedMarks, AuthenticationChangesOnlyMarkPixels) {
  auto plane = sampleGrey(200, 180);
  // A copy is needed because embedMarks works in place.
  auto original = copyOf(*plane);
  auto p = ByteMatrix::create(200, 180);
  ASSERT_EQ(generateMarkPattern(55, *p, 200, 180, kAuthenticationDensity), 0);
  // The final true leaves out the ring. Dense marks would run into each other's rings, and every
  // pixel away from a mark has to keep its value.
  ASSERT_EQ(embedMarks(*plane, *p, 200, 180, 2, true), 0);
  long changed = 0;
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 180; ++j)
      if ((*plane)[i][j] != (*original)[i][j]) {
        // A mark may leave its pixel as it was, so the check runs one way: a changed pixel must be
        // a mark, but not every mark must show a change.
        ASSERT_NE((*p)[i][j], 0) << i << "," << j;
        ++changed;
      }
  // Guards against an embedding that does nothing, which would pass the check above.
  EXPECT_GT(changed, 1000);
}

// Each call breaks a single rule: a level above or below the four masks, or a side of one pixel.
TEST(WatermarkEmbedMarks, Refusals) {
  auto plane = filled(20, 20, 100);
  auto p = ByteMatrix::create(20, 20);
  EXPECT_EQ(embedMarks(*plane, *p, 20, 20, 4, false), -1);
  EXPECT_EQ(embedMarks(*plane, *p, 20, 20, -1, false), -1);
  EXPECT_EQ(embedMarks(*plane, *p, 1, 20, 2, false), -1);
  EXPECT_EQ(embedMarks(*plane, *p, 20, 1, 2, false), -1);
}

// --- the statistic --------------------------------------------------------

TEST(WatermarkMarkStatistic, GroupsOfFewerThanTwoMarksSayNothing) {
  // Flat plane 50, one positive mark raised to 60 and many negative marks
  // lowered to 40: a single positive mark has no variance.
  auto plane = filled(64, 64, 50);
  auto p = ByteMatrix::create(64, 64);
  (*p)[10][10] = kPositiveMark;
  (*plane)[10][10] = 60;
  // The grid gives 10 x 14 = 140 negative marks, four pixels apart so that no 3 x 3 mean takes in
  // another mark. The values 40 to 42 give this group a spread of its own.
  for (int i = 20; i < 60; i += 4)
    for (int j = 5; j < 60; j += 4) {
      (*p)[i][j] = kNegativeMark;
      (*plane)[i][j] = static_cast<uint8_t>(40 + (i + j) % 3);
    }
  double lp = 0.0;
  MarkCounts counts;
  auto tamper = ByteMatrix::create(64, 64);
  // The return value counts disagreeing marks. It is 0 as the positive mark is above its mean and
  // the negative ones are below theirs.
  EXPECT_EQ(markStatistic(*plane, *p, tamper.get(), 64, 64, &lp, &counts), 0);
  EXPECT_EQ(counts.positive, 1);
  EXPECT_GT(counts.negative, 50);
  // However clear the 140 negative marks are, one positive mark has no variance, so the
  // probability takes the fixed undefined value while the counts and the ratio stay valid.
  EXPECT_DOUBLE_EQ(lp, kUndefinedLog10Probability);
  EXPECT_FLOAT_EQ(counts.ratio, 1.0f);

  // With a second positive mark the test is defined and decisive.
  (*p)[10][20] = kPositiveMark;
  (*plane)[10][20] = 61;
  // The two positive marks differ slightly, 60 and 61, so their group now has a mean and a spread.
  // More negative means stronger evidence, hence the check for less than the threshold.
  markStatistic(*plane, *p, tamper.get(), 64, 64, &lp, &counts);
  EXPECT_LT(lp, kDetectionThreshold);
}

TEST(WatermarkMarkStatistic, EqualMeansWithoutSpreadSayNothing) {
  // Every mark, positive or negative, stands 8 above its mean: t is 0/0.
  auto plane = filled(64, 64, 10);
  auto p = ByteMatrix::create(64, 64);
  bool positive = true;
  // The 14 x 14 grid gives 98 marks of each sign. Each has eight neighbours of 10, so its mean is
  // (80 + 19) / 9 = 11 and it stands 19 - 11 = 8 above it.
  for (int i = 5; i < 60; i += 4)
    for (int j = 5; j < 60; j += 4) {
      (*p)[i][j] = positive ? kPositiveMark : kNegativeMark;
      (*plane)[i][j] = 19;
      positive = !positive;
    }
  double lp = 0.0;
  MarkCounts counts;
  // The tamper map is optional here and may be null.
  markStatistic(*plane, *p, nullptr, 64, 64, &lp, &counts);
  EXPECT_GT(counts.positive, 10);
  EXPECT_GT(counts.negative, 10);
  // Equal group means and no variance must end in the undefined value and not let a NaN reach the
  // caller.
  EXPECT_DOUBLE_EQ(lp, kUndefinedLog10Probability);
}

TEST(WatermarkMarkStatistic, TamperMapAndDisagreementCount) {
  auto plane = filled(32, 32, 100);
  auto p = ByteMatrix::create(32, 32);
  // The 7 occurs in no result, so it shows which cells the statistic has written.
  auto tamper = filled(32, 32, 7);
  // positive above mean (agrees), positive at mean (disagrees: e <= 0),
  // negative below (agrees), negative above (disagrees)
  (*p)[5][5] = kPositiveMark;
  (*plane)[5][5] = 110;
  (*p)[5][15] = kPositiveMark;
  (*p)[15][5] = kNegativeMark;
  (*plane)[15][5] = 90;
  (*p)[15][15] = kNegativeMark;
  (*plane)[15][15] = 101;
  double lp = 0.0;
  MarkCounts counts;
  // Two of the four marks disagree, and that count is the return value. A mark level with its mean
  // does not count as agreeing.
  EXPECT_EQ(markStatistic(*plane, *p, tamper.get(), 32, 32, &lp, &counts), 2);
  EXPECT_EQ((*tamper)[5][5], 255);
  EXPECT_EQ((*tamper)[5][15], 127);
  EXPECT_EQ((*tamper)[15][5], 255);
  EXPECT_EQ((*tamper)[15][15], 127);
  // Only the four mark cells are written. A caller who wants zeros elsewhere has to clear the map
  // first.
  EXPECT_EQ(countValue(*tamper, 7), 32 * 32 - 4);
  // The ratio is agreeing marks over all marks, here 2 of 4.
  EXPECT_FLOAT_EQ(counts.ratio, 0.5f);
}

// --- the entries ----------------------------------------------------------

struct RoundTrip {
  int level;
  bool colour;
  int rows;
  int columns;
};

class EmbedDetectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Embeds once and detects three times: with the right key, with the next key and on the picture
// before marking. The last two show that a find needs both the mark and its key.
TEST_P(EmbedDetectRoundTrip, FoundWithTheKeyNotWithAnother) {
  const RoundTrip c = GetParam();
  const int32_t key = 918273;
  SamplePlanes in = makeSamplePicture(c.rows, c.columns, 3);
  WatermarkKey k;
  k.key = key;
  k.level = c.level;
  std::unique_ptr<ByteMatrix> out[3] = {ByteMatrix::create(c.rows, c.columns), ByteMatrix::create(c.rows, c.columns),
                                        ByteMatrix::create(c.rows, c.columns)};
  std::unique_ptr<ByteMatrix> grey;
  const ByteMatrix* red = in.red.get();
  // The grey case puts its single plane in the red position and passes null for green and blue, on
  // input as well as on output.
  if (!c.colour) {
    grey = sampleGrey(c.rows, c.columns, 3);
    red = grey.get();
  }
  ASSERT_EQ(embedWatermark(k, red, c.colour ? in.green.get() : nullptr, c.colour ? in.blue.get() : nullptr, c.rows,
                           c.columns, c.colour, out[0].get(), c.colour ? out[1].get() : nullptr,
                           c.colour ? out[2].get() : nullptr, 0, 0, nullptr, 0, 0),
            0);
  const ByteMatrix* g = c.colour ? out[1].get() : nullptr;
  const ByteMatrix* b = c.colour ? out[2].get() : nullptr;

  const Detection right = detect(key, out[0].get(), g, b, c.rows, c.columns, c.colour, 0);
  EXPECT_EQ(right.result, 1);
  // The value is a base 10 logarithm, so -4 stands for a probability of 1 in 10000.
  EXPECT_LE(right.log10Probability, -4.0);
  EXPECT_GT(right.ratio, 0.8f);

  const Detection wrong = detect(key + 1, out[0].get(), g, b, c.rows, c.columns, c.colour, 0);
  // Zero means that the detection ran and found nothing; a refused call would give -1 and must not
  // pass for a miss.
  EXPECT_EQ(wrong.result, 0);
  EXPECT_GT(wrong.log10Probability, -4.0);

  // The unmarked picture does not carry the mark either.
  const Detection plain = detect(key, red, c.colour ? in.green.get() : nullptr, c.colour ? in.blue.get() : nullptr,
                                 c.rows, c.columns, c.colour, 0);
  EXPECT_EQ(plain.result, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, EmbedDetectRoundTrip,
                         ::testing::Values(RoundTrip{0, true, 384, 512}, RoundTrip{1, true, 384, 512},
                                           RoundTrip{2, true, 384, 512}, RoundTrip{3, true, 384, 512},
                                           RoundTrip{0, false, 300, 420}, RoundTrip{1, false, 300, 420},
                                           RoundTrip{2, false, 300, 420}, RoundTrip{3, false, 300, 420},
                                           RoundTrip{2, true, 200, 600}, RoundTrip{1, false, 128, 140}));

TEST(WatermarkEntries, GreyEmbeddingWritesOnlyTheRedOutput) {
  auto in = sampleGrey(256, 256);
  auto out = ByteMatrix::create(256, 256);
  ASSERT_EQ(embedGrey(5, 2, *in, *out, 0), 0);
  long changed = 0;
  // Adds one for each pixel that differs, since the comparison yields 0 or 1.
  for (size_t k = 0; k < in->size(); ++k) changed += in->data()[k] != out->data()[k];
  // The bounds are wide, 6553 and 32768 of 65536 pixels: the mark with its ring must reach a good
  // part of the picture but leave more than half of it alone.
  EXPECT_GT(changed, 256 * 256 / 10);
  EXPECT_LT(changed, 256 * 256 / 2);
}

TEST(WatermarkEntries, FlatImageHasNoEvidence) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    auto plane = filled(300, 300, 137);
    // One plane stands for red, green and blue. Equal channels are grey, so the luminance is as
    // flat in colour as it is in grey.
    const Detection d =
        detect(31337, plane.get(), colour ? plane.get() : nullptr, colour ? plane.get() : nullptr, 300, 300, colour, 0);
    EXPECT_EQ(d.result, 0);
    // No evidence is reported as -0.1, well short of the -4 needed for a find, and the call still
    // counts as done.
    EXPECT_DOUBLE_EQ(d.log10Probability, -0.1);
  }
}

TEST(WatermarkEntries, LevelFourPassesTheCheckButFails) {
  auto in = sampleGrey(256, 256);
  auto out = ByteMatrix::create(256, 256);
  // There are masks for levels 0 to 3 only, so level 4 ends in -1 just like 5 and -1.
  EXPECT_EQ(embedGrey(5, 4, *in, *out, 0), -1);
  EXPECT_EQ(embedGrey(5, 5, *in, *out, 0), -1);
  EXPECT_EQ(embedGrey(5, -1, *in, *out, 0), -1);
  // Authentication draws no ring but refuses level 4 all the same.
  EXPECT_EQ(embedGrey(5, 4, *in, *out, 1), -1);
}

TEST(WatermarkEntries, TooSmallForTheCopyrightPattern) {
  // One side of 127 is enough for a refusal, whichever side it is and however long the other one.
  for (auto [rows, columns] : {std::pair{127, 600}, std::pair{600, 127}, std::pair{50, 50}}) {
    SCOPED_TRACE(::testing::Message() << rows << "x" << columns);
    auto in = sampleGrey(rows, columns);
    auto out = ByteMatrix::create(rows, columns);
    EXPECT_EQ(embedGrey(5, 2, *in, *out, 0), -1);
    // Detection returns -1 here, so a picture that is too small is not reported as one without a
    // mark.
    EXPECT_EQ(detect(5, in.get(), nullptr, nullptr, rows, columns, false, 0).result, -1);
  }
}

TEST(WatermarkEntries, MissingAliasedAndBadArguments) {
  const int n = 200;
  auto r = sampleGrey(n, n), g = sampleGrey(n, n, 2), b = sampleGrey(n, n, 3);
  auto oR = ByteMatrix::create(n, n), oG = ByteMatrix::create(n, n), oB = ByteMatrix::create(n, n);
  // One row short of the image size passed along with it, so reading it to the end would run past
  // its rows.
  auto small = ByteMatrix::create(n - 1, n);
  // Each case breaks one rule and leaves the rest valid, so its -1 can be traced to that rule. The
  // aliased cases matter because writing an output over an input would change colours that are
  // still to be read, also across channels as in blue into red.
  struct Case {
    const char* name;
    const ByteMatrix *r, *g, *b;
    ByteMatrix *oR, *oG, *oB;
    bool colour;
    int key;
    int rows;
  } cases[] = {
      {"no red", nullptr, g.get(), b.get(), oR.get(), oG.get(), oB.get(), true, 5, n},
      {"no output red", r.get(), g.get(), b.get(), nullptr, oG.get(), oB.get(), true, 5, n},
      {"grey in place", r.get(), nullptr, nullptr, r.get(), nullptr, nullptr, false, 5, n},
      {"no green", r.get(), nullptr, b.get(), oR.get(), oG.get(), oB.get(), true, 5, n},
      {"no blue", r.get(), g.get(), nullptr, oR.get(), oG.get(), oB.get(), true, 5, n},
      {"no output green", r.get(), g.get(), b.get(), oR.get(), nullptr, oB.get(), true, 5, n},
      {"no output blue", r.get(), g.get(), b.get(), oR.get(), oG.get(), nullptr, true, 5, n},
      {"green in place", r.get(), g.get(), b.get(), oR.get(), g.get(), oB.get(), true, 5, n},
      {"blue into red", r.get(), g.get(), b.get(), b.get(), oG.get(), oB.get(), true, 5, n},
      {"red into blue", r.get(), g.get(), b.get(), oR.get(), oG.get(), r.get(), true, 5, n},
      {"zero key", r.get(), g.get(), b.get(), oR.get(), oG.get(), oB.get(), true, 0, n},
      {"negative key", r.get(), g.get(), b.get(), oR.get(), oG.get(), oB.get(), true, -7, n},
      {"plane smaller than the image", small.get(), g.get(), b.get(), oR.get(), oG.get(), oB.get(), true, 5, n},
      {"zero rows", r.get(), g.get(), b.get(), oR.get(), oG.get(), oB.get(), true, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatermarkKey k;
    k.key = c.key;
    k.level = 2;
    // The column count is n in every case; only the rows vary, to reach the zero size.
    EXPECT_EQ(embedWatermark(k, c.r, c.g, c.b, c.rows, n, c.colour, c.oR, c.oG, c.oB, 0, 0, nullptr, 0, 0), -1);
  }
  // Detection needs red, and green and blue for colour.
  EXPECT_EQ(detect(5, nullptr, g.get(), b.get(), n, n, true, 0).result, -1);
  // The colour flag decides which planes are required: with it set, a single missing plane is
  // refused.
  EXPECT_EQ(detect(5, r.get(), nullptr, b.get(), n, n, true, 0).result, -1);
  EXPECT_EQ(detect(5, r.get(), g.get(), nullptr, n, n, true, 0).result, -1);
  EXPECT_EQ(detect(0, r.get(), g.get(), b.get(), n, n, true, 0).result, -1);
  // Plane sizes are checked in grey detection too, against the rows and columns passed in.
  EXPECT_EQ(detect(5, small.get(), nullptr, nullptr, n, n, false, 0).result, -1);
  // A grey detection ignores green and blue.
  EXPECT_EQ(detect(5, r.get(), nullptr, nullptr, n, n, false, 0).result, 0);
}

TEST(WatermarkEntries, AuthenticationLeavesCopyrightDensityAlone) {
  const int n = 320;
  auto in = sampleGrey(n, n);
  // The same embedding runs before and after an authentication embedding with the same key. Any
  // density or generator state carried from one usage to the next would make the first and third
  // pictures differ.
  auto before = ByteMatrix::create(n, n), after = ByteMatrix::create(n, n), auth = ByteMatrix::create(n, n);
  ASSERT_EQ(embedGrey(99, 2, *in, *before, 0), 0);
  ASSERT_EQ(embedGrey(99, 2, *in, *auth, 1), 0);
  ASSERT_EQ(embedGrey(99, 2, *in, *after, 0), 0);
  EXPECT_TRUE(equal(*before, *after));

  // The copyright pattern after an authentication run has the density-23 rate.
  auto p = ByteMatrix::create(n, n);
  // Only the success of the call is checked here; the density is measured on the base tile below.
  ASSERT_EQ(buildCopyrightPattern(99, *p, n, n), 0);
  auto tile = ByteMatrix::create(kBaseSide, kBaseSide);
  generateMarkPattern(99, *tile, kBaseSide, kBaseSide, kAuthenticationDensity);
  ASSERT_EQ(generateMarkPattern(99, *tile, kBaseSide, kBaseSide, kCopyrightDensity), 0);
  const double rate23 = static_cast<double>(kBaseSide * kBaseSide - countValue(*tile, 0)) / (122.0 * 122.0);
  // The rate may not exceed one mark in kCopyrightDensity pixels, but may fall short by up to 40
  // percent.
  EXPECT_LT(rate23, 1.0 / kCopyrightDensity);
  EXPECT_GT(rate23, 0.6 / kCopyrightDensity);
}

TEST(WatermarkEntries, DetectionWithoutMapsOrOutputs) {
  auto in = sampleGrey(300, 300);
  auto out = ByteMatrix::create(300, 300);
  ASSERT_EQ(embedGrey(8, 1, *in, *out, 0), 0);
  WatermarkKey k;
  k.key = 8;
  EXPECT_EQ(detectWatermark(k, out.get(), nullptr, nullptr, nullptr, 300, 300, false, nullptr, nullptr, 0, nullptr, 0,
                            nullptr, nullptr, 0, 0, 0, 0, 0, 1, 128, 128, 1),
            1);
  // Authentication needs both maps.
  EXPECT_EQ(detectWatermark(k, out.get(), nullptr, nullptr, nullptr, 300, 300, false, nullptr, nullptr, 1, nullptr, 0,
                            nullptr, nullptr, 0, 0, 0, 0, 0, 1, 128, 128, 1),
            -1);
}

}  // namespace
}  // namespace image_engine

namespace image_engine {
namespace {

// The entries work from the compact copyright layout without pattern or
// luminance planes; they must agree bit for bit with the plane form built
// from buildCopyrightPattern, embedMarks and markStatistic.
struct PlaneFormCase {
  int rows;
  int columns;
  bool colour;
  int level;
};

// Runs one comparison for each size, colour mode and level, since the compact layout must handle
// edges and partial tiles exactly as full planes do.
class CopyrightPlaneForm : public ::testing::TestWithParam<PlaneFormCase> {};

TEST_P(CopyrightPlaneForm, EntriesMatchThePlaneForm) {
  const PlaneFormCase c = GetParam();
  const int32_t key = 60606;
  SamplePlanes in = makeSamplePicture(c.rows, c.columns, 9);
  auto grey = testing::sampleGrey(c.rows, c.columns, 9);
  const ByteMatrix* red = c.colour ? in.red.get() : grey.get();
  const ByteMatrix* green = c.colour ? in.green.get() : nullptr;
  const ByteMatrix* blue = c.colour ? in.blue.get() : nullptr;

  // Plane form.
  auto y = ByteMatrix::create(c.rows, c.columns);
  // For grey the green and blue pointers are null and red alone supplies the luminance.
  luminance(red, green, blue, *y, c.rows, c.columns);
  auto pattern = ByteMatrix::create(c.rows, c.columns);
  // The pattern is kept after embedding, as both detections below need it unchanged.
  ASSERT_EQ(buildCopyrightPattern(key, *pattern, c.rows, c.columns), 0);
  // This marks y in place; from here on it holds the new luminance, not that of the input.
  ASSERT_EQ(embedMarks(*y, *pattern, c.rows, c.columns, c.level, false), 0);
  std::unique_ptr<ByteMatrix> expected[3] = {ByteMatrix::create(c.rows, c.columns),
                                             ByteMatrix::create(c.rows, c.columns),
                                             ByteMatrix::create(c.rows, c.columns)};
  if (c.colour) {
    // The chroma comes from the original colours and only the luminance from y, so the unmarked
    // planes must still be at hand.
    luminanceToColour(*red, *green, *blue, *y, *expected[0], *expected[1], *expected[2], c.rows, c.columns);
  } else {
    expected[0] = testing::copyOf(*y);
  }

  // Entry.
  std::unique_ptr<ByteMatrix> out[3] = {ByteMatrix::create(c.rows, c.columns), ByteMatrix::create(c.rows, c.columns),
                                        ByteMatrix::create(c.rows, c.columns)};
  WatermarkKey k;
  k.key = key;
  k.level = c.level;
  ASSERT_EQ(embedWatermark(k, red, green, blue, c.rows, c.columns, c.colour, out[0].get(),
                           c.colour ? out[1].get() : nullptr, c.colour ? out[2].get() : nullptr, 0, 0, nullptr, 0, 0),
            0);
  // Compares all three planes in colour and only the first in grey, where the other two outputs
  // were never passed in.
  for (int p = 0; p < (c.colour ? 3 : 1); ++p) EXPECT_TRUE(testing::equal(*out[p], *expected[p])) << "plane " << p;

  // Detection on the marked planes, both ways.
  const ByteMatrix* g = c.colour ? out[1].get() : nullptr;
  const ByteMatrix* b = c.colour ? out[2].get() : nullptr;
  auto markedY = ByteMatrix::create(c.rows, c.columns);
  // The luminance is computed again from the marked planes. In colour it can differ from y, since
  // rounding and clamping have changed the pixels, and detection sees only those planes.
  luminance(out[0].get(), g, b, *markedY, c.rows, c.columns);
  auto tamper = ByteMatrix::create(c.rows, c.columns);
  double lp = 0.0;
  MarkCounts counts;
  markStatistic(*markedY, *pattern, tamper.get(), c.rows, c.columns, &lp, &counts);
  const testing::Detection d = testing::detect(key, out[0].get(), g, b, c.rows, c.columns, c.colour, 0);
  // Exact equality of floating point values is meant: both forms have to add the same terms in an
  // order that gives the same bits.
  EXPECT_EQ(d.log10Probability, lp);
  EXPECT_EQ(d.ratio, counts.ratio);
  // The maps are compared cell by cell, so a mark misplaced by one pixel shows even when the
  // totals happen to agree.
  EXPECT_TRUE(testing::equal(*d.tamperMap, *tamper));

  // And on an unmarked picture, where the statistic is not saturated at -99.
  luminance(red, green, blue, *markedY, c.rows, c.columns);
  tamper->clear();
  // Uses the same pattern on the picture before marking, where agreement is close to even and the
  // value depends on every single mark.
  markStatistic(*markedY, *pattern, tamper.get(), c.rows, c.columns, &lp, &counts);
  const testing::Detection plain = testing::detect(key, red, green, blue, c.rows, c.columns, c.colour, 0);
  EXPECT_EQ(plain.log10Probability, lp);
  EXPECT_EQ(plain.ratio, counts.ratio);
  // About half of the marks disagree by chance here, so this map exercises both of its values far
  // more than the marked one.
  EXPECT_TRUE(testing::equal(*plain.tamperMap, *tamper));
}

// The sizes include a side at the 128 minimum, odd sides such as 513 x 515, wide pictures and one
// of 700 x 1100.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyrightPlaneForm,
                         ::testing::Values(PlaneFormCase{200, 600, true, 2}, PlaneFormCase{300, 300, false, 3},
                                           PlaneFormCase{700, 1100, true, 0}, PlaneFormCase{128, 255, false, 1},
                                           PlaneFormCase{513, 515, true, 3}));

}  // namespace
}  // namespace image_engine

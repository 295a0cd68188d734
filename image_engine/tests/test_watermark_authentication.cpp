// Authentication usage: dense marks without the ring, the tampered-region
// map and its window operations.
#include <cstdint>
#include <random>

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
using testing::filled;
using testing::sampleGrey;

// The straightforward definition of both window operations.
std::unique_ptr<ByteMatrix> bruteForce(const ByteMatrix& src, int windowRows, int windowColumns, bool dilate) {
  // Slow on purpose: this spells out the rule cell by cell, so dilateMap and erodeMap can be
  // checked against it whatever shortcut they take.
  const int rows = src.rows(), columns = src.columns();
  // Integer halves make an even window act like the next smaller odd one: 2 gives 0 and changes no
  // neighbour, 4 gives 1 (three cells), 22 gives 10 (21 cells).
  const int hr = (windowRows - 1) / 2, hc = (windowColumns - 1) / 2;
  auto out = ByteMatrix::create(rows, columns);
  // Dilation spreads from any non-zero cell, so a 127 counts as much as a 255, and the output
  // holds just 0 and 255.
  if (dilate) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j)
        if (src[i][j] != 0)
          for (int u = -hr; u <= hr; ++u)
            for (int v = -hc; v <= hc; ++v)
              if (i + u >= 0 && i + u < rows && j + v >= 0 && j + v < columns) (*out)[i + u][j + v] = 255;
  } else {
    // Erosion starts full and each cell that is not exactly 255 clears its window, so 127 counts
    // as a hole here. Cells beyond the border are not treated as holes, hence the edge of a full
    // map stays set.
    out->fill(255);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j)
        if (src[i][j] != 255)
          for (int u = -hr; u <= hr; ++u)
            for (int v = -hc; v <= hc; ++v)
              if (i + u >= 0 && i + u < rows && j + v >= 0 && j + v < columns) (*out)[i + u][j + v] = 0;
  }
  return out;
}

TEST(WatermarkRegionMaps, DilateAndErodeMatchTheirDefinition) {
  // A fixed seed gives the same maps on every run; the sequence of mt19937 is laid down by the C++
  // standard.
  std::mt19937 random(5);
  // The sizes cover 1 x 1, even sides, unequal sides and windows larger than the 37 x 53 map. A
  // side of 200 has a half of 99, so it spans every row from any cell.
  const int windows[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {4, 7}, {22, 9}, {41, 41}, {200, 3}, {1, 99}};
  for (const auto& w : windows)
    for (int density : {2, 30, 97}) {
      SCOPED_TRACE(::testing::Message() << w[0] << "x" << w[1] << " density " << density);
      auto src = ByteMatrix::create(37, 53);
      for (size_t k = 0; k < src->size(); ++k) {
        const auto r = static_cast<uint32_t>(random() % 100);
        // Mixes both non-zero values, which the two operations treat differently. At density 30,
        // odd draws below 30 become 255 and even ones 127, about 15 percent each; the rest are 0.
        src->data()[k] = r < static_cast<uint32_t>(density) ? (r % 2 ? 255 : 127) : 0;
      }
      auto dilated = ByteMatrix::create(37, 53);
      dilated->fill(9);  // the target is cleared first
      dilateMap(*src, *dilated, 37, 53, w[0], w[1]);
      EXPECT_TRUE(testing::equal(*dilated, *bruteForce(*src, w[0], w[1], true)));
      auto eroded = ByteMatrix::create(37, 53);
      erodeMap(*src, *eroded, 37, 53, w[0], w[1]);
      EXPECT_TRUE(testing::equal(*eroded, *bruteForce(*src, w[0], w[1], false)));
    }
}

// The rectangle is half open: rows 1 to 3 and columns 2 to 5 are written for the arguments 1, 2,
// 4, 6, and the target keeps its old 1 elsewhere.
TEST(WatermarkRegionMaps, XorMapsRectangleAndErrors) {
  auto a = filled(10, 12, 255), b = filled(10, 12, 0), t = filled(10, 12, 1);
  (*b)[2][3] = 127;
  EXPECT_EQ(xorMaps(a.get(), b.get(), t.get(), 1, 2, 4, 6), 0);
  // 255 xor 127 is 128, the value that marks a disagreement lying inside a region.
  EXPECT_EQ((*t)[2][3], 128);
  EXPECT_EQ((*t)[1][2], 255);
  EXPECT_EQ((*t)[3][5], 255);
  EXPECT_EQ((*t)[4][5], 1);  // end row excluded
  EXPECT_EQ((*t)[1][6], 1);  // end column excluded
  EXPECT_EQ((*t)[0][0], 1);
  EXPECT_EQ(xorMaps(a.get(), b.get(), t.get(), 0, 0, 10, 12), 0);
  // The full rectangle covers all 120 cells, and the single 127 in b turns one of them into 128,
  // which leaves 119.
  EXPECT_EQ(countValue(*t, 255), 119);

  // A missing map gives -1, while a rectangle that does not fit gives -21, so a caller can tell
  // the two apart.
  EXPECT_EQ(xorMaps(nullptr, b.get(), t.get(), 0, 0, 1, 1), -1);
  EXPECT_EQ(xorMaps(a.get(), nullptr, t.get(), 0, 0, 1, 1), -1);
  EXPECT_EQ(xorMaps(a.get(), b.get(), nullptr, 0, 0, 1, 1), -1);
  // One broken bound per row: negative start row, negative start column, end row past 10, end
  // column past 12, then a start beyond its end in rows and in columns.
  const int bad[][4] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 11, 5}, {0, 0, 5, 13}, {5, 0, 4, 5}, {0, 6, 5, 5}};
  for (const auto& r : bad) EXPECT_EQ(xorMaps(a.get(), b.get(), t.get(), r[0], r[1], r[2], r[3]), -21);
  auto small = filled(5, 5, 0);
  // The rectangle fits both sources but not the 5 x 5 target, so the target's size is checked too.
  EXPECT_EQ(xorMaps(a.get(), b.get(), small.get(), 0, 0, 10, 12), -21);
}

TEST(WatermarkRegionMaps, WindowSizes) {
  // All divisions truncate. With 13000 marks on 512 x 512, 13000 / 512 gives 25, then 14848 / 675
  // gives 21, plus 1 makes 22. When a count per line drops to 0 the side becomes twice the image
  // side plus 1, so 50 gives 101, whose half of 50 reaches across the image from any cell.
  struct Case {
    long marks;
    int rows, columns;
    int windowRows, windowColumns;
  } cases[] = {
      {13000, 512, 512, 22, 22},  // kc = kr = 25: 29 * 512 / 675 + 1
      {13000, 256, 1024, 98, 6},  // kc = 12, kr = 50
      {100, 50, 50, 38, 38},      // kc = kr = 2: 6 * 50 / 8 + 1
      {30, 50, 50, 101, 101},     // fewer marks than columns: whole image
      {30, 10, 50, 21, 5},        // kc = 0, kr = 3
      {0, 40, 60, 81, 121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marks);
    const RegionWindow w = regionWindow(c.marks, c.rows, c.columns);
    EXPECT_EQ(w.rows, c.windowRows);
    EXPECT_EQ(w.columns, c.windowColumns);
  }
}

TEST(WatermarkRegionMaps, TinyMarkCountsFlagTheWholeImage) {
  auto tamper = ByteMatrix::create(20, 30);
  auto region = ByteMatrix::create(20, 30), work = ByteMatrix::create(20, 30);
  (*tamper)[10][10] = 127;
  (*tamper)[5][5] = 255;
  // Twelve marks are fewer than both the 20 rows and the 30 columns, so the window spans the image
  // and the one disagreeing mark flags all 600 cells.
  buildRegionMap(*tamper, *region, *work, 20, 30, 12);
  EXPECT_EQ(countValue(*region, 255), 20 * 30);
  EXPECT_EQ((*tamper)[5][5], 0);  // agreeing marks are dropped from the tamper map
  EXPECT_EQ((*tamper)[10][10], 127);
  (*tamper)[10][10] = 255;
  // The region map is still full from the first call, so finding it all zero shows that each call
  // rebuilds it. No 127 is left to spread, and the 255 counts as agreement.
  buildRegionMap(*tamper, *region, *work, 20, 30, 12);
  EXPECT_EQ(countValue(*region, 0), 20 * 30);
}

struct AuthCase {
  int rows;
  int columns;
  int level;
};

class AuthenticationUnchanged : public ::testing::TestWithParam<AuthCase> {};

// An untouched marked picture must be accepted with no region flagged. The last argument 1 of
// embedGrey and detect selects authentication.
TEST_P(AuthenticationUnchanged, AuthenticWithEmptyRegionMap) {
  const AuthCase c = GetParam();
  auto in = sampleGrey(c.rows, c.columns, 11);
  auto out = ByteMatrix::create(c.rows, c.columns);
  ASSERT_EQ(embedGrey(4242, c.level, *in, *out, 1), 0);
  const Detection d = detect(4242, out.get(), nullptr, nullptr, c.rows, c.columns, false, 1);
  EXPECT_EQ(d.result, 1);
  EXPECT_LE(d.log10Probability, -4.0);
  // The ratio is the share of marks standing on the side of their local mean that their sign asks
  // for, so hardly any may have been lost to clipping or to neighbours.
  EXPECT_GT(d.ratio, 0.99f);
  EXPECT_EQ(countValue(*d.regionMap, 0), static_cast<long>(c.rows) * c.columns);
  // Only disagreeing marks remain in the tamper map.
  EXPECT_EQ(countValue(*d.tamperMap, 0) + countValue(*d.tamperMap, 127), static_cast<long>(c.rows) * c.columns);

  // The next key lays out another pattern, so the marks look random to it. The result is 0, not
  // found, as opposed to -1 for a refused call.
  const Detection wrong = detect(4243, out.get(), nullptr, nullptr, c.rows, c.columns, false, 1);
  EXPECT_EQ(wrong.result, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AuthenticationUnchanged,
                         ::testing::Values(AuthCase{50, 50, 2}, AuthCase{50, 50, 3}, AuthCase{256, 320, 0},
                                           AuthCase{256, 320, 2}, AuthCase{97, 400, 1}));

TEST(WatermarkAuthentication, ColourRoundTrip) {
  const int rows = 240, columns = 260;
  SamplePlanes in = makeSamplePicture(rows, columns, 4);
  auto r = ByteMatrix::create(rows, columns), g = ByteMatrix::create(rows, columns),
       b = ByteMatrix::create(rows, columns);
  WatermarkKey k;
  k.key = 6;
  k.level = 3;
  ASSERT_EQ(embedWatermark(k, in.red.get(), in.green.get(), in.blue.get(), rows, columns, true, r.get(), g.get(),
                           b.get(), 1, 0, nullptr, 0, 0),
            0);
  // Detection recomputes luminance from colours that were rounded and clamped to eight bits, which
  // can turn a few marks, so this bound is looser than the grey one.
  const Detection d = detect(6, r.get(), g.get(), b.get(), rows, columns, true, 1);
  EXPECT_EQ(d.result, 1);
  EXPECT_GT(d.ratio, 0.9f);
}

TEST(WatermarkAuthentication, PaintedRectangleIsLocated) {
  const int rows = 400, columns = 400;
  auto in = sampleGrey(rows, columns, 12);
  auto out = ByteMatrix::create(rows, columns);
  ASSERT_EQ(embedGrey(777, 2, *in, *out, 1), 0);
  // Paint a 70 x 90 rectangle with a smooth ramp.
  const int top = 150, left = 200, height = 70, width = 90;
  // The ramp runs from 90 to 119 and rises by 1 every three columns, so a pixel is at most a third
  // of a grey level from its 3 x 3 mean and the old marks inside are gone.
  for (int i = top; i < top + height; ++i)
    for (int j = left; j < left + width; ++j) (*out)[i][j] = static_cast<uint8_t>(90 + (j - left) / 3);
  const Detection d = detect(777, out.get(), nullptr, nullptr, rows, columns, false, 1);
  EXPECT_EQ(d.result, 1);  // enough marks remain outside
  long insideCovered = 0, inside = 0, farCovered = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const bool covered = (*d.regionMap)[i][j] == 255;
      // A four pixel rim is left out because region edges are not exact. That leaves 62 x 82 =
      // 5084 cells, of which more than 4829 must be covered.
      if (i >= top + 4 && i < top + height - 4 && j >= left + 4 && j < left + width - 4) {
        ++inside;
        insideCovered += covered;
      }
      // Cells within 25 pixels outside the rectangle are not judged, since the window may carry a
      // region a little over its edge; beyond that no cell may be flagged.
      const bool far = i < top - 25 || i >= top + height + 25 || j < left - 25 || j >= left + width + 25;
      if (far) farCovered += covered;
    }
  EXPECT_GT(insideCovered, inside * 95 / 100);
  EXPECT_EQ(farCovered, 0);
  // The display map: 255 in regions, 128 at disagreeing marks inside them.
  auto display = ByteMatrix::create(rows, columns);
  // Combining the maps gives 0 xor 255 = 255 for plain region cells and 127 xor 255 = 128 for
  // disagreeing marks in them; a disagreeing mark outside stays 127.
  ASSERT_EQ(xorMaps(d.tamperMap.get(), d.regionMap.get(), display.get(), 0, 0, rows, columns), 0);
  EXPECT_GT(countValue(*display, 128), 50);
}

TEST(WatermarkAuthentication, IsolatedDisagreementsAreErodedAway) {
  const int rows = 300, columns = 300;
  auto in = sampleGrey(rows, columns, 13);
  auto out = ByteMatrix::create(rows, columns);
  ASSERT_EQ(embedGrey(31, 2, *in, *out, 1), 0);
  auto pattern = ByteMatrix::create(rows, columns);
  // Rebuilds the pattern from the same key, size and density as the embedding, so that the test
  // knows where the marks sit and which sign each has.
  ASSERT_EQ(generateMarkPattern(31, *pattern, rows, columns, kAuthenticationDensity), 0);
  // Flip three far-apart marks so that they disagree.
  int flipped = 0;
  // Visits rows 40, 140 and 240 and takes the first mark from column 40 on, which keeps the three
  // about 100 rows apart.
  for (int i = 40; i < rows && flipped < 3; i += 100)
    for (int j = 40; j < columns; ++j)
      if ((*pattern)[i][j] != 0) {
        (*out)[i][j] = (*pattern)[i][j] == kPositiveMark ? 0 : 255;
        ++flipped;
        break;
      }
  ASSERT_EQ(flipped, 3);
  const Detection d = detect(31, out.get(), nullptr, nullptr, rows, columns, false, 1);
  EXPECT_EQ(d.result, 1);
  // Exactly three means that every other mark still agrees, so the empty region map below comes
  // from the window operations and not from a lack of disagreements.
  EXPECT_EQ(countValue(*d.tamperMap, 127), 3);
  EXPECT_EQ(countValue(*d.regionMap, 255), 0);
}

}  // namespace
}  // namespace image_engine

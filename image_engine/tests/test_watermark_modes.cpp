// Multibit message, binary logo and visible logo modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "watermark/watermark_internal.h"
#include "image_engine/watermark_modes.h"
#include "test_watermark_fixtures.h"

namespace image_engine {
namespace {

using testing::makeSamplePicture;
using testing::SamplePlanes;

using testing::sampleGrey;

// Holds its planes through owning pointers. Initialiser lists must keep the order red, green,
// blue, because the tests fill it positionally.
struct Colour {
  ByteMatrixPtr r, g, b;
};

Colour sampleColour(int rows, int columns, uint32_t seed = 3) {
  SamplePlanes p = makeSamplePicture(rows, columns, seed);
  return {std::move(p.red), std::move(p.green), std::move(p.blue)};
}

// --- multibit -----------------------------------------------------------------

TEST(Multibit, BitsRoundTripAndPadding) {
  uint8_t bits[64];
  messageToBits("A", 8, bits);
  // 'A' = 0x41: bits 0 and 6, least significant first.
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[6], 1);
  for (int k = 8; k < 64; ++k) EXPECT_EQ(bits[k], 0) << k;
  // Eight characters plus the closing zero, which is the size used wherever a message is read
  // back.
  char message[9];
  bitsToMessage(bits, 8, message);
  EXPECT_STREQ(message, "A");
  // Bytes after the first zero give zero bits.
  const char withTail[8] = {'a', 0, 'x', 'y', 'z', 'w', 'v', 'u'};
  // If the zero did not end the message, 'x' = 0x78 in byte 2 would set bits 19 to 22, and the
  // loop below would see them.
  messageToBits(withTail, 8, bits);
  for (int k = 8; k < 64; ++k) EXPECT_EQ(bits[k], 0) << k;
}

// Pins which side the edge values fall on: 0.75 still counts as possible and 0.6 is already not
// found, so a change from > to >= at either place shows up here.
TEST(Multibit, DecisionThresholds) {
  EXPECT_EQ(multibitDecision(0.76f), MultibitDecision::kDetected);
  EXPECT_EQ(multibitDecision(0.75f), MultibitDecision::kPossible);
  EXPECT_EQ(multibitDecision(0.7f), MultibitDecision::kPossible);
  EXPECT_EQ(multibitDecision(0.6f), MultibitDecision::kNotFound);
  EXPECT_EQ(multibitDecision(0.5f), MultibitDecision::kNotFound);
}

// The message has exactly eight letters, so all 64 bits carry text and none of them is padding.
TEST(Multibit, EightLettersBackAtEveryLevel) {
  auto in = sampleGrey(512, 512);
  for (int level = 0; level <= 3; ++level) {
    SCOPED_TRACE(level);
    auto out = ByteMatrix::create(512, 512);
    ASSERT_EQ(embedMultibit({77, level}, in.get(), nullptr, nullptr, 512, 512, false, out.get(), nullptr, nullptr,
                            "Pictora!"),
              0);
    float score = 0;
    char message[9];
    uint8_t bits[64];
    // Detection gets level 0 whatever level was embedded, so reading back must not depend on
    // knowing the strength. The 1 after the message asks for the whole image; the partial test
    // passes 0 there.
    ASSERT_EQ(detectMultibit({77, 0}, out.get(), nullptr, nullptr, 512, 512, false, &score, message, 1, bits), 0);
    EXPECT_STREQ(message, "Pictora!");
    EXPECT_GT(score, kMultibitDetectedScore);
    uint8_t expected[64];
    messageToBits("Pictora!", 8, expected);
    // Compares the raw bits as well as the text, so an error in the detector's bit output is not
    // hidden by a correct message.
    EXPECT_EQ(std::memcmp(bits, expected, 64), 0);
  }
}

TEST(Multibit, ShortMessagePaddedColourAndWrongKey) {
  Colour in = sampleColour(600, 520);
  Colour out{ByteMatrix::create(600, 520), ByteMatrix::create(600, 520), ByteMatrix::create(600, 520)};
  ASSERT_EQ(embedMultibit({9, 2}, in.r.get(), in.g.get(), in.b.get(), 600, 520, true, out.r.get(), out.g.get(),
                          out.b.get(), "Hi"),
            0);
  float score = 0;
  char message[9];
  ASSERT_EQ(detectMultibit({9, 0}, out.r.get(), out.g.get(), out.b.get(), 600, 520, true, &score, message, 1), 0);
  // Compares all nine bytes, because a string comparison would stop at the first zero and miss
  // garbage in the padding.
  EXPECT_EQ(std::memcmp(message, "Hi\0\0\0\0\0\0\0", 9), 0);
  // Same marked planes, neighbouring key. The call itself must still succeed with 0; that nothing
  // was found is told by the score alone, which may at most equal the possible threshold.
  ASSERT_EQ(detectMultibit({10, 0}, out.r.get(), out.g.get(), out.b.get(), 600, 520, true, &score, message, 1), 0);
  EXPECT_LE(score, kMultibitPossibleScore);
}

TEST(Multibit, PartialDetectionReadsTopLeftQuarter) {
  auto in = sampleGrey(1024, 1024);
  auto out = ByteMatrix::create(1024, 1024);
  ASSERT_EQ(embedMultibit({5, 1}, in.get(), nullptr, nullptr, 1024, 1024, false, out.get(), nullptr, nullptr,
                          "quarter1"),
            0);
  // Spoil everything outside the top-left 512 x 512: partial detection must not look there.
  auto spoiled = testing::copyOf(*out);
  // The outer area gets its unmarked input pixels back, so it still looks natural but carries no
  // message. A detector that read it would mix unmarked samples into its bits.
  for (int i = 0; i < 1024; ++i)
    for (int j = 0; j < 1024; ++j)
      if (i >= 512 || j >= 512) (*spoiled)[i][j] = (*in)[i][j];
  float score = 0;
  char message[9];
  // The 0 after the message selects partial detection. For 1024 x 1024 that is the 512 x 512 block
  // left intact above.
  ASSERT_EQ(detectMultibit({5, 0}, spoiled.get(), nullptr, nullptr, 1024, 1024, false, &score, message, 0), 0);
  EXPECT_STREQ(message, "quarter1");
  EXPECT_GT(score, kMultibitDetectedScore);
}

// Embedding needs at least 512 on both sides: 511 rows are refused although 600 columns would do,
// while the 512 x 512 images in the other tests pass. Detection has no such limit and must return
// 0 even for 100 x 100.
TEST(Multibit, RefusalsAndSmallDetection) {
  auto in = sampleGrey(511, 600);
  auto out = ByteMatrix::create(511, 600);
  EXPECT_EQ(embedMultibit({5, 1}, in.get(), nullptr, nullptr, 511, 600, false, out.get(), nullptr, nullptr, "x"), -1);
  auto big = sampleGrey(512, 512);
  auto bigOut = ByteMatrix::create(512, 512);
  // Level 4 is one above the highest level that the round trip test embeds.
  EXPECT_EQ(embedMultibit({5, 4}, big.get(), nullptr, nullptr, 512, 512, false, bigOut.get(), nullptr, nullptr, "x"),
            -1);
  // Input and output are the same plane here: embedding in place is refused.
  EXPECT_EQ(embedMultibit({5, 1}, big.get(), nullptr, nullptr, 512, 512, false, big.get(), nullptr, nullptr, "x"), -1);
  // A small image leaves bits without marks: they read 0 and add nothing.
  auto small = sampleGrey(100, 100);
  float score = 0;
  char message[9];
  ASSERT_EQ(detectMultibit({5, 0}, small.get(), nullptr, nullptr, 100, 100, false, &score, message, 1), 0);
  // These two bounds also rule out NaN, since a comparison with NaN is false and would fail the
  // test.
  EXPECT_GE(score, 0.5f);
  EXPECT_LE(score, 1.0f);
}

// --- binary logo ----------------------------------------------------------------

ByteMatrixPtr crossLogo(int side, uint8_t on = 255) {
  // Sets the middle row, the middle column and the main diagonal. Side 16 gives 16 + 16 - 1 + 15 =
  // 46 set cells and 210 clear ones; the diagonal keeps the logo from being its own mirror image.
  auto logo = ByteMatrix::create(side, side);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) (*logo)[i][j] = (i == side / 2 || j == side / 2 || i == j) ? on : 0;
  return logo;
}

TEST(Logo, PrimesAndCatMap) {
  // A prime argument is its own answer, as for 4999 and 2; otherwise the search goes down, as from
  // 100 to 97.
  EXPECT_EQ(largestPrimeNotAbove(4999), 4999);
  EXPECT_EQ(largestPrimeNotAbove(5000), 4999);
  EXPECT_EQ(largestPrimeNotAbove(100), 97);
  EXPECT_EQ(largestPrimeNotAbove(2), 2);
  // Period by brute force for small squares: the largest return time of the starting points.
  for (int n : {5, 12, 31, 64}) {
    for (int a : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(a));
      long largest = 1;
      for (int x = 0; x < std::min(n, 8); ++x)
        for (int y = 0; y < n; ++y) {
          // The second line of the step uses the px just updated, so the order of the two matters.
          // The map has determinant 1 and is therefore a permutation of the square, which
          // guarantees that the loop ends. Example for n = 5, a = 1: (1,0) goes to (1,2), (3,3)
          // and back to (1,0), so 3 steps.
          long px = x, py = y, steps = 0;
          do {
            px = (px + a * py) % n;
            py = (py + (a + 1) * px) % n;
            ++steps;
          } while (px != x || py != y);
          largest = std::max(largest, steps);
        }
      const int period = catMapPeriod(n, a, a + 1);
      EXPECT_EQ(period, largest);
      // T iterations bring every pixel back; k then T - k is the identity.
      auto src = ByteMatrix::create(n, n);
      // Values run from 1 to 250 and avoid 0, so a cell that the map never wrote cannot pass for a
      // pixel.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) (*src)[i][j] = static_cast<uint8_t>(1 + (i * n + j) % 250);
      auto mid = ByteMatrix::create(n, n);
      auto back = ByteMatrix::create(n, n);
      applyCatMap(n, a, a + 1, 3, *src, *mid);
      // For n = 5, a = 1 the period is 3, so this call runs 0 iterations and must still copy its
      // input to the output.
      applyCatMap(n, a, a + 1, period - 3, *mid, *back);
      EXPECT_TRUE(testing::equal(*src, *back));
      // Three single steps equal one call of three iterations.
      auto step = testing::copyOf(*src);
      auto tmp = ByteMatrix::create(n, n);
      for (int k = 0; k < 3; ++k) {
        applyCatMap(n, a, a + 1, 1, *step, *tmp);
        // The swap makes the newest result the input of the next step, so after the loop it is in
        // step, not in tmp.
        std::swap(step, tmp);
      }
      EXPECT_TRUE(testing::equal(*step, *mid));
    }
  }
}

TEST(Logo, PatternCodes) {
  auto pattern = ByteMatrix::create(512, 512);
  struct Case {
    const char* name;
    int rows, columns, side;
    uint8_t extra;
    int expected;
  } cases[] = {
      {"64x64 in 256x256 too large", 256, 256, 64, 0, kLogoTooLarge},
      {"three grey levels", 512, 512, 16, 128, kLogoNotBinary},
      {"two values 0 and 255", 512, 512, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto logo = crossLogo(c.side);
    // Cell (0,1) is clear in the 16 x 16 cross, so writing 128 there adds a third grey level
    // beside 0 and 255.
    if (c.extra != 0) (*logo)[0][1] = c.extra;
    EXPECT_EQ(buildLogoPattern(7, *pattern, c.rows, c.columns, 2, logo.get(), c.side, c.side), c.expected);
  }
  auto logo = crossLogo(16);
  EXPECT_EQ(buildLogoPattern(7, *pattern, 512, 512, 2, nullptr, 16, 16), -1);
  // The stated 17 x 16 is not square and does not match the 16 x 16 logo.
  EXPECT_EQ(buildLogoPattern(7, *pattern, 512, 512, 2, logo.get(), 17, 16), -1);
  // Same key, same pattern; both signs present, borders clear.
  auto again = ByteMatrix::create(512, 512);
  ASSERT_EQ(buildLogoPattern(7, *pattern, 512, 512, 2, logo.get(), 16, 16), 0);
  ASSERT_EQ(buildLogoPattern(7, *again, 512, 512, 2, logo.get(), 16, 16), 0);
  EXPECT_TRUE(testing::equal(*pattern, *again));
  EXPECT_GT(testing::countValue(*pattern, kPositiveMark), 0);
  EXPECT_GT(testing::countValue(*pattern, kNegativeMark), 0);
  // The OR is 0 only if all three cells are 0. Row 2 is included so that a border narrower than
  // three rows is noticed.
  for (int k = 0; k < 512; ++k) EXPECT_EQ((*pattern)[0][k] | (*pattern)[k][511] | (*pattern)[2][k], 0);
}

// Embeds into a grey image at level 2. Type 1 lets the key generate the logo, with a null logo and
// side 0; type 2 uses the square logo passed in. The embedding code is returned unchanged.
int embedLogo(int32_t key, const ByteMatrix& in, ByteMatrix& out, int type, const ByteMatrix* logo, int side) {
  return embedWatermark({key, 2}, &in, nullptr, nullptr, in.rows(), in.columns(), false, &out, nullptr, nullptr, 0,
                        type, logo, side, side);
}

TEST(Logo, SixteenInFiveTwelveDetectsAndExtracts) {
  auto in = sampleGrey(512, 512);
  auto out = ByteMatrix::create(512, 512);
  auto logo = crossLogo(16);
  ASSERT_EQ(embedLogo(21, *in, *out, 2, logo.get(), 16), 0);
  struct Case {
    int32_t key;
    int expected;
  } cases[] = {{21, 1}, {22, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto extracted = ByteMatrix::create(16, 16);
    auto tamper = ByteMatrix::create(512, 512);
    double lp = 0;
    float ratio = 0;
    // Returns 1 when the mark is found and 0 when it is not. The extracted logo is examined in
    // both cases.
    const int r = detectWatermark({c.key, 0}, out.get(), nullptr, nullptr, tamper.get(), 512, 512, false, &lp, &ratio,
                                  0, nullptr, 2, extracted.get(), logo.get(), 16, 16, 0, 0, 0, 1, 128, 128, 1);
    EXPECT_EQ(r, c.expected);
    long exact = 0;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) exact += (*extracted)[i][j] == ((*logo)[i][j] ? 213 : 0);
    if (c.expected == 1) {
      EXPECT_EQ(exact, 256);  // trunc(36 * 255 / 43) where the logo is set, 0 elsewhere
    } else {
      // An all-zero result would already match the 210 clear cells of the cross, so staying below
      // 128 also shows that the wrong key gives scattered values and not a blank logo.
      EXPECT_LT(exact, 128);  // no structure with another key
    }
  }
}

TEST(Logo, KeyGeneratedLogoAndTooLarge) {
  auto in = sampleGrey(300, 300);
  auto out = ByteMatrix::create(300, 300);
  ASSERT_EQ(embedLogo(31, *in, *out, 1, nullptr, 0), 0);
  // The caller supplies the buffer for the extracted logo, so the side that the generator chose
  // for this image size has to be asked for first.
  const int side = generatedLogoSide(300, 300);
  auto extracted = ByteMatrix::create(side, side);
  auto tamper = ByteMatrix::create(300, 300);
  double lp = 0;
  float ratio = 0;
  EXPECT_EQ(detectWatermark({31, 0}, out.get(), nullptr, nullptr, tamper.get(), 300, 300, false, &lp, &ratio, 0,
                            nullptr, 1, extracted.get(), nullptr, 0, 0, 0, 0, 0, 1, 128, 128, 1),
            1);
  // The generated logo read back: only 0 and one full value.
  long set = 0;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const uint8_t v = (*extracted)[i][j];
      EXPECT_TRUE(v == 0 || v >= 200) << int(v);
      set += v != 0;
    }
  // Together with the next check this demands both values, since a uniformly empty or full logo
  // would pass the loop above.
  EXPECT_GT(set, 0);
  EXPECT_LT(set, side * side);
  auto small = sampleGrey(256, 256);
  auto smallOut = ByteMatrix::create(256, 256);
  auto big = crossLogo(64);
  EXPECT_EQ(embedLogo(31, *small, *smallOut, 2, big.get(), 64), kLogoTooLarge);
}

// --- visible logo ---------------------------------------------------------------

TEST(Visible, HsvRoundTripIsExact) {
  // The coarse steps in red and green keep this to 86 * 52 * 256 = 1,144,832 colours. They still
  // include black and greys such as (15,15,15), where hue has no defined value and a careless
  // division would be by zero.
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; ++b) {
        float h, s, v;
        rgbToHsv(r, g, b, h, s, v);
        uint8_t r2, g2, b2;
        hsvToRgb(h, s, v, r2, g2, b2);
        // ASSERT stops at the first bad colour; EXPECT could print over a million failures.
        ASSERT_TRUE(r2 == r && g2 == g && b2 == b) << r << " " << g << " " << b;
      }
}

TEST(Visible, GreyCases) {
  auto in = testing::filled(40, 60, 100);
  auto logo = crossLogo(5);
  struct Case {
    const char* name;
    int position, strength;
    float coverage;
    int expectCode;
    long changed;  // pixels that differ from the input, -1: any
  } cases[] = {
      {"coverage 0 centre: only the centre darkens", 1, 10, 0.0f, 0, 1},
      {"strength 0 leaves it", 1, 0, 0.5f, 0, 0},
      {"unknown position copies", 3, 10, 0.5f, 0, 0},
      // The square logo scaled to the image's area is 49 x 49: clipped to the 40 rows.
      {"coverage 1 centre, clipped", 1, 10, 1.0f, 0, 40 * 49},
      {"coverage above 1", 1, 10, 1.5f, kUnsupportedLayout, -1},
      {"negative coverage", 1, 10, -0.1f, kUnsupportedLayout, -1},
  };
  // Position 1 is the centre. An unknown position is no error: it returns 0 and leaves a plain
  // copy. A coverage outside 0 to 1 is refused with a code, and the output is then not examined.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = ByteMatrix::create(40, 60);
    ASSERT_EQ(embedVisible(in.get(), nullptr, nullptr, 40, 60, logo.get(), 5, 5, out.get(), nullptr, nullptr,
                           c.position, c.strength, c.coverage),
              c.expectCode);
    if (c.changed < 0) continue;
    long changed = 0;
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 60; ++j) {
        const int v = (*out)[i][j];
        if (v != 100) {
          ++changed;
          // Strength 10 is added under logo foreground and subtracted under logo background, so a
          // single copy can give no other values.
          EXPECT_TRUE(v == 90 || v == 110) << v;
        }
      }
    EXPECT_EQ(changed, c.changed);
    // The one changed pixel is at row 40 / 2 = 20 and column 60 / 2 = 30, and it must be lowered,
    // not raised.
    if (c.coverage == 0.0f && c.expectCode == 0) {
      EXPECT_EQ((*out)[20][30], 90);
    }
  }
  EXPECT_EQ(embedVisible(nullptr, nullptr, nullptr, 40, 60, logo.get(), 5, 5, in.get(), nullptr, nullptr, 1, 1, 0.5f),
            -1);
  auto out = ByteMatrix::create(40, 60);
  EXPECT_EQ(embedVisible(in.get(), nullptr, nullptr, 40, 60, nullptr, 5, 5, out.get(), nullptr, nullptr, 1, 1, 0.5f),
            -1);
}

TEST(Visible, CornersOverlapGetBothChanges) {
  // A 2 x 2 all-foreground logo covering 90 % of a 20 x 20 image in each corner:
  // the middle rows and columns are covered by several copies.
  auto in = testing::filled(20, 20, 100);
  auto logo = testing::filled(2, 2, 255);
  auto out = ByteMatrix::create(20, 20);
  ASSERT_EQ(embedVisible(in.get(), nullptr, nullptr, 20, 20, logo.get(), 2, 2, out.get(), nullptr, nullptr, 2, 5, 0.9f),
            0);
  // 2 * sqrt(0.9 * 400 / 4) = 18.97 -> 19 x 19 copies centred at 9 and 10.
  EXPECT_EQ((*out)[0][0], 105);    // one copy
  // The copies span 0 to 18 and 1 to 19 in either direction. Row 0 lies in the two upper copies
  // only, and column 10 in both of them, hence 100 + 2 * 5. At (10,10) all four overlap, and at
  // (19,19) only the lower right copy remains.
  EXPECT_EQ((*out)[0][10], 110);   // two copies
  EXPECT_EQ((*out)[10][10], 120);  // all four
  EXPECT_EQ((*out)[19][19], 105);
}

// Strength acts on brightness alone. The foreground would take red to 295, which is held at 255,
// and the background gives 255 - 40 = 215. Green and blue must stay exactly 0, or the hue or
// saturation would have shifted.
TEST(Visible, SaturatedRedKeepsHue) {
  const int n = 30;
  auto r = testing::filled(n, n, 255);
  auto g = testing::filled(n, n, 0);
  auto b = testing::filled(n, n, 0);
  auto logo = ByteMatrix::create(2, 1);
  (*logo)[0][0] = 255;  // top half foreground, bottom half background
  Colour out{ByteMatrix::create(n, n), ByteMatrix::create(n, n), ByteMatrix::create(n, n)};
  ASSERT_EQ(embedVisible(r.get(), g.get(), b.get(), n, n, logo.get(), 2, 1, out.r.get(), out.g.get(), out.b.get(), 1,
                         40, 1.0f),
            0);
  // An output left equal to the input would pass every check in the loop, so at least one darkened
  // pixel has to be seen.
  bool sawDark = false;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ((*out.g)[i][j], 0);
      EXPECT_EQ((*out.b)[i][j], 0);
      const int red = (*out.r)[i][j];
      EXPECT_TRUE(red == 255 || red == 215) << red;
      sawDark |= red == 215;
    }
  EXPECT_TRUE(sawDark);
  EXPECT_EQ((*out.r)[0][15], 255);  // under the foreground: already at full value
}

}  // namespace
}  // namespace image_engine

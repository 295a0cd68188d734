// The integer colour steps of the MPEG casting source against the double
// expressions they replace, over every decoded (Y, U, V) triple of every
// matrix the sequence header can name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>

#include "cinetra/io/player_colour.h"

namespace cinetra::codecs {
namespace {

int32_t clip8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The way the source converted a sample before: integer RGB of the player,
// then JFIF Y, Cb, Cr in double with floor().
struct Reference {
  uint8_t y, u, v;
};
Reference reference(int32_t crv, int32_t cbu, int32_t cgu, int32_t cgv, int32_t ys, int32_t u444, int32_t v444) {
  const int32_t uu = u444 - 128, vv = v444 - 128;
  const int32_t yy = 76309 * (ys - 16);
  const double R = clip8((yy + crv * vv + 32768) >> 16);
  const double G = clip8((yy - cgu * uu - cgv * vv + 32768) >> 16);
  const double B = clip8((yy + cbu * uu + 32768) >> 16);
  Reference out;
  out.y = static_cast<uint8_t>(std::floor(0.299 * R + 0.587 * G + 0.114 * B + 0.5));
  const int32_t U = static_cast<int32_t>(std::floor((B + 1) * 0.5 - (0.33126 * G + 0.16874 * R))) + 128;
  const int32_t V = static_cast<int32_t>(std::floor(0.5 * R - 0.41869 * G - 0.08131 * B + 0.5)) + 128;
  out.u = static_cast<uint8_t>(std::min(U, 255));
  out.v = static_cast<uint8_t>(std::min(V, 255));
  return out;
}

TEST(PlayerColour, EveryTripleOfEveryMatrixMatchesTheDoubleSteps) {
  // The eight matrix codes share three coefficient sets; each set is run once.
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;
  for (int32_t code = -1; code <= 8; ++code) {
    const PlayerMatrix m = playerMatrix(code);
    if (!seen.insert({m.crv, m.cbu, m.cgu, m.cgv}).second) continue;
    SCOPED_TRACE(code);
    int64_t mismatches = 0;
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t u = 0; u < 256; ++u)
        for (int32_t v = 0; v < 256; ++v) {
          const Reference want = reference(m.crv, m.cbu, m.cgu, m.cgv, y, u, v);
          int32_t r, g, b;
          playerRgb(m, y, u, v, r, g, b);
          const uint8_t gy = jfifY(r, g, b), gu = jfifU(r, g, b), gv = jfifV(r, g, b);
          if (gy != want.y || gu != want.u || gv != want.v) {
            if (++mismatches <= 5)
              ADD_FAILURE() << "Y U V " << y << " " << u << " " << v << ": got " << int(gy) << " " << int(gu) << " "
                            << int(gv) << ", want " << int(want.y) << " " << int(want.u) << " " << int(want.v);
          }
        }
    EXPECT_EQ(mismatches, 0);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(PlayerColour, EveryRgbTripleMatchesTheDoubleSteps) {
  // The way back on its own, also for RGB triples no decoded sample reaches
  // (the exact .5 ties of the decimal value among them).
  int64_t mismatches = 0;
  for (int32_t r = 0; r < 256; ++r)
    for (int32_t g = 0; g < 256; ++g)
      for (int32_t b = 0; b < 256; ++b) {
        const double R = r, G = g, B = b;
        const auto y = static_cast<uint8_t>(std::floor(0.299 * R + 0.587 * G + 0.114 * B + 0.5));
        const auto u = static_cast<uint8_t>(
            std::min(static_cast<int32_t>(std::floor((B + 1) * 0.5 - (0.33126 * G + 0.16874 * R))) + 128, 255));
        const auto v = static_cast<uint8_t>(
            std::min(static_cast<int32_t>(std::floor(0.5 * R - 0.41869 * G - 0.08131 * B + 0.5)) + 128, 255));
        if (jfifY(r, g, b) != y || jfifU(r, g, b) != u || jfifV(r, g, b) != v) {
          if (++mismatches <= 5) ADD_FAILURE() << "R G B " << r << " " << g << " " << b;
        }
      }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace cinetra::codecs

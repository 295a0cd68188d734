#pragma once
// The colour steps of the MPEG casting source, one picture sample at a time:
// decoded Y'CbCr through the player's RGB (integer, by the sequence's
// matrix) and back to JFIF Y, U, V. The way back was written with double
// products and floor(); here it is integer arithmetic on the exact decimal
// coefficients, which gives the same integer everywhere except on an exact
// .5 tie of the decimal value, where the double rounding decides and the
// double expression is evaluated as before. A test runs every input triple
// of every matrix against the double original.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cinetra::codecs {

/// YCbCr -> RGB coefficients (x 65536) of a matrix: crv, cbu, cgu, cgv.
struct PlayerMatrix {
  int32_t crv, cbu, cgu, cgv;
};

/// The coefficients of the sequence display extension's matrix_coefficients
/// (values outside 0..7 are clamped).
inline PlayerMatrix playerMatrix(int32_t matrixCoefficients) {
  static constexpr int32_t kInverseTable[8][4] = {
      {117504, 138453, 13954, 34903}, {117504, 138453, 13954, 34903}, {104597, 132201, 25675, 53279},
      {104597, 132201, 25675, 53279}, {104597, 132201, 25675, 53279}, {104597, 132201, 25675, 53279},
      {104597, 132201, 25675, 53279}, {117579, 136230, 16907, 35559}};
  const int32_t* k = kInverseTable[std::clamp(matrixCoefficients, 0, 7)];
  return PlayerMatrix{k[0], k[1], k[2], k[3]};
}

namespace colour_detail {

inline int32_t clip8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// floor(n / d) for d > 0 and any sign of n.
inline int32_t floorDiv(int32_t n, int32_t d) { return n >= 0 ? n / d : -((d - 1 - n) / d); }

}  // namespace colour_detail

/// The player's RGB of one decoded sample (chroma already at full size).
inline void playerRgb(const PlayerMatrix& m, int32_t y, int32_t u, int32_t v, int32_t& r, int32_t& g, int32_t& b) {
  using colour_detail::clip8;
  const int32_t uu = u - 128, vv = v - 128;
  const int32_t yy = 76309 * (y - 16);
  r = clip8((yy + m.crv * vv + 32768) >> 16);
  g = clip8((yy - m.cgu * uu - m.cgv * vv + 32768) >> 16);
  b = clip8((yy + m.cbu * uu + 32768) >> 16);
}

/// JFIF luminance of an RGB sample: floor(0.299 R + 0.587 G + 0.114 B + 0.5).
inline uint8_t jfifY(int32_t r, int32_t g, int32_t b) {
  const int32_t n = 299 * r + 587 * g + 114 * b + 500;  // 1000 x (value + 0.5)
  if (n % 1000 != 0) return static_cast<uint8_t>(n / 1000);
  const double R = r, G = g, B = b;
  return static_cast<uint8_t>(std::floor(0.299 * R + 0.587 * G + 0.114 * B + 0.5));
}

/// JFIF Cb of an RGB sample: floor((B + 1) / 2 - (0.33126 G + 0.16874 R)) + 128, at most 255.
inline uint8_t jfifU(int32_t r, int32_t g, int32_t b) {
  const int32_t n = 50000 * (b + 1) - 33126 * g - 16874 * r;  // 100000 x value
  int32_t u;
  if (n % 100000 != 0) {
    u = colour_detail::floorDiv(n, 100000) + 128;
  } else {
    const double R = r, G = g, B = b;
    u = static_cast<int32_t>(std::floor((B + 1) * 0.5 - (0.33126 * G + 0.16874 * R))) + 128;
  }
  return static_cast<uint8_t>(std::min(u, 255));
}

/// JFIF Cr of an RGB sample: floor(0.5 R - 0.41869 G - 0.08131 B + 0.5) + 128, at most 255.
inline uint8_t jfifV(int32_t r, int32_t g, int32_t b) {
  const int32_t n = 50000 * r - 41869 * g - 8131 * b + 50000;  // 100000 x (value + 0.5)
  int32_t v;
  if (n % 100000 != 0) {
    v = colour_detail::floorDiv(n, 100000) + 128;
  } else {
    const double R = r, G = g, B = b;
    v = static_cast<int32_t>(std::floor(0.5 * R - 0.41869 * G - 0.08131 * B + 0.5)) + 128;
  }
  return static_cast<uint8_t>(std::min(v, 255));
}

}  // namespace cinetra::codecs

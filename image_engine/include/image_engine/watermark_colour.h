#pragma once
// Per-pixel full-range (JFIF) YCbCr conversions used by the engine's inner
// loops.
//
// The defining formulas are evaluated in double precision and rounded with
// floor(x + 0.5). The fast forms scale the decimal coefficients to exact
// integers; they agree with the double formula except when the exact value
// sits on a rounding tie, where double rounding error decides, so ties fall
// back to the literal double expression.
#include <cmath>
#include <cstdint>

namespace image_engine::colour {

inline int floorDiv(int n, int d) {
  const int q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline int yReference(int r, int g, int b) {
  return static_cast<int>(std::floor(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
}
inline int cbReference(int r, int g, int b) {
  return static_cast<int>(std::floor(-0.16874 * r - 0.33126 * g + 0.5 * b + 0.5)) + 128;
}
inline int crReference(int r, int g, int b) {
  return static_cast<int>(std::floor(0.5 * r - 0.41869 * g - 0.08131 * b + 0.5)) + 128;
}
inline int redReference(int y, int cr) { return static_cast<int>(std::floor(y + 1.402 * (cr - 128) + 0.5)); }
inline int greenReference(int y, int cb, int cr) {
  return static_cast<int>(std::floor(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128) + 0.5));
}
inline int blueReference(int y, int cb) { return static_cast<int>(std::floor(y + 1.772 * (cb - 128) + 0.5)); }

// Forward conversions. The chroma sums are shifted by 128 x 100000 so that
// they are positive and the +128 offset falls out of the division.
inline int fastY(int r, int g, int b) {
  const unsigned n = static_cast<unsigned>(299 * r + 587 * g + 114 * b + 500);
  const unsigned q = n / 1000u;
  if (__builtin_expect(q * 1000u == n, 0)) return yReference(r, g, b);
  return static_cast<int>(q);
}
inline int fastCb(int r, int g, int b) {
  const unsigned n = static_cast<unsigned>(-16874 * r - 33126 * g + 50000 * b + 50000 + 12800000);
  const unsigned q = n / 100000u;
  if (__builtin_expect(q * 100000u == n, 0)) return cbReference(r, g, b);
  return static_cast<int>(q);
}
inline int fastCr(int r, int g, int b) {
  const unsigned n = static_cast<unsigned>(50000 * r - 41869 * g - 8131 * b + 50000 + 12800000);
  const unsigned q = n / 100000u;
  if (__builtin_expect(q * 100000u == n, 0)) return crReference(r, g, b);
  return static_cast<int>(q);
}
/// Luminance clampByte(fastY) of one row of separate R, G and B samples (the
/// value every detection reads for a colour pixel).
void luminanceRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* y, int columns);
/// The same luminance of one row of interleaved R, G, B, X samples (four
/// bytes a pixel, X ignored).
void luminanceRowRgbx(const uint8_t* rgbx, uint8_t* y, int columns);

// Back conversion: values below 1 are stored as 0, above 255 as 255.
inline uint8_t outByte(int v) { return static_cast<uint8_t>(v < 1 ? 0 : (v > 255 ? 255 : v)); }
}  // namespace image_engine::colour

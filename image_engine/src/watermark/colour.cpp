// Full-range (JFIF) YCbCr conversions and the detection luminance.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_engine/watermark_colour.h"
#include "watermark/box_sum.h"
#include "watermark/watermark_internal.h"

#if defined(IMAGE_ENGINE_AVX2)
#include <immintrin.h>
#endif

namespace image_engine {

using namespace colour;

namespace {

// Inverse conversion as Y plus an offset that depends on the chroma only:
// floor(Y + x + 0.5) = Y + floor(x + 0.5) for whole Y, exactly, unless
// x + 0.5 is itself whole, where the double formula's rounding error decides
// and the literal expression is evaluated (kTie).
constexpr int16_t kTie = INT16_MIN;

struct InverseTables {
  int16_t red[256];
  int16_t blue[256];
  int16_t green[256 * 256];  // [cb * 256 + cr]

  InverseTables() {
    for (int c = 0; c < 256; ++c) {
      const int redN = 1402 * (c - 128) + 500;
      red[c] = redN % 1000 == 0 ? kTie : static_cast<int16_t>(floorDiv(redN, 1000));
      const int blueN = 1772 * (c - 128) + 500;
      blue[c] = blueN % 1000 == 0 ? kTie : static_cast<int16_t>(floorDiv(blueN, 1000));
    }
    for (int cb = 0; cb < 256; ++cb)
      for (int cr = 0; cr < 256; ++cr) {
        const int n = -34414 * (cb - 128) - 71414 * (cr - 128) + 50000;
        green[cb * 256 + cr] = n % 100000 == 0 ? kTie : static_cast<int16_t>(floorDiv(n, 100000));
      }
  }
};

const InverseTables& inverseTables() {
  static const InverseTables tables;
  return tables;
}

inline void inverse(const InverseTables& t, int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  const int ro = t.red[cr];
  const int go = t.green[cb * 256 + cr];
  const int bo = t.blue[cb];
  r = outByte(__builtin_expect(ro != kTie, 1) ? y + ro : redReference(y, cr));
  g = outByte(__builtin_expect(go != kTie, 1) ? y + go : greenReference(y, cb, cr));
  b = outByte(__builtin_expect(bo != kTie, 1) ? y + bo : blueReference(y, cb));
}

#if defined(__SSE2__)
// Eight pixels at a time: the integer sums come from 16-bit multiply-adds,
// the division by the scale is estimated in single precision and corrected
// with the exact remainder, so the quotients are exact floors. Lanes whose
// remainder is 0 are rounding ties and are redone by the scalar code.
namespace simd {

// floor(n / divisor) for 0 < n < 2^25 in 32-bit lanes; divisor = 4 * quarter.
// `shift` is log2(divisor / quarter). Also reports the lanes with remainder 0.
inline __m128i divide(__m128i n, float reciprocal, __m128i quarterPairs, int shift, __m128i divisor, __m128i& tie) {
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(reciprocal)));
  // q < 2^15, so [q, 0] pairs times [quarter, 0] give q * quarter exactly.
  __m128i r = _mm_sub_epi32(n, _mm_slli_epi32(_mm_madd_epi16(q, quarterPairs), shift));
  const __m128i negative = _mm_cmplt_epi32(r, _mm_setzero_si128());
  q = _mm_add_epi32(q, negative);  // -1 where the estimate was one too high
  r = _mm_add_epi32(r, _mm_and_si128(negative, divisor));
  const __m128i over = _mm_cmpgt_epi32(r, _mm_sub_epi32(divisor, _mm_set1_epi32(1)));
  q = _mm_sub_epi32(q, over);  // +1 where it was one too low
  r = _mm_sub_epi32(r, _mm_and_si128(over, divisor));
  tie = _mm_cmpeq_epi32(r, _mm_setzero_si128());
  return q;
}

// floor(n / 1000) for 0 <= n < 2^20 in 32-bit lanes. The single-precision
// estimate of n / 1000 is within 1e-4 of the exact quotient, whose fraction
// is a whole number of thousandths: adding half a thousandth before
// truncating gives the exact floor, and a remainder of 0 shows as a fraction
// below one thousandth.
inline __m128i divide1000(__m128i n, __m128i& tie) {
  const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(1.0f / 1000.0f)), _mm_set1_ps(0.0005f));
  const __m128i q = _mm_cvttps_epi32(x);
  tie = _mm_castps_si128(_mm_cmplt_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(q)), _mm_set1_ps(0.001f)));
  return q;
}

struct Pixels8 {
  __m128i rg_lo, rg_hi, gb_lo, gb_hi, b1_lo, b1_hi, r2g_lo, r2g_hi;
};

inline Pixels8 load8(const uint8_t* r, const uint8_t* g, const uint8_t* b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i r16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)), zero);
  const __m128i g16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)), zero);
  const __m128i b16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), zero);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i r2 = _mm_add_epi16(r16, r16);
  Pixels8 p;
  p.rg_lo = _mm_unpacklo_epi16(r16, g16);
  p.rg_hi = _mm_unpackhi_epi16(r16, g16);
  p.gb_lo = _mm_unpacklo_epi16(g16, b16);
  p.gb_hi = _mm_unpackhi_epi16(g16, b16);
  p.b1_lo = _mm_unpacklo_epi16(b16, one);
  p.b1_hi = _mm_unpackhi_epi16(b16, one);
  p.r2g_lo = _mm_unpacklo_epi16(r2, g16);
  p.r2g_hi = _mm_unpackhi_epi16(r2, g16);
  return p;
}

inline __m128i pairs(int a, int b) {
  return _mm_set1_epi32(
      static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) | static_cast<uint16_t>(a)));
}

// Y = floor((299 R + 587 G + 114 B + 500) / 1000): four lanes of one half.
inline __m128i luma(__m128i rg, __m128i b1, __m128i& tie) {
  const __m128i n = _mm_add_epi32(_mm_madd_epi16(rg, pairs(299, 587)), _mm_madd_epi16(b1, pairs(114, 500)));
  return divide1000(n, tie);
}
// Cb = floor((-8437 R - 16563 G + 25000 B + 6425000) / 50000), the halved sum.
inline __m128i chromaBlue(__m128i rg, __m128i b1, __m128i& tie) {
  const __m128i n =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, pairs(-8437, -16563)), _mm_madd_epi16(b1, pairs(25000, 0))),
                    _mm_set1_epi32(6425000));
  return divide(n, 1.0f / 50000.0f, pairs(25000, 0), 1, _mm_set1_epi32(50000), tie);
}
// Cr = floor((25000 (2R) - 32768 G - 9101 G - 8131 B + 12850000) / 100000).
inline __m128i chromaRed(__m128i r2g, __m128i gb, __m128i& tie) {
  const __m128i n =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(r2g, pairs(25000, -32768)), _mm_madd_epi16(gb, pairs(-9101, -8131))),
                    _mm_set1_epi32(12850000));
  return divide(n, 1.0f / 100000.0f, pairs(25000, 0), 2, _mm_set1_epi32(100000), tie);
}

// Inverse conversion of four pixels from Y, Cb, Cr in 32-bit lanes; adds the
// lanes with a rounding tie to `tie`. Biases keep every sum positive.
inline void inverse4(__m128i y, __m128i cb, __m128i cr, __m128i& r, __m128i& g, __m128i& b, __m128i& tie) {
  __m128i t;
  const __m128i one16 = _mm_set1_epi32(1 << 16);
  // 1402 (Cr - 128) + 500 + 180000
  const __m128i nr = _mm_madd_epi16(_mm_or_si128(cr, one16), pairs(1402, 1044));
  r = _mm_add_epi32(y, _mm_sub_epi32(divide1000(nr, t), _mm_set1_epi32(180)));
  tie = _mm_or_si128(tie, t);
  // 1772 (Cb - 128) + 500 + 227000
  const __m128i nb = _mm_madd_epi16(_mm_or_si128(cb, one16), pairs(1772, 684));
  b = _mm_add_epi32(y, _mm_sub_epi32(divide1000(nb, t), _mm_set1_epi32(227)));
  tie = _mm_or_si128(tie, t);
  // -34414 (Cb - 128) - 71414 (Cr - 128) + 50000 + 13500000, with
  // -34414 = -32768 - 1646 and -71414 = 2 * -32768 - 5878.
  const __m128i ng =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_or_si128(cb, _mm_slli_epi32(cr, 17)), pairs(-32768, -32768)),
                                  _mm_madd_epi16(_mm_or_si128(cb, _mm_slli_epi32(cr, 16)), pairs(-1646, -5878))),
                    _mm_set1_epi32(27095984));
  g = _mm_add_epi32(y, _mm_sub_epi32(divide(ng, 1.0f / 100000.0f, pairs(25000, 0), 2, _mm_set1_epi32(100000), t),
                                     _mm_set1_epi32(135)));
  tie = _mm_or_si128(tie, t);
}

inline int tieMask(__m128i lo, __m128i hi) { return _mm_movemask_epi8(_mm_packs_epi32(lo, hi)); }

inline void store8(uint8_t* out, __m128i lo, __m128i hi) {
  const __m128i words = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace simd
#endif

#if defined(IMAGE_ENGINE_AVX2)
// 299 R + 587 G + 114 B + 500 of eight RGBX pixels, in pixel order.
IMAGE_ENGINE_AVX2_TARGET inline __m256i lumaSums8(const uint8_t* p) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_set_epi16(0, 114, 587, 299, 0, 114, 587, 299, 0, 114, 587, 299, 0, 114, 587, 299);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // Each 128-bit half holds four pixels: [p0 p1 | p4 p5] and [p2 p3 | p6 p7].
  const __m256 lo = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), weights));
  const __m256 hi = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), weights));
  return _mm256_add_epi32(_mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                           _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)))),
                          _mm256_set1_epi32(500));
}

// simd::divide1000, eight lanes wide.
IMAGE_ENGINE_AVX2_TARGET inline __m256i divide1000x8(__m256i n, __m256& tie) {
  const __m256 x =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(1.0f / 1000.0f)), _mm256_set1_ps(0.0005f));
  const __m256i q = _mm256_cvttps_epi32(x);
  tie = _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(q)), _mm256_set1_ps(0.001f), _CMP_LT_OQ);
  return q;
}

// luminanceRow sixteen pixels a step, with the same integer sums and the same
// single-precision division as the SSE2 loop. y may be the red row itself:
// each step's ties are redone before its store. @returns how many leading
// pixels were done (a multiple of 16).
IMAGE_ENGINE_AVX2_TARGET int luminancePlanarAvx2(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* y,
                                                 int columns) {
  const __m256i rgWeights = _mm256_set1_epi32((587 << 16) | 299);
  const __m256i b1Weights = _mm256_set1_epi32((500 << 16) | 114);
  const __m256i one = _mm256_set1_epi16(1);
  int j = 0;
  for (; j + 16 <= columns; j += 16) {
    const __m256i r16 = detail::widen16(r + j), g16 = detail::widen16(g + j), b16 = detail::widen16(b + j);
    // Halves [p0-3 | p8-11] and [p4-7 | p12-15]; the pack below restores the order.
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r16, g16), rgWeights),
                                        _mm256_madd_epi16(_mm256_unpacklo_epi16(b16, one), b1Weights));
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r16, g16), rgWeights),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(b16, one), b1Weights));
    __m256 tieLo, tieHi;
    const __m256i qLo = divide1000x8(lo, tieLo);
    const __m256i qHi = divide1000x8(hi, tieHi);
    const __m256i words = _mm256_packs_epi32(qLo, qHi);  // p0-7 | p8-15
    alignas(16) uint8_t sixteen[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(sixteen),
                    _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    if (_mm256_movemask_ps(_mm256_or_ps(tieLo, tieHi)) != 0)
      for (int k = 0; k < 16; ++k) sixteen[k] = clampByte(fastY(r[j + k], g[j + k], b[j + k]));
    std::memcpy(y + j, sixteen, sizeof sixteen);
  }
  return j;
}

// Sixteen pixels a step: the same integer sums and the same single-precision
// division as the SSE2 loop. @returns how many leading pixels were done (a
// multiple of 16).
IMAGE_ENGINE_AVX2_TARGET int luminanceRgbxAvx2(const uint8_t* rgbx, uint8_t* y, int columns) {
  int j = 0;
  for (; j + 16 <= columns; j += 16) {
    __m256 tieA, tieB;
    const __m256i a = divide1000x8(lumaSums8(rgbx + 4 * j), tieA);
    const __m256i b = divide1000x8(lumaSums8(rgbx + 4 * j + 32), tieB);
    // [a0-3 b0-3 | a4-7 b4-7] -> [a0-3 a4-7 | b0-3 b4-7]
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j), bytes);
    if (_mm256_movemask_ps(_mm256_or_ps(tieA, tieB)) != 0)
      for (int k = j; k < j + 16; ++k) y[k] = clampByte(fastY(rgbx[4 * k], rgbx[4 * k + 1], rgbx[4 * k + 2]));
  }
  return j;
}

#endif

}  // namespace

YCbCr rgbToYCbCr(int r, int g, int b) {
  return {clampByte(fastY(r, g, b)), clampByte(fastCb(r, g, b)), clampByte(fastCr(r, g, b))};
}

YCbCr rgbToYCbCrReference(int r, int g, int b) {
  return {clampByte(yReference(r, g, b)), clampByte(cbReference(r, g, b)), clampByte(crReference(r, g, b))};
}

void yCbCrToRgb(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  inverse(inverseTables(), y, cb, cr, r, g, b);
}

void yCbCrToRgbReference(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = outByte(redReference(y, cr));
  g = outByte(greenReference(y, cb, cr));
  b = outByte(blueReference(y, cb));
}

void colour::luminanceRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* y, int columns) {
  int j = 0;
#if defined(IMAGE_ENGINE_AVX2)
  if (haveAvx2()) j = luminancePlanarAvx2(r, g, b, y, columns);
#endif
#if defined(__SSE2__)
  for (; j + 8 <= columns; j += 8) {
    const simd::Pixels8 p = simd::load8(r + j, g + j, b + j);
    __m128i tieLo, tieHi;
    const __m128i lo = simd::luma(p.rg_lo, p.b1_lo, tieLo);
    const __m128i hi = simd::luma(p.rg_hi, p.b1_hi, tieHi);
    // Ties are redone before the store: y may be the red row itself.
    alignas(8) uint8_t eight[8];
    simd::store8(eight, lo, hi);
    if (simd::tieMask(tieLo, tieHi) != 0)
      for (int k = 0; k < 8; ++k) eight[k] = clampByte(fastY(r[j + k], g[j + k], b[j + k]));
    std::memcpy(y + j, eight, sizeof eight);
  }
#endif
  for (; j < columns; ++j) y[j] = clampByte(fastY(r[j], g[j], b[j]));
}

void colour::luminanceRowRgbx(const uint8_t* rgbx, uint8_t* y, int columns) {
  int j = 0;
#if defined(IMAGE_ENGINE_AVX2)
  if (haveAvx2()) j = luminanceRgbxAvx2(rgbx, y, columns);
#endif
#if defined(__SSE2__)
  // The same integer sum and division as luminanceRow: each pixel's 16-bit
  // (R, G, B, X) lanes give 299 R + 587 G and 114 B in one multiply-add, and
  // a shuffle pairs the two halves up.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_set_epi16(0, 114, 587, 299, 0, 114, 587, 299);
  const __m128i half = _mm_set1_epi32(500);
  for (; j + 8 <= columns; j += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * j));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * j + 16));
    // [rg0, bx0, rg1, bx1] and so on, two pixels per register.
    const __m128 p01 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(first, zero), weights));
    const __m128 p23 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(first, zero), weights));
    const __m128 p45 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(second, zero), weights));
    const __m128 p67 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(second, zero), weights));
    const __m128i lo = _mm_add_epi32(
        _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)))),
        half);
    const __m128i hi = _mm_add_epi32(
        _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(3, 1, 3, 1)))),
        half);
    __m128i tieLo, tieHi;
    const __m128i yLo = simd::divide1000(lo, tieLo);
    const __m128i yHi = simd::divide1000(hi, tieHi);
    simd::store8(y + j, yLo, yHi);
    if (simd::tieMask(tieLo, tieHi) != 0)
      for (int k = j; k < j + 8; ++k) y[k] = clampByte(fastY(rgbx[4 * k], rgbx[4 * k + 1], rgbx[4 * k + 2]));
  }
#endif
  for (; j < columns; ++j) y[j] = clampByte(fastY(rgbx[4 * j], rgbx[4 * j + 1], rgbx[4 * j + 2]));
}

void luminance(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, ByteMatrix& out, int rows,
               int columns) {
  if (red == nullptr) return;
  if (green == nullptr || blue == nullptr) {
    for (int i = 0; i < rows; ++i) std::memcpy(out[i], (*red)[i], static_cast<size_t>(columns));
    return;
  }
  for (int i = 0; i < rows; ++i) luminanceRow((*red)[i], (*green)[i], (*blue)[i], out[i], columns);
}

// The chroma is recomputed from the untouched input planes instead of being
// kept in two extra planes. `y` may be the output red plane itself: each
// pixel's Y is read before its red value is written.
void luminanceToColour(const ByteMatrix& red, const ByteMatrix& green, const ByteMatrix& blue, const ByteMatrix& y,
                       ByteMatrix& outRed, ByteMatrix& outGreen, ByteMatrix& outBlue, int rows, int columns) {
  const InverseTables& tables = inverseTables();
  for (int i = 0; i < rows; ++i) {
    const uint8_t* r = red[i];
    const uint8_t* g = green[i];
    const uint8_t* b = blue[i];
    const uint8_t* lum = y[i];
    uint8_t* oR = outRed[i];
    uint8_t* oG = outGreen[i];
    uint8_t* oB = outBlue[i];
    int j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 8 <= columns; j += 8) {
      const simd::Pixels8 p = simd::load8(r + j, g + j, b + j);
      __m128i tieLo, tieHi, t;
      const __m128i cbLo = simd::chromaBlue(p.rg_lo, p.b1_lo, tieLo);
      const __m128i cbHi = simd::chromaBlue(p.rg_hi, p.b1_hi, tieHi);
      const __m128i crLo = simd::chromaRed(p.r2g_lo, p.gb_lo, t);
      tieLo = _mm_or_si128(tieLo, t);
      const __m128i crHi = simd::chromaRed(p.r2g_hi, p.gb_hi, t);
      tieHi = _mm_or_si128(tieHi, t);
      const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lum + j)), zero);
      __m128i rLo, gLo, bLo, rHi, gHi, bHi;
      simd::inverse4(_mm_unpacklo_epi16(y16, zero), cbLo, crLo, rLo, gLo, bLo, tieLo);
      simd::inverse4(_mm_unpackhi_epi16(y16, zero), cbHi, crHi, rHi, gHi, bHi, tieHi);
      if (simd::tieMask(tieLo, tieHi) == 0) {
        // No ties: Cb and Cr are at most 255, so the saturating packs give the clamps.
        simd::store8(oR + j, rLo, rHi);
        simd::store8(oG + j, gLo, gHi);
        simd::store8(oB + j, bLo, bHi);
      } else {
        for (int k = j; k < j + 8; ++k)
          inverse(tables, lum[k], clampByte(fastCb(r[k], g[k], b[k])), clampByte(fastCr(r[k], g[k], b[k])), oR[k],
                  oG[k], oB[k]);
      }
    }
#endif
    for (; j < columns; ++j) {
      const int cb = clampByte(fastCb(r[j], g[j], b[j]));
      const int cr = clampByte(fastCr(r[j], g[j], b[j]));
      inverse(tables, lum[j], cb, cr, oR[j], oG[j], oB[j]);
    }
  }
}

}  // namespace image_engine

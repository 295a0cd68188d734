// The visible logo: a brightness relief of a scaled logo stamped once in the
// centre or four times in the corners. Colour images change only their HSV
// value, so hue and saturation stay.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_engine/watermark_modes.h"

namespace image_engine {
namespace {

bool covers(const ByteMatrix* m, int rows, int columns) {
  return m != nullptr && m->rows() >= rows && m->columns() >= columns;
}

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// floor(n / (2 before)) as (n m) >> 32 with m = floor(2^32 / (2 before)) + 1:
// the estimate exceeds n / d by less than n / 2^32 < 2^-15 for n < 2^17,
// while the fraction of n / d is at most 1 - 1/510, so the floor is exact.
struct HalfReciprocals {
  uint64_t m[256];
  HalfReciprocals() {
    m[0] = 0;
    for (int b = 1; b < 256; ++b) m[b] = (uint64_t{1} << 32) / static_cast<uint64_t>(2 * b) + 1;
  }
};

const HalfReciprocals& halfReciprocals() {
  static const HalfReciprocals table;
  return table;
}

// The value byte of each pixel: max(R, G, B).
void maxRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* w, int columns) {
  int j = 0;
#if defined(__SSE2__)
  for (; j + 16 <= columns; j += 16) {
    const __m128i x = _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j)),
                                   _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j), x);
  }
#endif
  for (; j < columns; ++j) w[j] = std::max(r[j], std::max(g[j], b[j]));
}

int embedVisibleImpl(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows, int columns,
                     const ByteMatrix* logo, int logoHeight, int logoWidth, ByteMatrix* outRed, ByteMatrix* outGreen,
                     ByteMatrix* outBlue, int position, int strength, float coverage) {
  if (red == nullptr || logo == nullptr || outRed == nullptr) return -1;
  if (!(coverage >= 0.0f && coverage <= 1.0f)) return kUnsupportedLayout;
  const bool colour = green != nullptr && blue != nullptr;
  if ((green != nullptr) != (blue != nullptr)) return -1;
  if (rows <= 0 || columns <= 0 || rows > kLargestVisibleSide || columns > kLargestVisibleSide) return -1;
  if (logoHeight <= 0 || logoWidth <= 0 || !covers(logo, logoHeight, logoWidth)) return -1;
  if (!covers(red, rows, columns) || !covers(outRed, rows, columns)) return -1;
  if (colour && (!covers(green, rows, columns) || !covers(blue, rows, columns) || !covers(outGreen, rows, columns) ||
                 !covers(outBlue, rows, columns)))
    return -1;
  if (colour) {
    const ByteMatrix* inputs[3] = {red, green, blue};
    const ByteMatrix* outputs[3] = {outRed, outGreen, outBlue};
    for (const ByteMatrix* in : inputs)
      for (const ByteMatrix* out : outputs)
        if (in == out) return -1;
  } else if (red == outRed) {
    return -1;
  }

  // Working plane: the grey plane, or the HSV value as a byte. The value of
  // a pixel is max(R, G, B) / 255, so its byte is max(R, G, B) itself.
  ByteMatrix& work = *outRed;
  if (!colour)
    for (int i = 0; i < rows; ++i) std::memcpy(work[i], (*red)[i], static_cast<size_t>(columns));

  strength = std::clamp(strength, -256, 256);
  // The copies of the (resized) logo: each covers rows centre +/- halfH and
  // columns centre +/- halfW, clipped to the picture. Nothing else changes.
  int copies = 0;
  int centres[4][2] = {};
  int height = 0, width = 0, halfH = 0, halfW = 0;
  ByteMatrixPtr resized;
  if (position == kVisibleCentre || position == kVisibleCorners) {
    const float scale = std::sqrt(static_cast<float>(rows) * static_cast<float>(columns) * coverage /
                                  (static_cast<float>(logoHeight) * static_cast<float>(logoWidth)));
    height = static_cast<int>(std::floor(static_cast<float>(logoHeight) * scale + 0.5f));
    width = static_cast<int>(std::floor(static_cast<float>(logoWidth) * scale + 0.5f));
    if (height > 0 && width > 0) {
      resized = ByteMatrix::create(height, width);
      if (!resized) return -1;
      resizeLogo(*logo, logoHeight, logoWidth, scale, *resized);
    }
    halfH = height / 2;
    halfW = width / 2;
    if (position == kVisibleCentre) {
      copies = 1;
      centres[0][0] = rows / 2;
      centres[0][1] = columns / 2;
    } else {
      copies = 4;
      const int lastRow = rows - halfH - 1;
      const int lastColumn = columns - halfW - 1;
      const int c[4][2] = {{halfH, halfW}, {halfH, lastColumn}, {lastRow, halfW}, {lastRow, lastColumn}};
      std::memcpy(centres, c, sizeof c);
    }
  }
  // The column ranges [first, end) of row i that some copy covers, in
  // increasing order and merged; @returns how many.
  struct Span {
    int first, end;
  };
  const auto coveredSpans = [&](int i, Span* spans) {
    int count = 0;
    for (int k = 0; k < copies; ++k) {
      if (i < centres[k][0] - halfH || i > centres[k][0] + halfH) continue;
      const int first = std::max(centres[k][1] - halfW, 0);
      const int end = std::min(centres[k][1] + halfW + 1, columns);
      if (first >= end) continue;
      spans[count++] = {first, end};
    }
    std::sort(spans, spans + count, [](const Span& a, const Span& b) { return a.first < b.first; });
    int merged = 0;
    for (int k = 0; k < count; ++k) {
      if (merged > 0 && spans[k].first <= spans[merged - 1].end)
        spans[merged - 1].end = std::max(spans[merged - 1].end, spans[k].end);
      else
        spans[merged++] = spans[k];
    }
    return merged;
  };

  // Colour: pixels no copy covers keep their channels and are copied at
  // once; covered ones get their value max(R, G, B) in the working plane.
  if (colour)
    for (int i = 0; i < rows; ++i) {
      Span spans[4];
      const int count = coveredSpans(i, spans);
      const uint8_t* planesIn[3] = {(*red)[i], (*green)[i], (*blue)[i]};
      uint8_t* planesOut[3] = {work[i], (*outGreen)[i], (*outBlue)[i]};
      int from = 0;
      for (int k = 0; k <= count; ++k) {
        const int to = k < count ? spans[k].first : columns;
        for (int c = 0; c < 3; ++c)
          std::memcpy(planesOut[c] + from, planesIn[c] + from, static_cast<size_t>(to - from));
        if (k == count) break;
        maxRow(planesIn[0] + to, planesIn[1] + to, planesIn[2] + to, planesOut[0] + to, spans[k].end - to);
        from = spans[k].end;
      }
    }

  for (int r = -halfH; r <= halfH && copies > 0; ++r)
    for (int c = -halfW; c <= halfW; ++c) {
      const int lr = r + halfH;
      const int lc = c + halfW;
      const bool foreground = lr < height && lc < width && (*resized)[lr][lc] != 0;
      const int change = foreground ? strength : -strength;
      for (int k = 0; k < copies; ++k) {
        const int y = centres[k][0] + r;
        const int x = centres[k][1] + c;
        // Parts of a copy beyond the image edge are dropped.
        if (y < 0 || y >= rows || x < 0 || x >= columns) continue;
        work[y][x] = clampByte(work[y][x] + change);
      }
    }

  if (!colour) return 0;
  const HalfReciprocals& reciprocals = halfReciprocals();
  for (int i = 0; i < rows; ++i) {
    Span spans[4];
    const int count = coveredSpans(i, spans);
    if (count == 0) continue;
    const uint8_t* r = (*red)[i];
    const uint8_t* g = (*green)[i];
    const uint8_t* b = (*blue)[i];
    uint8_t* w = work[i];
    uint8_t* og = (*outGreen)[i];
    uint8_t* ob = (*outBlue)[i];
    const auto pixel = [&](int at) __attribute__((always_inline)) {
      const uint8_t value = w[at];
      if (value == std::max(r[at], std::max(g[at], b[at]))) {
        // Unchanged brightness: the pixel itself (the round trip is exact).
        w[at] = r[at];
        og[at] = g[at];
        ob[at] = b[at];
        return;
      }
      // With hue and saturation kept, every channel of the hexcone model is
      // proportional to the value: scale each one, rounded to the nearest byte.
      const int before = std::max(r[at], std::max(g[at], b[at]));
      if (before == 0) {
        w[at] = og[at] = ob[at] = value;
        return;
      }
      // (2 c value + before) / (2 before), by the reciprocal of 2 before.
      const uint64_t m = reciprocals.m[before];
      const auto scaled = [&](int c) {
        return static_cast<uint8_t>((static_cast<uint64_t>(2 * c * value + before) * m) >> 32);
      };
      w[at] = scaled(r[at]);
      og[at] = scaled(g[at]);
      ob[at] = scaled(b[at]);
    };
    for (int k = 0; k < count; ++k) {
      int j = spans[k].first;
      const int end = spans[k].end;
#if defined(__SSE2__)
      // Sixteen untouched pixels at a time are copied as they are.
      for (; j + 16 <= end; j += 16) {
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j));
        const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + j));
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        const __m128i same = _mm_cmpeq_epi8(_mm_max_epu8(rv, _mm_max_epu8(gv, bv)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j)));
        if (_mm_movemask_epi8(same) == 0xffff) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j), rv);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(og + j), gv);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(ob + j), bv);
        } else {
          for (int q = j; q < j + 16; ++q) pixel(q);
        }
      }
#endif
      for (; j < end; ++j) pixel(j);
    }
  }
  return 0;
}

}  // namespace

void resizeLogo(const ByteMatrix& logo, int height, int width, float scale, ByteMatrix& out) {
  if (!(scale > 0.0f)) return;
  const auto at = [&](int y, int x) -> float {
    if (y < 0 || x < 0 || y >= height || x >= width) return 0.0f;
    return logo[y][x];
  };
  for (int y = 0; y < out.rows(); ++y) {
    const float sy = static_cast<float>(y) / scale;
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = sy - static_cast<float>(y0);
    for (int x = 0; x < out.columns(); ++x) {
      const float sx = static_cast<float>(x) / scale;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = sx - static_cast<float>(x0);
      const float top = at(y0, x0) * (1.0f - fx) + at(y0, x0 + 1) * fx;
      const float bottom = at(y0 + 1, x0) * (1.0f - fx) + at(y0 + 1, x0 + 1) * fx;
      out[y][x] = static_cast<uint8_t>(std::clamp(top * (1.0f - fy) + bottom * fy, 0.0f, 255.0f));
    }
  }
}

void rgbToHsv(int r, int g, int b, float& h, float& s, float& v) {
  const int mx = std::max(r, std::max(g, b));
  const int mn = std::min(r, std::min(g, b));
  v = static_cast<float>(mx) / 255.0f;
  s = mx == 0 ? 0.0f : static_cast<float>(mx - mn) / static_cast<float>(mx);
  if (s == 0.0f) {
    h = -1.0f;
    return;
  }
  const float delta = static_cast<float>(mx - mn);
  float hue;
  if (r == mx)
    hue = static_cast<float>(g - b) / delta;
  else if (g == mx)
    hue = 2.0f + static_cast<float>(b - r) / delta;
  else
    hue = 4.0f + static_cast<float>(r - g) / delta;
  hue *= 60.0f;
  if (hue < 0.0f) hue += 360.0f;
  if (hue >= 360.0f) hue -= 360.0f;
  h = hue;
}

void hsvToRgb(float h, float s, float v, uint8_t& r, uint8_t& g, uint8_t& b) {
  const auto byte = [](float x) { return clampByte(static_cast<int>(std::floor(x * 255.0f + 0.5f))); };
  if (s <= 0.0f || h < 0.0f) {
    r = g = b = byte(v);
    return;
  }
  float sector = h / 60.0f;
  if (sector >= 6.0f) sector = 0.0f;
  const int i = static_cast<int>(std::floor(sector));
  const float f = sector - static_cast<float>(i);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  float rf, gf, bf;
  switch (i) {
    case 0: rf = v, gf = t, bf = p; break;
    case 1: rf = q, gf = v, bf = p; break;
    case 2: rf = p, gf = v, bf = t; break;
    case 3: rf = p, gf = q, bf = v; break;
    case 4: rf = t, gf = p, bf = v; break;
    default: rf = v, gf = p, bf = q; break;
  }
  r = byte(rf);
  g = byte(gf);
  b = byte(bf);
}

int embedVisible(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows, int columns,
                 const ByteMatrix* logo, int logoHeight, int logoWidth, ByteMatrix* outRed, ByteMatrix* outGreen,
                 ByteMatrix* outBlue, int position, int strength, float coverage) {
  try {
    return embedVisibleImpl(red, green, blue, rows, columns, logo, logoHeight, logoWidth, outRed, outGreen, outBlue,
                            position, strength, coverage);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

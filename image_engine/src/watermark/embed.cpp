// Mark embedding and the embedding entry.
//
// Every mark pixel is set so that it stands +/- amplitude above (or below)
// the mean of its 3 x 3 neighbourhood; in copyright usage a 5 x 5 ring of the
// opposite sign is first pressed around it, which keeps the local difference
// alive through mild filtering and recompression.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_engine/watermark.h"
#include "watermark/watermark_internal.h"
#include "image_engine/watermark_modes.h"

namespace image_engine {
namespace {

constexpr RingMask makeMask(int corner, int midEdge, int otherEdge, int amplitude) {
  RingMask m{};
  for (int u = 0; u < 5; ++u)
    for (int v = 0; v < 5; ++v) {
      const bool edgeRow = (u == 0 || u == 4);
      const bool edgeColumn = (v == 0 || v == 4);
      int value = 0;
      if (edgeRow && edgeColumn)
        value = corner;
      else if ((edgeRow && v == 2) || (edgeColumn && u == 2))
        value = midEdge;
      else if (edgeRow || edgeColumn)
        value = otherEdge;
      m.cells[u][v] = static_cast<int8_t>(value);
    }
  m.amplitude = amplitude;
  return m;
}

constexpr RingMask kMasks[4] = {makeMask(0, -1, -1, 2), makeMask(-1, -2, -1, 4), makeMask(-2, -3, -2, 6),
                                makeMask(-3, -5, -3, 8)};

// Delta value marking a mark centre (ring values are -5..5).
constexpr int8_t kCentre = 99;

inline int sum3x3(const ByteMatrix& image, int i, int j) {
  const uint8_t* a = image[i - 1] + j;
  const uint8_t* b = image[i] + j;
  const uint8_t* c = image[i + 1] + j;
  return a[-1] + a[0] + a[1] + b[-1] + b[0] + b[1] + c[-1] + c[0] + c[1];
}

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

bool samePlane(const ByteMatrix* a, const ByteMatrix* b) { return a != nullptr && a == b; }

bool covers(const ByteMatrix* m, int rows, int columns) {
  return m != nullptr && m->rows() >= rows && m->columns() >= columns;
}

}  // namespace

const RingMask* ringMask(int level) { return (level >= 0 && level <= 3) ? &kMasks[level] : nullptr; }

float localMean(const ByteMatrix& image, int i, int j, int radius) {
  int sum = 0;
  for (int a = i - radius; a <= i + radius; ++a) {
    if (a < 0 || a >= image.rows()) continue;
    for (int b = j - radius; b <= j + radius; ++b) {
      if (b < 0 || b >= image.columns()) continue;
      sum += image[a][b];
    }
  }
  const int side = 2 * radius + 1;
  return static_cast<float>(sum) / static_cast<float>(side * side);
}

namespace {

// Marks a luminance plane, visiting the marks through forEachMark(f) (f(i, j,
// value) in row-major order) and reading pattern values through lookup(i, j).
template <typename ForEachMark, typename Lookup>
int embedMarksWith(ByteMatrix& plane, int rows, int columns, int level, bool authentication, ForEachMark&& forEachMark,
                   Lookup&& lookup) {
  if (rows < 2 || columns < 2) return -1;
  const RingMask* mask = ringMask(level);
  if (mask == nullptr) return -1;
  const int amplitude = mask->amplitude;

  if (!authentication) {
    // Ring deltas, kept for the few rows that marks can still reach. A cell
    // nobody touched behaves exactly like a cell holding 0 under the merge
    // rules, so 0 serves as "untouched". Overlapping rings of opposite sign
    // meet halfway (truncated toward zero); otherwise the stronger value
    // stays, the cell's own on a tie. Mark centres hold +/-99 and are skipped.
    constexpr int kRingRows = 8;
    std::vector<int8_t> ring(static_cast<size_t>(kRingRows) * columns, 0);
    const auto ringRow = [&](int r) { return ring.data() + static_cast<size_t>(r % kRingRows) * columns; };
    int nextRow = 0;
    const auto flushRow = [&](int r) {
      int8_t* delta = ringRow(r);
      uint8_t* y = plane[r];
      int j = 0;
#if defined(__SSE2__)
      // Sixteen cells at a time; saturating byte arithmetic is the clamp.
      const __m128i zero = _mm_setzero_si128();
      for (; j + 16 <= columns; j += 16) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + j));
        const __m128i centre =
            _mm_or_si128(_mm_cmpeq_epi8(d, _mm_set1_epi8(kCentre)), _mm_cmpeq_epi8(d, _mm_set1_epi8(-kCentre)));
        d = _mm_andnot_si128(centre, d);
        const __m128i up = _mm_and_si128(d, _mm_cmpgt_epi8(d, zero));
        const __m128i down = _mm_and_si128(_mm_sub_epi8(zero, d), _mm_cmpgt_epi8(zero, d));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j));
        v = _mm_subs_epu8(_mm_adds_epu8(v, up), down);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j), v);
      }
#endif
      for (; j < columns; ++j) {
        int d = delta[j];
        d = (d == kCentre || d == -kCentre) ? 0 : d;
        const int v = y[j] + d;
        y[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      std::memset(delta, 0, static_cast<size_t>(columns));
    };
    forEachMark([&](int i, int j, uint8_t value, bool) {
      // Rows above i - 2 are out of reach of this and every later mark.
      while (nextRow < i - 2) flushRow(nextRow++);
      const int sign = value == kPositiveMark ? 1 : -1;
      ringRow(i)[j] = static_cast<int8_t>(kCentre * sign);
      for (int u = -2; u <= 2; ++u) {
        int8_t* row = ringRow(i + u) + j;
        const int8_t* maskRow = mask->cells[u + 2];
        for (int v = -2; v <= 2; ++v) {
          const int cell = row[v];
          if (cell == kCentre || cell == -kCentre) continue;
          const int m = maskRow[v + 2] * sign;
          if ((m > 0 && cell < 0) || (m < 0 && cell > 0)) {
            row[v] = static_cast<int8_t>((m + cell) / 2);
          } else if (std::abs(m) > std::abs(cell)) {
            row[v] = static_cast<int8_t>(m);
          }
        }
      }
    });
    while (nextRow < rows) flushRow(nextRow++);
  }

  // Centres, all computed from the plane as it stands after the ring and
  // written together afterwards.
  const auto isCentre = [&](int a, int b) {
    return a >= kBorder && a <= rows - kBorder && b >= kBorder && b <= columns - kBorder && lookup(a, b) != 0;
  };
  std::vector<uint8_t> values;
  size_t count = 0;
  forEachMark([&](int, int, uint8_t, bool) { ++count; });
  values.reserve(count);
  forEachMark([&](int i, int j, uint8_t value, bool crowded) {
    const int sign = value == kPositiveMark ? 1 : -1;
    const uint8_t before = plane[i][j];
    const float mean = static_cast<float>(sum3x3(plane, i, j)) / 9.0f;
    double s = static_cast<double>(mean) - before + sign * amplitude;
    // Neighbouring centres (possible in rotated or logo patterns) add their own terms.
    for (int a = i - 1; a <= i + 1 && crowded; ++a)
      for (int b = j - 1; b <= j + 1; ++b) {
        if ((a == i && b == j) || !isCentre(a, b)) continue;
        const int cellSign = lookup(a, b) == kPositiveMark ? 1 : -1;
        s += static_cast<double>(localMean(plane, a, b, 1)) - plane[a][b] + cellSign * amplitude;
      }
    int v = static_cast<int>(std::floor(s / 8.0 + sign * amplitude + static_cast<double>(mean) + 0.5));
    if (sign > 0) {
      v = std::min(std::max(v, static_cast<int>(before)), 255);
    } else {
      v = std::max(std::min(v, static_cast<int>(before)), 0);
    }
    values.push_back(static_cast<uint8_t>(v));
  });
  size_t k = 0;
  forEachMark([&](int i, int j, uint8_t, bool) { plane[i][j] = values[k++]; });
  return 0;
}

// Visits the marks of a pattern matrix whose 5 x 5 ring fits the image: rows
// and columns in [kBorder, size - kBorder].
struct PatternMarks {
  const ByteMatrix& pattern;
  int rows;
  int columns;
  template <typename F>
  void operator()(F&& f) const {
    const int lastRow = rows - kBorder;
    const int lastColumn = columns - kBorder;
    for (int i = kBorder; i <= lastRow; ++i) {
      const uint8_t* p = pattern[i];
      int j = kBorder;
      while (j <= lastColumn) {
        // Skip zero runs eight bytes at a time.
        if (j + 8 <= lastColumn + 1) {
          uint64_t word;
          std::memcpy(&word, p + j, sizeof word);
          if (word == 0) {
            j += 8;
            continue;
          }
        }
        if (p[j] != 0) {
          const uint8_t* above = pattern[i - 1] + j;
          const uint8_t* below = pattern[i + 1] + j;
          const bool crowded =
              (above[-1] | above[0] | above[1] | p[j - 1] | p[j + 1] | below[-1] | below[0] | below[1]) != 0;
          f(i, j, p[j], crowded);
        }
        ++j;
      }
    }
  }
};

// The marks of a logo pattern given as bits, in the row-major order of
// PatternMarks over the pattern plane buildLogoPattern would write; at(i, j)
// is that plane's value.
struct LogoBitMarks {
  const LogoMarkBits& bits;
  uint8_t at(int i, int j) const {
    const int x = i - kBorder, y = j - kBorder;
    if (!bits.has(x, y)) return 0;
    return bits.isPositive(x, y) ? kPositiveMark : kNegativeMark;
  }
  template <typename F>
  void operator()(F&& f) const {
    for (int x = 0; x < bits.side; ++x) {
      bits.forEachInRow(x, [&](int y, bool positive) {
        const bool crowded = bits.has(x - 1, y - 1) || bits.has(x - 1, y) || bits.has(x - 1, y + 1) ||
                             bits.has(x, y - 1) || bits.has(x, y + 1) || bits.has(x + 1, y - 1) ||
                             bits.has(x + 1, y) || bits.has(x + 1, y + 1);
        f(kBorder + x, kBorder + y, positive ? kPositiveMark : kNegativeMark, crowded);
      });
    }
  }
};

}  // namespace

int embedMarks(ByteMatrix& plane, const ByteMatrix& pattern, int rows, int columns, int level, bool authentication) {
  if (!covers(&plane, rows, columns) || !covers(&pattern, rows, columns)) return -1;
  try {
    return embedMarksWith(plane, rows, columns, level, authentication, PatternMarks{pattern, rows, columns},
                          [&](int a, int b) { return pattern[a][b]; });
  } catch (...) {
    return -1;
  }
}

namespace {

int embedWatermarkImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                       int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen,
                       ByteMatrix* outBlue, int usage, int patternType, const ByteMatrix* logo, int logoHeight,
                       int logoWidth) {
  if (red == nullptr || outRed == nullptr || red == outRed) return -1;
  if (isColour) {
    if (green == nullptr || blue == nullptr || outGreen == nullptr || outBlue == nullptr) return -1;
    const ByteMatrix* inputs[3] = {red, green, blue};
    const ByteMatrix* outputs[3] = {outRed, outGreen, outBlue};
    for (const ByteMatrix* in : inputs)
      for (const ByteMatrix* out : outputs)
        if (samePlane(in, out)) return -1;
  }
  if (key.level < 0 || key.level > 4) return -1;
  if (key.key <= 0) return -1;
  if (rows <= 0 || columns <= 0 || rows > kLargestImageSide || columns > kLargestImageSide) return -1;
  if (!covers(red, rows, columns) || !covers(outRed, rows, columns)) return -1;
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns) || !covers(outGreen, rows, columns) ||
                   !covers(outBlue, rows, columns)))
    return -1;
  // Refuse a bad level before the output planes are touched.
  if (ringMask(key.level) == nullptr) return -1;

  // The luminance lives in the output red plane: the final conversion reads
  // each pixel's Y there just before writing its red value.
  ByteMatrix& plane = *outRed;
  if (isColour) {
    luminance(red, green, blue, plane, rows, columns);
  } else {
    for (int i = 0; i < rows; ++i) std::memcpy(plane[i], (*red)[i], static_cast<size_t>(columns));
  }

  int embedded = 0;
  if (patternType != 0) {
    // The logo pattern as bits: a working square of them instead of a
    // picture-sized pattern plane that is mostly zeros.
    LogoMarkBits marks;
    const int density = usage != 0 ? kAuthenticationDensity : kCopyrightDensity;
    const int code = logoMarkBits(key.key, rows, columns, patternType, logo, logoHeight, logoWidth, marks, density);
    if (code != 0) return code;
    const LogoBitMarks visit{marks};
    embedded = embedMarksWith(plane, rows, columns, key.level, usage != 0, visit,
                              [&visit](int a, int b) { return visit.at(a, b); });
  } else if (usage == 0) {
    CopyrightLayout layout;
    const int code = buildCopyrightLayout(key.key, rows, columns, layout);
    if (code != 0) return code;
    embedded = embedMarksWith(
        plane, rows, columns, key.level, false, [&](auto&& f) { layout.forEachMark(f); },
        [&](int a, int b) { return layout.at(a, b); });
  } else {
    auto pattern = ByteMatrix::create(rows, columns);
    if (!pattern) return -1;
    const int code = generateMarkPattern(key.key, *pattern, rows, columns, kAuthenticationDensity);
    if (code != 0) return code;
    embedded = embedMarksWith(plane, rows, columns, key.level, true, PatternMarks{*pattern, rows, columns},
                              [&](int a, int b) { return (*pattern)[a][b]; });
  }
  if (embedded != 0) return embedded;

  if (isColour) luminanceToColour(*red, *green, *blue, plane, *outRed, *outGreen, *outBlue, rows, columns);
  return 0;
}

}  // namespace

int embedWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen, ByteMatrix* outBlue,
                   int usage, int patternType, const ByteMatrix* logo, int logoHeight, int logoWidth) {
  // Allocation failures inside the standard containers must not escape.
  try {
    return embedWatermarkImpl(key, red, green, blue, rows, columns, isColour, outRed, outGreen, outBlue, usage,
                              patternType, logo, logoHeight, logoWidth);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

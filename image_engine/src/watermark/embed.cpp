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

#include "image_engine/watermark.h"
#include "image_engine/watermark_internal.h"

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

// Delta cell states besides the ring values -5..5.
constexpr int8_t kUntouched = -128;
constexpr int8_t kCentre = 99;

struct Mark {
  int i;
  int j;
  int sign;  // +1 positive, -1 negative
};

// Marks of the pattern with row and column in [kBorder, limit - kBorder], row-major.
bool collectMarks(const ByteMatrix& pattern, int rows, int columns, std::vector<Mark>& marks) {
  const int lastRow = std::min(rows - kBorder, rows - 1 - 2);
  const int lastColumn = std::min(columns - kBorder, columns - 1 - 2);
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
        try {
          marks.push_back({i, j, p[j] == kPositiveMark ? 1 : -1});
        } catch (...) {
          return false;
        }
      }
      ++j;
    }
  }
  return true;
}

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

int embedMarks(ByteMatrix& plane, const ByteMatrix& pattern, int rows, int columns, int level, bool authentication) {
  if (rows < 2 || columns < 2) return -1;
  const RingMask* mask = ringMask(level);
  if (mask == nullptr) return -1;
  if (!covers(&plane, rows, columns) || !covers(&pattern, rows, columns)) return -1;
  const int amplitude = mask->amplitude;

  std::vector<Mark> marks;
  if (!collectMarks(pattern, rows, columns, marks)) return -1;

  if (!authentication) {
    // Ring deltas. Overlapping rings of opposite sign meet halfway (truncated
    // toward zero); otherwise the stronger value stays.
    auto delta = SignedMatrix::create(rows, columns);
    if (!delta) return -1;
    delta->fill(kUntouched);
    for (const Mark& mark : marks) {
      (*delta)[mark.i][mark.j] = static_cast<int8_t>(kCentre * mark.sign);
      for (int u = -2; u <= 2; ++u) {
        int8_t* row = (*delta)[mark.i + u] + mark.j;
        for (int v = -2; v <= 2; ++v) {
          int8_t& cell = row[v];
          if (cell == kCentre || cell == -kCentre) continue;
          const int m = mask->cells[u + 2][v + 2] * mark.sign;
          if (cell == kUntouched) {
            cell = static_cast<int8_t>(m);
          } else if ((m > 0 && cell < 0) || (m < 0 && cell > 0)) {
            cell = static_cast<int8_t>((m + cell) / 2);
          } else if (std::abs(m) > std::abs(cell)) {
            cell = static_cast<int8_t>(m);
          }
        }
      }
    }
    // Only cells inside some ring were touched: apply each once and mark it done.
    for (const Mark& mark : marks) {
      for (int u = -2; u <= 2; ++u) {
        int8_t* row = (*delta)[mark.i + u] + mark.j;
        uint8_t* y = plane[mark.i + u] + mark.j;
        for (int v = -2; v <= 2; ++v) {
          int8_t& cell = row[v];
          if (cell == kUntouched || cell == kCentre || cell == -kCentre) continue;
          y[v] = clampByte(y[v] + cell);
          cell = kUntouched;
        }
      }
    }
  }

  // Centres, all computed from the plane as it stands after the ring.
  const auto isCentre = [&](int a, int b) {
    return a >= kBorder && a <= rows - kBorder && b >= kBorder && b <= columns - kBorder && pattern[a][b] != 0;
  };
  std::vector<uint8_t> values;
  try {
    values.resize(marks.size());
  } catch (...) {
    return -1;
  }
  for (size_t k = 0; k < marks.size(); ++k) {
    const Mark& mark = marks[k];
    const int i = mark.i, j = mark.j;
    const uint8_t before = plane[i][j];
    if (i < 2 || i > rows - 2 || j < 2 || j > columns - 2) {
      values[k] = before;
      continue;
    }
    const float mean = static_cast<float>(sum3x3(plane, i, j)) / 9.0f;
    double s = 0.0;
    for (int a = i - 1; a <= i + 1; ++a)
      for (int b = j - 1; b <= j + 1; ++b) {
        if (!isCentre(a, b)) continue;
        const int sign = pattern[a][b] == kPositiveMark ? 1 : -1;
        const float cellMean = (a == i && b == j) ? mean : localMean(plane, a, b, 1);
        s += static_cast<double>(cellMean) - plane[a][b] + sign * amplitude;
      }
    int v = static_cast<int>(std::floor(s / 8.0 + mark.sign * amplitude + static_cast<double>(mean) + 0.5));
    if (mark.sign > 0) {
      v = std::min(std::max(v, static_cast<int>(before)), 255);
    } else {
      v = std::max(std::min(v, static_cast<int>(before)), 0);
    }
    values[k] = static_cast<uint8_t>(v);
  }
  for (size_t k = 0; k < marks.size(); ++k) plane[marks[k].i][marks[k].j] = values[k];
  return 0;
}

namespace {

int embedWatermarkImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen,
                   ByteMatrix* outBlue, int usage, int patternType, const ByteMatrix* logo, int logoHeight,
                   int logoWidth) {
  (void)logo;
  (void)logoHeight;
  (void)logoWidth;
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
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns) ||
                   !covers(outGreen, rows, columns) || !covers(outBlue, rows, columns)))
    return -1;
  // Binary-logo patterns are not available in this build.
  if (patternType != 0) return -1;

  auto plane = ByteMatrix::create(rows, columns);
  auto pattern = ByteMatrix::create(rows, columns);
  if (!plane || !pattern) return -1;
  luminance(red, isColour ? green : nullptr, isColour ? blue : nullptr, *plane, rows, columns);

  const int code = usage == 0 ? buildCopyrightPattern(key.key, *pattern, rows, columns)
                              : generateMarkPattern(key.key, *pattern, rows, columns, kAuthenticationDensity);
  if (code != 0) return code;

  const int embedded = embedMarks(*plane, *pattern, rows, columns, key.level, usage != 0);
  if (embedded != 0) return embedded;

  if (isColour) {
    luminanceToColour(*red, *green, *blue, *plane, *outRed, *outGreen, *outBlue, rows, columns);
  } else {
    for (int i = 0; i < rows; ++i) std::memcpy((*outRed)[i], (*plane)[i], static_cast<size_t>(columns));
  }
  return 0;
}

}  // namespace

int embedWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen,
                   ByteMatrix* outBlue, int usage, int patternType, const ByteMatrix* logo, int logoHeight,
                   int logoWidth) {
  // Allocation failures inside the standard containers must not escape.
  try {
    return embedWatermarkImpl(key, red, green, blue, rows, columns, isColour, outRed, outGreen, outBlue, usage, patternType, logo, logoHeight, logoWidth);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

// The detection statistic and the detection entry.
//
// For every mark the local difference e = Y - mean3x3 is measured; if the
// image carries the key's mark, positive marks have e > 0 and negative marks
// e < 0, and Student's two-sample t-test separates the two groups.
#include <cmath>
#include <cstring>
#include <vector>

#include "image_engine/watermark.h"
#include "image_engine/watermark_colour.h"
#include "watermark/box_sum.h"
#include "watermark/watermark_internal.h"
#include "image_engine/watermark_modes.h"
#include "numerics/ttest.h"

namespace image_engine {
namespace {

bool covers(const ByteMatrix* m, int rows, int columns) {
  return m != nullptr && m->rows() >= rows && m->columns() >= columns;
}

}  // namespace

namespace {

// Collects the local differences of the marks in visiting order and turns
// them into the t-test's log10 probability.
class MarkAccumulator {
public:
  /// Room for about `marks` marks in all, split evenly (growing the lists
  /// mark by mark copies them over and over on a large picture).
  void reserve(size_t marks) {
    m_differences[0].reserve(marks / 2 + marks / 16);
    m_differences[1].reserve(marks / 2 + marks / 16);
  }

  /// @returns whether the mark disagrees.
  bool add(float e, bool positive) {
    const int group = positive ? 1 : 0;
    m_differences[group].push_back(e);
    m_sums[group] += e;
    const bool disagrees = positive ? (e <= 0.0f) : (e > 0.0f);
    if (disagrees) ++m_disagreeing;
    return disagrees;
  }

  long disagreeing() const { return m_disagreeing; }

  long finish(double& log10Probability, MarkCounts& out) const {
    log10Probability = kUndefinedLog10Probability;
    const long nN = static_cast<long>(m_differences[0].size());
    const long nP = static_cast<long>(m_differences[1].size());
    out.negative = nN;
    out.positive = nP;
    out.disagreeing = m_disagreeing;
    out.ratio = (nN + nP) > 0 ? static_cast<float>(1.0 - static_cast<double>(m_disagreeing) / static_cast<double>(nN + nP)) : 0.0f;

    // A group of one has no variance (0/0); it says nothing, like an empty group.
    if (nN < 2 || nP < 2) return m_disagreeing;
    const float means[2] = {static_cast<float>(m_sums[0] / static_cast<double>(nN)), static_cast<float>(m_sums[1] / static_cast<double>(nP))};
    if (means[0] == 0.0f || means[1] == 0.0f) return m_disagreeing;

    double variance[2];
    for (int g = 0; g < 2; ++g) {
      double s = 0.0, s2 = 0.0;
      for (float e : m_differences[g]) {
        const double d = static_cast<double>(e) - means[g];
        s += d;
        s2 += d * d;
      }
      const double n = static_cast<double>(m_differences[g].size());
      variance[g] = (s2 - s * s / n) / (n - 1.0);
    }
    const numerics::TTestResult t = numerics::ttestFromMoments(means[1], variance[1], static_cast<double>(nP), means[0],
                                                               variance[0], static_cast<double>(nN));
    // Equal means with no spread leave t undefined (0/0); that is no evidence.
    if (std::isnan(t.probability)) return m_disagreeing;
    log10Probability = t.probability > 1e-100 ? std::log10(t.probability) : -99.0;
    return m_disagreeing;
  }

private:
  std::vector<float> m_differences[2];  // [0] negative marks, [1] positive marks
  double m_sums[2] = {0.0, 0.0};
  long m_disagreeing = 0;
};

// e = Y - localMean(Y, i, j, 1), the mean rounded to single precision.
inline float difference(int centre, int windowSum) {
  return static_cast<float>(centre) - static_cast<float>(windowSum) / 9.0f;
}

inline uint8_t tamperValue(bool disagrees) { return disagrees ? 127 : 255; }

// The copyright statistic straight from the image planes: the luminance of
// the 3 x 3 window of each mark is computed on the fly, so neither a
// luminance plane nor a pattern plane is needed.
long copyrightStatistic(const CopyrightLayout& layout, const ByteMatrix& red, const ByteMatrix* green,
                        const ByteMatrix* blue, ByteMatrix* tamperMap, double& log10Probability, MarkCounts& counts) {
  MarkAccumulator marks;
  size_t perTile = 0;
  for (const std::vector<uint16_t>& row : layout.rowMarks) perTile += row.size();
  marks.reserve(static_cast<size_t>(static_cast<double>(perTile) * layout.rows / kTileSide * layout.columns / kTileSide));
  if (green != nullptr && blue != nullptr) {
    layout.forEachMark([&](int i, int j, uint8_t value, bool) {
      int sum = 0;
      int centre = 0;
      for (int a = i - 1; a <= i + 1; ++a) {
        const uint8_t* r = red[a];
        const uint8_t* g = (*green)[a];
        const uint8_t* b = (*blue)[a];
        for (int c = j - 1; c <= j + 1; ++c) {
          const int y = colour::clampByte(colour::fastY(r[c], g[c], b[c]));
          sum += y;
          if (a == i && c == j) centre = y;
        }
      }
      const bool disagrees = marks.add(difference(centre, sum), value == kPositiveMark);
      if (tamperMap != nullptr) (*tamperMap)[i][j] = tamperValue(disagrees);
    });
  } else {
    layout.forEachMark([&](int i, int j, uint8_t value, bool) {
      const uint8_t* above = red[i - 1];
      const uint8_t* here = red[i];
      const uint8_t* below = red[i + 1];
      const int sum = detail::boxSum3x3(above, here, below, j);
      const bool disagrees = marks.add(difference(here[j], sum), value == kPositiveMark);
      if (tamperMap != nullptr) (*tamperMap)[i][j] = tamperValue(disagrees);
    });
  }
  return marks.finish(log10Probability, counts);
}

// The statistic of markStatistic over a logo pattern given as bits: the
// marks are visited in the same row-major order.
void logoStatistic(const ByteMatrix& plane, const LogoMarkBits& bits, ByteMatrix* tamperMap, double& log10Probability,
                   MarkCounts& counts) {
  MarkAccumulator marks;
  size_t total = 0;
  for (uint64_t w : bits.present) total += static_cast<size_t>(__builtin_popcountll(w));
  marks.reserve(total + 16);
  for (int x = 0; x < bits.side; ++x) {
    const int i = kBorder + x;
    const uint8_t* above = plane[i - 1];
    const uint8_t* here = plane[i];
    const uint8_t* below = plane[i + 1];
    uint8_t* tamper = tamperMap != nullptr ? (*tamperMap)[i] : nullptr;
    bits.forEachInRow(x, [&](int y, bool positive) {
      const int j = kBorder + y;
      const int sum = detail::boxSum3x3(above, here, below, j);
      const bool disagrees = marks.add(difference(here[j], sum), positive);
      if (tamper != nullptr) tamper[j] = tamperValue(disagrees);
    });
  }
  marks.finish(log10Probability, counts);
}

}  // namespace

long markStatistic(const ByteMatrix& plane, const ByteMatrix& pattern, ByteMatrix* tamperMap, int rows, int columns,
                   double* log10Probability, MarkCounts* counts) {
  double localResult = kUndefinedLog10Probability;
  double& result = log10Probability != nullptr ? *log10Probability : localResult;
  MarkCounts localCounts;
  MarkCounts& out = counts != nullptr ? *counts : localCounts;
  out = MarkCounts{};
  result = kUndefinedLog10Probability;
  if (plane.rows() < rows || plane.columns() < columns || pattern.rows() < rows || pattern.columns() < columns)
    return 0;
  if (tamperMap != nullptr && (tamperMap->rows() < rows || tamperMap->columns() < columns)) tamperMap = nullptr;

  MarkAccumulator marks;
  try {
    // Marks never lie on the outermost row or column, so every 3 x 3 window
    // used below is complete; pattern values there are ignored.
    for (int i = 1; i < rows - 1; ++i) {
      const uint8_t* p = pattern[i];
      const uint8_t* above = plane[i - 1];
      const uint8_t* here = plane[i];
      const uint8_t* below = plane[i + 1];
      uint8_t* tamper = tamperMap != nullptr ? (*tamperMap)[i] : nullptr;
      int j = 1;
      while (j < columns - 1) {
        if (j + 8 <= columns - 1) {
          uint64_t word;
          std::memcpy(&word, p + j, sizeof word);
          if (word == 0) {
            j += 8;
            continue;
          }
        }
        const uint8_t value = p[j];
        if (value == kPositiveMark || value == kNegativeMark) {
          const int sum = detail::boxSum3x3(above, here, below, j);
          const bool disagrees = marks.add(difference(here[j], sum), value == kPositiveMark);
          if (tamper != nullptr) tamper[j] = tamperValue(disagrees);
        }
        ++j;
      }
    }
  } catch (...) {
    return marks.disagreeing();  // out of memory: no statistic
  }
  return marks.finish(result, out);
}

namespace {

int detectWatermarkImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                        ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability,
                        float* ratio, int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut,
                        const ByteMatrix* logo, int logoHeight, int logoWidth, int geometrySearch, int firstAngle,
                        int lastAngle, int angleStep, int smallestScale, int largestScale, int scaleStep) {
  if (red == nullptr) return -1;
  if (isColour && (green == nullptr || blue == nullptr)) return -1;
  if (key.key <= 0) return -1;
  if (rows <= 0 || columns <= 0 || rows > kLargestImageSide || columns > kLargestImageSide) return -1;
  if (!covers(red, rows, columns)) return -1;
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns))) return -1;
  if (tamperMap != nullptr && !covers(tamperMap, rows, columns)) return -1;
  // The region map needs both maps.
  if (usage != 0 && (!covers(tamperMap, rows, columns) || !covers(regionMap, rows, columns))) return -1;
  if (patternType != 0 && patternType != 1 && patternType != 2) return -1;

  double probability = kUndefinedLog10Probability;
  MarkCounts counts;
  const ByteMatrix* g = isColour ? green : nullptr;
  const ByteMatrix* b = isColour ? blue : nullptr;
  if (usage != 0) {
    auto plane = ByteMatrix::create(rows, columns);
    auto work = ByteMatrix::create(rows, columns);
    if (!plane || !work) return -1;
    luminance(red, g, b, *plane, rows, columns);
    const int code = generateMarkPattern(key.key, *work, rows, columns, kAuthenticationDensity);
    if (code != 0) return code;
    markStatistic(*plane, *work, tamperMap, rows, columns, &probability, &counts);
    if (log10Probability != nullptr) *log10Probability = probability;
    if (ratio != nullptr) *ratio = counts.ratio;
    buildRegionMap(*tamperMap, *regionMap, *work, rows, columns, counts.negative + counts.positive);
    return probability <= kDetectionThreshold ? 1 : 0;
  }

  if (patternType != 0) {
    // A grey picture is its own luminance; a colour one is converted once.
    ByteMatrixPtr converted;
    if (isColour) {
      converted = ByteMatrix::create(rows, columns);
      if (!converted) return -1;
      luminance(red, g, b, *converted, rows, columns);
    }
    const ByteMatrix* plane = isColour ? converted.get() : red;
    LogoMarkBits marks;
    const int code = logoMarkBits(key.key, rows, columns, patternType, logo, logoHeight, logoWidth, marks);
    if (code != 0) return code;
    logoStatistic(*plane, marks, tamperMap, probability, counts);
    if (log10Probability != nullptr) *log10Probability = probability;
    if (ratio != nullptr) *ratio = counts.ratio;
    // The rotation and scale search looks for the zero-bit base pattern, so
    // it has nothing to find in a logo mark.
    const int result = probability <= kDetectionThreshold ? 1 : 0;
    // The logo estimate is wanted whatever the verdict; a generated logo has the side the key gives it.
    if (logoOut != nullptr) {
      const int side = patternType == 1 ? generatedLogoSide(rows, columns) : 0;
      const int height = patternType == 1 ? side : logoHeight;
      const int width = patternType == 1 ? side : logoWidth;
      const int extracted = extractLogo(key.key, nullptr, *plane, rows, columns, height, width, *logoOut, patternType);
      if (extracted != 0 && result >= 0) return extracted;
    }
    return result;
  }

  {
    CopyrightLayout layout;
    const int code = buildCopyrightLayout(key.key, rows, columns, layout);
    if (code != 0) return code;
    copyrightStatistic(layout, *red, g, b, tamperMap, probability, counts);
  }
  if (log10Probability != nullptr) *log10Probability = probability;
  if (ratio != nullptr) *ratio = counts.ratio;
  if (probability <= kDetectionThreshold) return 1;
  if (geometrySearch == 0) return 0;
  auto plane = ByteMatrix::create(rows, columns);
  if (!plane) return -1;
  luminance(red, g, b, *plane, rows, columns);
  return searchGeometry(*plane, rows, columns, key.key, firstAngle, lastAngle, angleStep, smallestScale, largestScale,
                        scaleStep);
}

}  // namespace

int detectWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                    ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability, float* ratio,
                    int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut, const ByteMatrix* logo,
                    int logoHeight, int logoWidth, int geometrySearch, int firstAngle, int lastAngle, int angleStep,
                    int smallestScale, int largestScale, int scaleStep) {
  // Allocation failures inside the standard containers must not escape.
  try {
    return detectWatermarkImpl(key, red, green, blue, tamperMap, rows, columns, isColour, log10Probability, ratio,
                               usage, regionMap, patternType, logoOut, logo, logoHeight, logoWidth, geometrySearch,
                               firstAngle, lastAngle, angleStep, smallestScale, largestScale, scaleStep);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

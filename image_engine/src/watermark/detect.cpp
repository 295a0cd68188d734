// The detection statistic and the detection entry.
//
// For every mark the local difference e = Y - mean3x3 is measured; if the
// image carries the key's mark, positive marks have e > 0 and negative marks
// e < 0, and Student's two-sample t-test separates the two groups.
#include <cmath>
#include <cstring>
#include <vector>

#include "image_engine/watermark.h"
#include "image_engine/watermark_internal.h"
#include "numerics/ttest.h"

namespace image_engine {
namespace {

bool covers(const ByteMatrix* m, int rows, int columns) {
  return m != nullptr && m->rows() >= rows && m->columns() >= columns;
}

}  // namespace

long markStatistic(const ByteMatrix& plane, const ByteMatrix& pattern, ByteMatrix* tamperMap, int rows, int columns,
                   double* log10Probability, MarkCounts* counts) {
  double undefinedResult = kUndefinedLog10Probability;
  double& result = log10Probability != nullptr ? *log10Probability : undefinedResult;
  MarkCounts local;
  MarkCounts& out = counts != nullptr ? *counts : local;
  out = MarkCounts{};
  result = kUndefinedLog10Probability;
  if (plane.rows() < rows || plane.columns() < columns || pattern.rows() < rows || pattern.columns() < columns)
    return 0;
  if (tamperMap != nullptr && (tamperMap->rows() < rows || tamperMap->columns() < columns)) tamperMap = nullptr;

  // Marks never lie on the outermost row or column, so every 3 x 3 window
  // used below is complete; pattern values there are ignored.
  std::vector<float> differences[2];  // [0] negative marks, [1] positive marks
  double sums[2] = {0.0, 0.0};
  long disagreeing = 0;
  try {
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
          const int sum = above[j - 1] + above[j] + above[j + 1] + here[j - 1] + here[j] + here[j + 1] +
                          below[j - 1] + below[j] + below[j + 1];
          const float mean = static_cast<float>(sum) / 9.0f;
          const float e = static_cast<float>(here[j]) - mean;
          const int group = value == kPositiveMark ? 1 : 0;
          const bool disagrees = group == 1 ? (e <= 0.0f) : (e > 0.0f);
          differences[group].push_back(e);
          sums[group] += e;
          if (disagrees) ++disagreeing;
          if (tamper != nullptr) tamper[j] = disagrees ? 127 : 255;
        }
        ++j;
      }
    }
  } catch (...) {
    return disagreeing;
  }

  const long nN = static_cast<long>(differences[0].size());
  const long nP = static_cast<long>(differences[1].size());
  out.negative = nN;
  out.positive = nP;
  out.disagreeing = disagreeing;
  out.ratio = (nN + nP) > 0 ? static_cast<float>(1.0 - static_cast<double>(disagreeing) / (nN + nP)) : 0.0f;

  // A group of one has no variance (0/0); it says nothing, like an empty group.
  if (nN < 2 || nP < 2) return disagreeing;
  const float meanN = static_cast<float>(sums[0] / nN);
  const float meanP = static_cast<float>(sums[1] / nP);
  if (meanN == 0.0f || meanP == 0.0f) return disagreeing;

  double variance[2];
  const float means[2] = {meanN, meanP};
  for (int g = 0; g < 2; ++g) {
    double s = 0.0, s2 = 0.0;
    for (float e : differences[g]) {
      const double d = static_cast<double>(e) - means[g];
      s += d;
      s2 += d * d;
    }
    const double n = static_cast<double>(differences[g].size());
    variance[g] = (s2 - s * s / n) / (n - 1.0);
  }
  const numerics::TTestResult t =
      numerics::ttestFromMoments(meanP, variance[1], static_cast<double>(nP), meanN, variance[0],
                                 static_cast<double>(nN));
  // Equal means with no spread leave t undefined (0/0); that is no evidence.
  if (std::isnan(t.probability)) return disagreeing;
  result = t.probability > 1e-100 ? std::log10(t.probability) : -99.0;
  return disagreeing;
}

namespace {

int detectWatermarkImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                    ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability,
                    float* ratio, int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut,
                    const ByteMatrix* logo, int logoHeight, int logoWidth, int geometrySearch, int firstAngle,
                    int lastAngle, int angleStep, int smallestScale, int largestScale, int scaleStep) {
  (void)logoOut;
  (void)logo;
  (void)logoHeight;
  (void)logoWidth;
  if (red == nullptr) return -1;
  if (isColour && (green == nullptr || blue == nullptr)) return -1;
  if (key.key <= 0) return -1;
  if (rows <= 0 || columns <= 0 || rows > kLargestImageSide || columns > kLargestImageSide) return -1;
  if (!covers(red, rows, columns)) return -1;
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns))) return -1;
  if (tamperMap != nullptr && !covers(tamperMap, rows, columns)) return -1;
  // The region map needs both maps.
  if (usage != 0 && (!covers(tamperMap, rows, columns) || !covers(regionMap, rows, columns))) return -1;
  // Binary-logo patterns are not available in this build.
  if (patternType != 0) return -1;

  auto plane = ByteMatrix::create(rows, columns);
  auto work = ByteMatrix::create(rows, columns);
  if (!plane || !work) return -1;
  luminance(red, isColour ? green : nullptr, isColour ? blue : nullptr, *plane, rows, columns);

  const int code = usage != 0 ? generateMarkPattern(key.key, *work, rows, columns, kAuthenticationDensity)
                              : buildCopyrightPattern(key.key, *work, rows, columns);
  if (code != 0) return code;

  double probability = kUndefinedLog10Probability;
  MarkCounts counts;
  markStatistic(*plane, *work, tamperMap, rows, columns, &probability, &counts);
  if (log10Probability != nullptr) *log10Probability = probability;
  if (ratio != nullptr) *ratio = counts.ratio;

  if (usage != 0) {
    buildRegionMap(*tamperMap, *regionMap, *work, rows, columns, counts.negative + counts.positive);
    return probability <= kDetectionThreshold ? 1 : 0;
  }
  if (probability <= kDetectionThreshold) return 1;
  if (geometrySearch == 0) return 0;
  work.reset();
  return searchGeometry(*plane, rows, columns, key.key, firstAngle, lastAngle, angleStep, smallestScale,
                        largestScale, scaleStep);
}

}  // namespace

int detectWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                    ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability,
                    float* ratio, int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut,
                    const ByteMatrix* logo, int logoHeight, int logoWidth, int geometrySearch, int firstAngle,
                    int lastAngle, int angleStep, int smallestScale, int largestScale, int scaleStep) {
  // Allocation failures inside the standard containers must not escape.
  try {
    return detectWatermarkImpl(key, red, green, blue, tamperMap, rows, columns, isColour, log10Probability, ratio, usage, regionMap, patternType, logoOut, logo, logoHeight, logoWidth, geometrySearch, firstAngle, lastAngle, angleStep, smallestScale, largestScale, scaleStep);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

// Rotation and scale search: when the plain statistic fails, look for a
// single 128 x 128 key base anywhere in the image, rotated and rescaled.
//
// Each window position is judged by a sequential test on the signs of the
// local differences: 40 marks first, then rounds of 5 with a slowly
// tightening bound, and a final check over all marks. Most positions are
// rejected after the first 40 marks, which keeps the search affordable.
#include <algorithm>
#include <cmath>
#include <vector>

#include "watermark/watermark_internal.h"

namespace image_engine {
namespace {

constexpr int kBaseCentre = kBaseSide / 2;
constexpr int kSpiralRings = 63;
constexpr int kFirstMarks = 40;
constexpr int kFirstMarksAllowed = 16;
constexpr int kRoundMarks = 5;
constexpr int kRounds = 50;

// Mark offsets of one rotated base for a given sign-image stride.
struct MarkOffsets {
  std::vector<ptrdiff_t> offset;
  std::vector<uint8_t> value;
};

MarkOffsets offsetsFor(const std::vector<SpiralMark>& marks, int stride) {
  MarkOffsets out;
  out.offset.reserve(marks.size());
  out.value.reserve(marks.size());
  for (const SpiralMark& m : marks) {
    out.offset.push_back(static_cast<ptrdiff_t>(m.dr) * stride + m.dc);
    out.value.push_back(m.value);
  }
  return out;
}

inline int countDisagreeing(const uint8_t* centre, const MarkOffsets& marks, int from, int to) {
  int count = 0;
  for (int k = from; k < to; ++k) count += centre[marks.offset[k]] != marks.value[k] ? 1 : 0;
  return count;
}

int scaledSide(int side, int scale) {
  const float factor = static_cast<float>(scale) / 128.0f;
  return static_cast<int>(std::floor(static_cast<double>(side) * factor + 0.5));
}

}  // namespace

std::vector<SpiralMark> spiralMarks(const ByteMatrix& base) {
  std::vector<SpiralMark> marks;
  if (base.rows() < kBaseSide || base.columns() < kBaseSide) return marks;
  const auto visit = [&](int dr, int dc) {
    if (static_cast<int>(marks.size()) >= kMaxSpiralMarks) return;
    const uint8_t value = base[kBaseCentre + dr][kBaseCentre + dc];
    if (value != 0) marks.push_back({dr, dc, value});
  };
  visit(0, 0);
  for (int n = 1; n <= kSpiralRings; ++n) {
    for (int r = -(n - 1); r <= n; ++r) visit(r, -n);  // down the left column
    for (int c = -(n - 1); c <= n; ++c) visit(n, c);   // right along the bottom row
    for (int r = n - 1; r >= -n; --r) visit(r, n);     // up the right column
    for (int c = n - 1; c >= -n; --c) visit(-n, c);    // left along the top row
  }
  return marks;
}

void signImage(const ByteMatrix& image, ByteMatrix& sign, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return;
  for (int i = 0; i < rows; ++i) {
    const uint8_t* in = image[i];
    uint8_t* out = sign[i];
    if (i == 0 || i == rows - 1 || columns < 3) {
      for (int j = 0; j < columns; ++j) out[j] = in[j] > 0 ? kPositiveMark : kNegativeMark;
      continue;
    }
    const uint8_t* above = image[i - 1];
    const uint8_t* below = image[i + 1];
    out[0] = in[0] > 0 ? kPositiveMark : kNegativeMark;
    out[columns - 1] = in[columns - 1] > 0 ? kPositiveMark : kNegativeMark;
    int left = above[0] + in[0] + below[0];
    int middle = above[1] + in[1] + below[1];
    for (int j = 1; j < columns - 1; ++j) {
      const int right = above[j + 1] + in[j + 1] + below[j + 1];
      // p > sum / 9 in float holds exactly when 9 p > sum.
      out[j] = 9 * in[j] > left + middle + right ? kPositiveMark : kNegativeMark;
      left = middle;
      middle = right;
    }
  }
}

int windowDetectSigns(const ByteMatrix& sign, const std::vector<SpiralMark>& marks, int rows, int columns, int* row,
                      int* column) {
  const int total = static_cast<int>(marks.size());
  if (rows < 127 || columns < 127 || sign.rows() < rows || sign.columns() < columns) return 0;
  const MarkOffsets offsets = offsetsFor(marks, sign.columns());
  const int first = std::min(kFirstMarks, total);
  // Bounds of the sequential rounds, e = 1..49, and of the final phase.
  double bound[kRounds + 1];
  int examined[kRounds + 1];
  {
    int k = first;
    for (int e = 1; e < kRounds; ++e) {
      k = std::min(k + kRoundMarks, total);
      examined[e] = k;
      bound[e] = (0.4 - 0.0006 * e) * k;
    }
    bound[kRounds] = (0.4 - 0.0006 * kRounds) * total;
  }

  for (int m = 63; m <= rows - 64; ++m) {
    const uint8_t* signRow = sign[m];
    for (int f = 63; f <= columns - 64; ++f) {
      const uint8_t* centre = signRow + f;
      // The count only grows: stop as soon as the first phase has failed.
      int disagreeing = 0;
      for (int m0 = 0; m0 < first && disagreeing <= kFirstMarksAllowed; m0 += 8)
        disagreeing += countDisagreeing(centre, offsets, m0, std::min(m0 + 8, first));
      if (disagreeing > kFirstMarksAllowed) continue;
      int k = first;
      bool rejected = false;
      for (int e = 1; e < kRounds; ++e) {
        disagreeing += countDisagreeing(centre, offsets, k, examined[e]);
        k = examined[e];
        if (disagreeing > bound[e]) {
          rejected = true;
          break;
        }
      }
      if (rejected) continue;
      disagreeing += countDisagreeing(centre, offsets, k, total);
      if (disagreeing <= bound[kRounds]) {
        if (row != nullptr) *row = m;
        if (column != nullptr) *column = f;
        return 1;
      }
      break;  // a window that passed the rounds but failed the final check ends the row
    }
  }
  return 0;
}

int windowDetect(const ByteMatrix& work, const ByteMatrix& rotatedBase, int rows, int columns, int* row, int* column) {
  if (rows < 127 || columns < 127 || work.rows() < rows || work.columns() < columns) return 0;
  auto sign = ByteMatrix::create(rows, columns);
  if (!sign) return 0;
  signImage(work, *sign, rows, columns);
  return windowDetectSigns(*sign, spiralMarks(rotatedBase), rows, columns, row, column);
}

int rescale(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, float factor) {
  const int lastRow = static_cast<int>(std::floor(static_cast<double>(rows) * factor + 0.5)) - 1;
  const int lastColumn = static_cast<int>(std::floor(static_cast<double>(columns) * factor + 0.5)) - 1;
  if (lastRow < 1 || lastColumn < 1) return -1;
  if (target.rows() <= lastRow || target.columns() <= lastColumn) return -1;
  if (source.rows() < rows || source.columns() < columns) return -1;
  const float step = static_cast<float>(rows - 1) / static_cast<float>(lastRow);

  std::vector<int> x0(static_cast<size_t>(lastColumn) + 1);
  std::vector<float> fx(static_cast<size_t>(lastColumn) + 1);
  for (int j = 0; j <= lastColumn; ++j) {
    const float x = static_cast<float>(j) * step;
    x0[j] = static_cast<int>(x);
    fx[j] = x - static_cast<float>(x0[j]);
  }
  const auto pixel = [&](int r, int c) -> float {
    return (r < rows && c < columns) ? static_cast<float>(source[r][c]) : 0.0f;
  };
  for (int i = 0; i <= lastRow; ++i) {
    const float y = static_cast<float>(i) * step;
    const int y0 = static_cast<int>(y);
    const float fy = y - static_cast<float>(y0);
    uint8_t* out = target[i];
    for (int j = 0; j <= lastColumn; ++j) {
      const int c = x0[j];
      const float w = fx[j];
      const float top = (1.0f - w) * pixel(y0, c) + w * pixel(y0, c + 1);
      const float bottom = (1.0f - w) * pixel(y0 + 1, c) + w * pixel(y0 + 1, c + 1);
      const float value = (1.0f - fy) * top + fy * bottom;
      const int v = static_cast<int>(value);
      out[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return 0;
}

std::vector<int> searchScales(int smallestScale, int largestScale, int scaleStep) {
  const int step = scaleStep > 0 ? scaleStep : 1;
  // Scales below 1/128 are meaningless and above 128 x no image fits the work limit.
  const int smallest = std::max(smallestScale, 1);
  const int largest = std::min(largestScale, 128 * 128);
  std::vector<int> scales{128};
  for (int s = 127; s >= smallest; s -= step) scales.push_back(s);
  for (int s = 129; s <= largest; s += step) scales.push_back(s);
  return scales;
}

std::vector<int> searchAngles(int firstAngle, int lastAngle, int angleStep) {
  const int64_t step = angleStep > 0 ? angleStep : 1;
  std::vector<int> angles;
  for (int64_t a = firstAngle; a <= lastAngle && angles.size() < 360; a += step) angles.push_back(static_cast<int>(a));
  return angles;
}

namespace {

// The work image every scale that can hold a window needs; false when one of
// them is above kLargestSearchSide.
bool searchWorkSize(int rows, int columns, const std::vector<int>& scales, int* workRows, int* workColumns) {
  *workRows = *workColumns = 0;
  for (int s : scales) {
    const int r = s == 128 ? rows : scaledSide(rows, s);
    const int c = s == 128 ? columns : scaledSide(columns, s);
    if (r < 127 || c < 127) continue;
    if (r > kLargestSearchSide || c > kLargestSearchSide) return false;
    *workRows = std::max(*workRows, r);
    *workColumns = std::max(*workColumns, c);
  }
  return true;
}

}  // namespace

bool searchFitsWorkLimit(int rows, int columns, int smallestScale, int largestScale, int scaleStep) {
  int workRows = 0, workColumns = 0;
  return searchWorkSize(rows, columns, searchScales(smallestScale, largestScale, scaleStep), &workRows, &workColumns);
}

int largestSearchScale(int rows, int columns) {
  // The scaled sides grow with the scale, so the first scale that does not
  // fit ends the range.
  int s = 128;
  while (s < 128 * 128) {
    const int r = scaledSide(rows, s + 1), c = scaledSide(columns, s + 1);
    if (r >= 127 && c >= 127 && (r > kLargestSearchSide || c > kLargestSearchSide)) break;
    ++s;
  }
  return s;
}

namespace {

int searchGeometryImpl(const ByteMatrix& plane, int rows, int columns, int32_t key, int firstAngle, int lastAngle,
                       int angleStep, int smallestScale, int largestScale, int scaleStep, GeometrySearchTrace* trace) {
  if (rows <= 0 || columns <= 0 || plane.rows() < rows || plane.columns() < columns) return -1;
  auto base = ByteMatrix::create(kBaseSide, kBaseSide);
  if (!base) return -1;
  if (generateMarkPattern(key, *base, kBaseSide, kBaseSide, kCopyrightDensity) != 0) return -1;

  const std::vector<int> angles = searchAngles(firstAngle, lastAngle, angleStep);
  const std::vector<int> scales = searchScales(smallestScale, largestScale, scaleStep);
  std::vector<std::vector<SpiralMark>> marks;
  {
    auto rotated = ByteMatrix::create(kBaseSide, kBaseSide);
    if (!rotated) return -1;
    for (int angle : angles) {
      rotatePattern(*base, *rotated, kBaseSide, kBaseSide, static_cast<float>(angle));
      marks.push_back(spiralMarks(*rotated));
    }
  }

  // One work image and one sign image large enough for every scale that can
  // hold a window (scaled sides of at least 127).
  int workRows = 0, workColumns = 0;
  if (!searchWorkSize(rows, columns, scales, &workRows, &workColumns)) return -1;
  if (workRows == 0) return 0;
  auto work = ByteMatrix::create(workRows, workColumns);
  auto sign = ByteMatrix::create(workRows, workColumns);
  if (!work || !sign) return -1;

  for (int s : scales) {
    int r = rows, c = columns;
    const ByteMatrix* image = &plane;
    if (s != 128) {
      r = scaledSide(rows, s);
      c = scaledSide(columns, s);
      if (r < 127 || c < 127) continue;
      if (rescale(plane, *work, rows, columns, static_cast<float>(s) / 128.0f) != 0) continue;
      image = work.get();
    } else if (r < 127 || c < 127) {
      continue;
    }
    signImage(*image, *sign, r, c);
    for (size_t a = 0; a < angles.size(); ++a) {
      if (trace != nullptr) trace->tries.push_back({s, angles[a]});
      int m = -1, f = -1;
      if (windowDetectSigns(*sign, marks[a], r, c, &m, &f) == 1) {
        if (trace != nullptr) {
          trace->foundScale = s;
          trace->foundAngle = angles[a];
          trace->foundRow = m;
          trace->foundColumn = f;
        }
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int searchGeometry(const ByteMatrix& plane, int rows, int columns, int32_t key, int firstAngle, int lastAngle,
                   int angleStep, int smallestScale, int largestScale, int scaleStep, GeometrySearchTrace* trace) {
  try {
    return searchGeometryImpl(plane, rows, columns, key, firstAngle, lastAngle, angleStep, smallestScale, largestScale,
                              scaleStep, trace);
  } catch (...) {
    return -1;  // the mark lists and the trace live in standard containers
  }
}

}  // namespace image_engine

#include "cinetra/engine/mark_map.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cinetra/engine/status.h"
#include "numerics/ran1_ed1.h"

namespace cinetra {
namespace {

constexpr LevelEntry kLevels[5] = {
    {2, {{-1, -1, -1, -1, -1}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, -1, -1, -1, -1}}},
    {3, {{-1, -1, -2, -1, -1}, {-1, 0, 0, 0, 0}, {-2, 0, 0, 0, -1}, {-1, 0, 0, 0, 0}, {-1, -1, -2, -1, -1}}},
    {3, {{-1, -2, -3, -2, -1}, {-2, 0, 0, 0, -1}, {-3, 0, 0, 0, -2}, {-2, 0, 0, 0, -1}, {-1, -2, -3, -2, -1}}},
    {4, {{-2, -2, -3, -2, -2}, {-2, 0, 0, 0, -1}, {-3, 0, 0, 0, -2}, {-2, 0, 0, 0, -1}, {-2, -2, -3, -2, -2}}},
    {5, {{-1, -1, -1, -1, -1}, {-1, 0, 0, 0, -1}, {-1, 0, 0, 0, -2}, {-1, 0, 0, 0, -1}, {-1, -1, -1, -1, -1}}},
};

// The marks a key puts on a frame of a given size before the brightness
// moves. Every frame of a run draws the same ran1 sequence, so the layout is
// drawn once and replayed; a zero deviate is remembered as a failure.
struct MarkLayout {
  bool valid = false;
  int32_t key = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  bool zeroDeviate = false;
  std::vector<uint32_t> positions;  // r * cols + c, row-major order
  std::vector<uint8_t> values;
};

thread_local MarkLayout t_layout;

int32_t buildLayout(MarkLayout& layout, int32_t key, int32_t rows, int32_t cols) {
  layout.valid = false;
  layout.positions.clear();
  layout.values.clear();
  layout.zeroDeviate = false;
  try {
    numerics::Ran1Ed1 generator;
    // -key of a key >= 1 always fits; a key of INT32_MIN is refused earlier.
    int32_t seed = static_cast<int32_t>(-static_cast<int64_t>(key));
    const float halfDensity = kMarkDensity / 2.0f;
    for (int32_t r = kMarkMargin; r <= rows - kMarkMargin; ++r) {
      for (int32_t c = kMarkMargin; c <= cols - kMarkMargin; ++c) {
        const float u = generator.next(seed);
        if (u * 10012.0f < 1e-25f) {
          layout.zeroDeviate = true;
          break;
        }
        if (u < kMarkDensity) {
          layout.positions.push_back(static_cast<uint32_t>(r) * static_cast<uint32_t>(cols) + static_cast<uint32_t>(c));
          layout.values.push_back(u >= halfDensity ? kLoweringMark : kRaisingMark);
        }
      }
      if (layout.zeroDeviate) break;
    }
  } catch (const std::bad_alloc&) {
    layout.positions.clear();
    layout.values.clear();
    return kStatusNoMemory;
  }
  layout.key = key;
  layout.rows = rows;
  layout.cols = cols;
  layout.valid = true;
  return kStatusOk;
}

inline int sumWindow(const uint8_t* plane, int32_t cols, int32_t r, int32_t c, int32_t radius) {
  int sum = 0;
  for (int32_t y = std::max(0, r - radius); y <= r + radius; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * cols;
    for (int32_t x = std::max(0, c - radius); x <= c + radius; ++x) sum += row[x];
  }
  return sum;
}

}  // namespace

bool MarkMap::resize(int32_t r, int32_t c) {
  try {
    rows = r;
    cols = c;
    data.assign(static_cast<size_t>(r) * static_cast<size_t>(c), kNoMark);
  } catch (const std::bad_alloc&) {
    rows = cols = 0;
    data.clear();
    return false;
  }
  return true;
}

const LevelEntry& levelEntry(int32_t level) { return kLevels[std::clamp(level, 0, 4)]; }

void clearMarkLayoutCache() { t_layout = MarkLayout{}; }

double localMean(const uint8_t* plane, int32_t cols, int32_t r, int32_t c, int32_t radius) {
  const int side = 2 * radius + 1;
  // Integer sums are exact, so this equals summing in double.
  return static_cast<double>(sumWindow(plane, cols, r, c, radius)) / static_cast<double>(side * side);
}

int32_t generateMarkMap(const CastParams& params, MarkMap& map, const uint8_t* frame, int32_t rows, int32_t cols) {
  if (!frame) return kStatusNullBuffer;
  if (rows < 1 || cols < 1 || params.key < 1) return kStatusFailure;
  if (map.rows != rows || map.cols != cols || map.data.size() != static_cast<size_t>(rows) * cols) {
    if (!map.resize(rows, cols)) return kStatusNoMemory;
  } else {
    std::fill(map.data.begin(), map.data.end(), kNoMark);
  }

  MarkLayout& layout = t_layout;
  if (!layout.valid || layout.key != params.key || layout.rows != rows || layout.cols != cols) {
    const int32_t status = buildLayout(layout, params.key, rows, cols);
    if (status != kStatusOk) return status;
  }
  for (size_t i = 0; i < layout.positions.size(); ++i) map.data[layout.positions[i]] = layout.values[i];
  if (layout.zeroDeviate) return kStatusFailure;

  // Frame mean: the exact sample sum divided by rows and by cols, kept in
  // single precision.
  uint64_t sum = 0;
  const size_t n = static_cast<size_t>(rows) * cols;
  for (size_t i = 0; i < n; ++i) sum += frame[i];
  const float mean = static_cast<float>(static_cast<double>(sum) / rows / cols);
  if (mean < 1.0f) return kStatusFailure;  // a black frame cannot carry the mark

  // Move marks by the brightness of the 7x7 block whose top-left corner is
  // the mark: down on bright blocks, right on dark ones. A moved mark is met
  // again further on in the scan and may travel on.
  for (int32_t r = 6; r < rows - 6; ++r) {
    uint8_t* row = map.data.data() + static_cast<size_t>(r) * cols;
    uint8_t* below = row + cols;
    for (int32_t c = 6; c < cols - 6; ++c) {
      if (row[c] == kNoMark) continue;
      const double m = static_cast<double>(sumWindow(frame, cols, r + 3, c + 3, 3)) / 49.0;
      if (m < 1.0) continue;
      if (m > mean && below[c] == kNoMark) {
        below[c] = row[c];
        row[c] = kNoMark;
      } else if (m < mean && row[c + 1] == kNoMark) {
        row[c + 1] = row[c];
        row[c] = kNoMark;
      }
    }
  }
  return kStatusOk;
}

int32_t embedMarkMap(const MarkMap& map, int32_t level, uint8_t* frame, int32_t cols, int32_t rows) {
  if (!frame) return kStatusNullBuffer;
  if (rows < 2 || cols < 2 || level < 0 || level > 4) return kStatusFailure;
  if (map.rows != rows || map.cols != cols || map.data.size() != static_cast<size_t>(rows) * cols)
    return kStatusFailure;
  const LevelEntry& entry = kLevels[level];
  const int amplitude = entry.amplitude;
  const size_t n = static_cast<size_t>(rows) * cols;

  std::vector<int8_t> mask;
  std::vector<uint8_t> snapshot;
  try {
    mask.assign(n, 50);
    snapshot.resize(n);
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }

  // Contrast mask: +-99 at the marks, ring offsets around them.
  for (int32_t r = kMarkMargin; r < rows - kMarkMargin; ++r) {
    const uint8_t* mrow = map.data.data() + static_cast<size_t>(r) * cols;
    for (int32_t c = kMarkMargin; c < cols - kMarkMargin; ++c) {
      if (mrow[c] == kNoMark) continue;
      const int s = mrow[c] == kLoweringMark ? -1 : 1;
      mask[static_cast<size_t>(r) * cols + c] = static_cast<int8_t>(99 * s);
      for (int dy = -2; dy <= 2; ++dy) {
        int8_t* krow = mask.data() + static_cast<size_t>(r + dy) * cols + c;
        for (int dx = -2; dx <= 2; ++dx) {
          int8_t& m = krow[dx];
          if (m == 99 || m == -99) continue;
          const int k = entry.kernel[dy + 2][dx + 2] * s;
          if (m == 50) {
            m = static_cast<int8_t>(k);
          } else if (m * k < 0) {
            m = static_cast<int8_t>((m + k) / 2);
          } else if (std::abs(k) > std::abs(static_cast<int>(m))) {
            m = static_cast<int8_t>(k);
          }
        }
      }
    }
  }

  // Ring offsets go straight into the frame.
  for (size_t i = 0; i < n; ++i) {
    int m = mask[i];
    if (m == 50) {
      mask[i] = 0;
      continue;
    }
    if (m == 99 || m == -99 || m == 0) continue;
    frame[i] = static_cast<uint8_t>(std::clamp(frame[i] + m, 0, 255));
  }

  // Mark pixels: pushed A above (below) their 3x3 mean, corrected by the
  // residuals of the marks around them, never moved against their sign.
  std::copy(frame, frame + n, snapshot.begin());
  const uint8_t* t = snapshot.data();
  for (int32_t r = 2; r < rows - 2; ++r) {
    for (int32_t c = 2; c < cols - 2; ++c) {
      const int centre = mask[static_cast<size_t>(r) * cols + c];
      if (centre != 99 && centre != -99) continue;
      float s = 0.0f;
      for (int32_t y = r - 1; y <= r + 1; ++y) {
        for (int32_t x = c - 1; x <= c + 1; ++x) {
          const int m = mask[static_cast<size_t>(y) * cols + x];
          if (m != 99 && m != -99) continue;
          const float lm = static_cast<float>(localMean(t, cols, y, x, 1));
          s += lm - static_cast<float>(t[static_cast<size_t>(y) * cols + x]) +
               static_cast<float>(amplitude * (m > 0 ? 1 : -1));
        }
      }
      const int sign = centre > 0 ? 1 : -1;
      const float lmc = static_cast<float>(localMean(t, cols, r, c, 1));
      const double v = std::floor(static_cast<double>(s) * 0.125 + amplitude * sign + static_cast<double>(lmc) + 0.5);
      const int old = t[static_cast<size_t>(r) * cols + c];
      int value;
      if (sign > 0) {
        value = std::min(std::max(static_cast<int>(v), old), 255);
      } else {
        value = std::max(std::min(static_cast<int>(v), old), 0);
      }
      frame[static_cast<size_t>(r) * cols + c] = static_cast<uint8_t>(value);
    }
  }
  return kStatusOk;
}

}  // namespace cinetra

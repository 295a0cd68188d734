#include "cinetra/engine/mark_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "cinetra/engine/status.h"
#include "numerics/ran1_ed1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Sum of all samples of a plane.
uint64_t sumPlane(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
  sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(acc, 8)));
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
}

// Sum of the 7x7 block whose top-left corner is (r, c) (always inside).
inline int sum7x7(const uint8_t* plane, int32_t cols, int32_t r, int32_t c) {
  int sum = 0;
  const uint8_t* row = plane + static_cast<size_t>(r) * cols + c;
  for (int y = 0; y < 7; ++y, row += cols)
    sum += row[0] + row[1] + row[2] + row[3] + row[4] + row[5] + row[6];
  return sum;
}

// Sum of the 3x3 window centred on (r, c) (always inside).
inline int sum3x3(const uint8_t* plane, int32_t cols, int32_t r, int32_t c) {
  const uint8_t* a = plane + static_cast<size_t>(r - 1) * cols + c;
  const uint8_t* b = a + cols;
  const uint8_t* d = b + cols;
  return a[-1] + a[0] + a[1] + b[-1] + b[0] + b[1] + d[-1] + d[0] + d[1];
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

int32_t drawMarkLayout(int32_t key, int32_t rows, int32_t cols, std::vector<uint32_t>& positions,
                       std::vector<uint8_t>& values) {
  if (rows < 1 || cols < 1 || key < 1) return kStatusFailure;
  MarkLayout layout;
  const int32_t status = buildLayout(layout, key, rows, cols);
  if (status != kStatusOk) return status;
  if (layout.zeroDeviate) return kStatusFailure;
  positions = std::move(layout.positions);
  values = std::move(layout.values);
  return kStatusOk;
}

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
  const uint64_t sum = sumPlane(frame, static_cast<size_t>(rows) * cols);
  const float mean = static_cast<float>(static_cast<double>(sum) / rows / cols);
  if (mean < 1.0f) return kStatusFailure;  // a black frame cannot carry the mark

  // Move marks by the brightness of the 7x7 block whose top-left corner is
  // the mark: down on bright blocks, right on dark ones. A moved mark is met
  // again further on in the scan and may travel on.
  for (int32_t r = 6; r < rows - 6; ++r) {
    uint8_t* row = map.data.data() + static_cast<size_t>(r) * cols;
    uint8_t* below = row + cols;
    for (int32_t c = 6; c < cols - 6; ++c) {
      if (row[c] == kNoMark) {
        // Skip runs of empty places eight at a time.
        while (c + 8 < cols - 6) {
          uint64_t word;
          std::memcpy(&word, row + c, sizeof word);
          if (word != 0) break;
          c += 8;
        }
        if (row[c] == kNoMark) continue;
      }
      const double m = static_cast<double>(sum7x7(frame, cols, r, c)) / 49.0;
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

  // Work buffers live as long as the thread: one frame after another of the
  // same size needs no new memory.
  thread_local std::vector<int8_t> t_mask;
  thread_local std::vector<uint8_t> t_snapshot;
  thread_local std::vector<uint32_t> t_marks;
  try {
    t_mask.resize(n);
    t_snapshot.resize(n);
    t_marks.clear();
  } catch (const std::bad_alloc&) {
    t_mask = {};
    t_snapshot = {};
    return kStatusNoMemory;
  }
  int8_t* mask = t_mask.data();
  std::memset(mask, 50, n);

  // The level's non-zero ring entries in kernel order, as offsets.
  ptrdiff_t ringOffset[25];
  int ringValue[25];
  int ringCount = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      if (entry.kernel[dy + 2][dx + 2] == 0) continue;
      ringOffset[ringCount] = static_cast<ptrdiff_t>(dy) * cols + dx;
      ringValue[ringCount++] = entry.kernel[dy + 2][dx + 2];
    }

  // Contrast mask: +-99 at the marks, ring offsets around them.
  for (int32_t r = kMarkMargin; r < rows - kMarkMargin; ++r) {
    const uint8_t* mrow = map.data.data() + static_cast<size_t>(r) * cols;
    for (int32_t c = kMarkMargin; c < cols - kMarkMargin; ++c) {
      if (mrow[c] == kNoMark) continue;
      const int s = mrow[c] == kLoweringMark ? -1 : 1;
      const size_t at = static_cast<size_t>(r) * cols + c;
      mask[at] = static_cast<int8_t>(99 * s);
      try {
        t_marks.push_back(static_cast<uint32_t>(at));
      } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
      }
      // Zero kernel entries would only turn an untouched 50 into 0, which
      // step 3 does anyway, and never win a merge: only the others are visited.
      for (int i = 0; i < ringCount; ++i) {
        int8_t& m = mask[static_cast<ptrdiff_t>(at) + ringOffset[i]];
        if (m == 99 || m == -99) continue;
        const int k = ringValue[i] * s;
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

  // Ring offsets go straight into the frame (untouched places add 0, marks
  // are set below).
  size_t first = 0;
#if defined(__SSE2__)
  {
    const __m128i zero = _mm_setzero_si128();
    const __m128i untouched = _mm_set1_epi8(50);
    const __m128i up = _mm_set1_epi8(99);
    const __m128i down = _mm_set1_epi8(-99);
    for (; first + 16 <= n; first += 16) {
      __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + first));
      const __m128i skip =
          _mm_or_si128(_mm_cmpeq_epi8(m, untouched), _mm_or_si128(_mm_cmpeq_epi8(m, up), _mm_cmpeq_epi8(m, down)));
      m = _mm_andnot_si128(skip, m);
      const __m128i plus = _mm_and_si128(m, _mm_cmpgt_epi8(m, zero));
      const __m128i minus = _mm_and_si128(_mm_sub_epi8(zero, m), _mm_cmpgt_epi8(zero, m));
      __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + first));
      f = _mm_subs_epu8(_mm_adds_epu8(f, plus), minus);  // saturation clamps to 0..255
      _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + first), f);
    }
  }
#endif
  for (size_t i = first; i < n; ++i) {
    const int m = mask[i];
    const int add = (m == 50 || m == 99 || m == -99) ? 0 : m;
    const int v = frame[i] + add;
    frame[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }

  // Mark pixels: pushed A above (below) their 3x3 mean, corrected by the
  // residuals of the marks around them, never moved against their sign.
  std::memcpy(t_snapshot.data(), frame, n);
  const uint8_t* t = t_snapshot.data();
  for (const uint32_t at : t_marks) {
    const int32_t r = static_cast<int32_t>(at / static_cast<uint32_t>(cols));
    const int32_t c = static_cast<int32_t>(at % static_cast<uint32_t>(cols));
    const int centre = mask[at];
    float s = 0.0f;
    for (int32_t y = r - 1; y <= r + 1; ++y) {
      for (int32_t x = c - 1; x <= c + 1; ++x) {
        const int m = mask[static_cast<size_t>(y) * cols + x];
        if (m != 99 && m != -99) continue;
        // Each term is formed in double from the neighbour's unrounded
        // mean; only the running sum is single precision.
        const double lm = static_cast<double>(sum3x3(t, cols, y, x)) / 9.0;
        s = static_cast<float>(static_cast<double>(s) +
                               (lm - t[static_cast<size_t>(y) * cols + x] + amplitude * (m > 0 ? 1 : -1)));
      }
    }
    const int sign = centre > 0 ? 1 : -1;
    const float lmc = static_cast<float>(static_cast<double>(sum3x3(t, cols, r, c)) / 9.0);
    const double v = std::floor(static_cast<double>(s) * 0.125 + amplitude * sign + static_cast<double>(lmc) + 0.5);
    const int old = t[at];
    int value;
    if (sign > 0) {
      value = std::min(std::max(static_cast<int>(v), old), 255);
    } else {
      value = std::max(std::min(static_cast<int>(v), old), 0);
    }
    frame[at] = static_cast<uint8_t>(value);
  }
  return kStatusOk;
}

}  // namespace cinetra

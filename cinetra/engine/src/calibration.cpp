#include "cinetra/engine/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "cinetra/engine/mark_map.h"
#include "cinetra/engine/status.h"
#include "class_ttest.h"
#include "numerics/spread_keys.h"
#include "numerics/ttest.h"

namespace cinetra {
namespace {

// ran1 (first edition) starts from (54773 + key) mod 259200 and from nothing
// else, so keys equal modulo 259200 draw the same marks.
constexpr int32_t kKeyPeriod = 259200;
// Seeds past this take the generator's wrap-around path; the other keys stay
// on its ordinary one.
constexpr int32_t kLargestOrdinaryKey = 2147483647 - 54773 - 1;

// Brightness moves of one anchor, the same for every key: 1 down, 2 right,
// 0 stays (the tests of generateMarkMap, made once per place).
enum : uint8_t { kStay = 0, kDown = 1, kRight = 2 };

struct Scratch {
  std::vector<float> residual;   // frame - 3x3 mean, single precision
  std::vector<uint8_t> moves;
  std::vector<uint8_t> map;      // all kNoMark between keys
  std::vector<int32_t> columns;  // 7-row column sums of one row band
  std::vector<uint32_t> finalAt;  // where the marks of one key end, row-major
  std::vector<uint8_t> finalValue;
  std::vector<std::pair<uint32_t, uint8_t>> incoming, dropping;  // columns moving into the next row
};

thread_local Scratch t_scratch;

}  // namespace

std::vector<int32_t> calibrationKeys(int32_t key, int count) {
  const int32_t own = key > 0 ? key % kKeyPeriod : -1;
  std::vector<int32_t> keys = numerics::spreadKeys(0x5ca1ab1e0ddba11ull, count, [own](int32_t candidate) {
    return candidate > kLargestOrdinaryKey || candidate % kKeyPeriod == own;
  });
  keys.insert(keys.begin(), key);
  return keys;
}

int32_t KeyPanel::prepare(const std::vector<int32_t>& keys, int32_t rows, int32_t cols) {
  m_layouts.clear();
  m_rows = m_cols = 0;
  if (rows < 16 || cols < 16 || keys.empty()) return kStatusFailure;
  try {
    m_layouts.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      const int32_t status = drawMarkLayout(keys[i], rows, cols, m_layouts[i].positions, m_layouts[i].values);
      if (status != kStatusOk) {
        m_layouts.clear();
        return status;
      }
    }
  } catch (const std::bad_alloc&) {
    m_layouts.clear();
    return kStatusNoMemory;
  }
  m_rows = rows;
  m_cols = cols;
  return kStatusOk;
}

int32_t KeyPanel::scoreAnchor(const uint8_t* frame, double* t) const {
  if (!frame || !t) return kStatusNullBuffer;
  if (m_layouts.empty()) return kStatusFailure;
  const int32_t rows = m_rows, cols = m_cols;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  Scratch& s = t_scratch;
  try {
    s.residual.resize(n);
    s.moves.assign(n, kStay);
    if (s.map.size() != n) s.map.assign(n, kNoMark);
    s.columns.resize(static_cast<size_t>(cols));
  } catch (const std::bad_alloc&) {
    s = Scratch{};
    return kStatusNoMemory;
  }

  // Frame mean exactly as the map generation forms it.
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += frame[i];
  const float mean = static_cast<float>(static_cast<double>(sum) / rows / cols);
  if (mean < 1.0f) return kStatusFailure;

  // Moves: the 7x7 block whose top-left corner is the place, from column
  // sums over the band of seven rows.
  for (int32_t r = 6; r < rows - 6; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      int32_t v = 0;
      for (int32_t y = 0; y < 7; ++y) v += frame[static_cast<size_t>(r + y) * cols + c];
      s.columns[static_cast<size_t>(c)] = v;
    }
    uint8_t* mrow = s.moves.data() + static_cast<size_t>(r) * cols;
    for (int32_t c = 6; c < cols - 6; ++c) {
      int32_t block = 0;
      for (int32_t x = 0; x < 7; ++x) block += s.columns[static_cast<size_t>(c + x)];
      const double m = static_cast<double>(block) / 49.0;
      if (m < 1.0) continue;
      if (m > mean)
        mrow[c] = kDown;
      else if (m < mean)
        mrow[c] = kRight;
    }
  }

  // Residuals against the 3x3 mean, as the frame statistic forms them.
  for (int32_t r = 1; r < rows - 1; ++r) {
    const uint8_t* above = frame + static_cast<size_t>(r - 1) * cols;
    const uint8_t* here = above + cols;
    const uint8_t* below = here + cols;
    float* out = s.residual.data() + static_cast<size_t>(r) * cols;
    for (int32_t c = 1; c < cols - 1; ++c) {
      const int window = above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c] + here[c + 1] + below[c - 1] +
                         below[c] + below[c + 1];
      out[c] = static_cast<float>(here[c] - static_cast<double>(window) / 9.0);
    }
  }

  // Plain pointers: every write through the byte map may alias a vector's
  // own fields, which would otherwise be loaded again after each one.
  uint8_t* map = s.map.data();
  const uint8_t* moves = s.moves.data();
  const uint32_t colsU = static_cast<uint32_t>(cols);
  for (size_t k = 0; k < m_layouts.size(); ++k) {
    const Layout& layout = m_layouts[k];
    const size_t count = layout.positions.size();
    const uint32_t* positions = layout.positions.data();
    const uint8_t* values = layout.values.data();
    for (size_t i = 0; i < count; ++i) map[positions[i]] = values[i];
    // The caster's scan visits every place in row-major order and meets a
    // moved mark again further on; only the marks are visited here, row by
    // row, in the same order. A mark travels right through free places of
    // its row and drops into the next row's list when it moves down; it
    // cannot pass another mark, so every list stays sorted by column.
    s.finalAt.clear();
    s.finalValue.clear();
    s.incoming.clear();
    size_t next = 0;
    for (int32_t r = 0; r < rows && (next < count || !s.incoming.empty()); ++r) {
      const uint32_t rowStart = static_cast<uint32_t>(r) * colsU;
      const uint32_t rowEnd = rowStart + colsU;
      const bool scanned = r >= 6 && r < rows - 6;
      s.dropping.clear();
      const std::pair<uint32_t, uint8_t>* incoming = s.incoming.data();
      const size_t incomingCount = s.incoming.size();
      size_t in = 0;
      while (true) {
        // The next mark of the row: from the layout or dropped from above.
        uint32_t at;
        uint8_t value;
        const bool fromLayout = next < count && positions[next] < rowEnd;
        const bool fromAbove = in < incomingCount;
        if (!fromLayout && !fromAbove) break;
        if (fromLayout && (!fromAbove || positions[next] < rowStart + incoming[in].first)) {
          at = positions[next];
          value = values[next++];
        } else {
          at = rowStart + incoming[in].first;
          value = incoming[in++].second;
        }
        bool dropped = false;
        if (scanned) {
          while (true) {
            const uint32_t c = at - rowStart;
            if (c < 6 || c >= colsU - 6) break;
            const uint8_t move = moves[at];
            if (move == kDown && map[at + colsU] == kNoMark) {
              map[at + colsU] = value;
              map[at] = kNoMark;
              s.dropping.emplace_back(c, value);
              dropped = true;
              break;
            }
            if (move == kRight && map[at + 1] == kNoMark) {
              map[at + 1] = value;
              map[at] = kNoMark;
              ++at;
              continue;
            }
            break;
          }
        }
        if (!dropped) {
          s.finalAt.push_back(at);
          s.finalValue.push_back(value);
        }
      }
      s.incoming.swap(s.dropping);
    }
    // Class moments in the frame statistic's order and precision; the map
    // is cleared for the next key (every mark lies in the scored interior:
    // the layout keeps a margin of five and no move leaves the scan's
    // bounds by more than one place).
    const float* d = s.residual.data();
    float sumR = 0.0f, sumL = 0.0f;
    int32_t nR = 0, nL = 0;
    const size_t marks = s.finalAt.size();
    for (size_t i = 0; i < marks; ++i) {
      if (s.finalValue[i] == kLoweringMark) {
        sumL += d[s.finalAt[i]];
        ++nL;
      } else {
        sumR += d[s.finalAt[i]];
        ++nR;
      }
    }
    const bool scored = nR >= 2 && nL >= 2;
    const float mR = scored ? sumR / static_cast<float>(nR) : 0.0f;
    const float mL = scored ? sumL / static_cast<float>(nL) : 0.0f;
    float sR = 0.0f, qR = 0.0f, sL = 0.0f, qL = 0.0f;
    for (size_t i = 0; i < marks; ++i) {
      const uint32_t at = s.finalAt[i];
      map[at] = kNoMark;
      if (s.finalValue[i] == kLoweringMark) {
        const float e = d[at] - mL;
        sL += e;
        qL += e * e;
      } else {
        const float e = d[at] - mR;
        sR += e;
        qR += e * e;
      }
    }
    double value = 0.0;
    if (scored) {
      const auto test = detail::classTTest(nR, mR, sR, qR, nL, mL, sL, qL);
      if (std::isfinite(test.t)) value = test.t;
    }
    t[k] = value;
  }
  return kStatusOk;
}

CalibratedDecision decideCalibrated(const std::vector<std::vector<double>>& anchorT) {
  CalibratedDecision out;
  out.anchors = static_cast<int>(anchorT.size());
  const size_t keys = anchorT.empty() ? 0 : anchorT.front().size();
  out.method = "mean anchor-frame t among " + std::to_string(keys > 0 ? keys - 1 : 0) + " other keys (Student's t)";
  if (out.anchors < kCalibrationMinAnchors || keys < 9) return out;

  std::vector<double> means(keys, 0.0);
  for (const auto& row : anchorT)
    for (size_t k = 0; k < keys && k < row.size(); ++k) means[k] += row[k];
  for (double& m : means) m /= static_cast<double>(anchorT.size());

  const double others = static_cast<double>(keys - 1);
  double centre = 0.0;
  for (size_t k = 1; k < keys; ++k) centre += means[k];
  centre /= others;
  double spread = 0.0;
  for (size_t k = 1; k < keys; ++k) spread += (means[k] - centre) * (means[k] - centre);
  spread = std::sqrt(spread / (others - 1.0));
  out.kind = CalibratedDecision::Kind::NotFound;
  if (!(spread > 0.0)) return out;
  // Either sign counts, as in the mark test; the key is one new draw beside
  // the other keys, so their mean's own uncertainty widens the spread.
  out.score = (means[0] - centre) / (spread * std::sqrt(1.0 + 1.0 / others));
  // Below 1e-300 the tail says nothing more that a reader could use.
  out.falseAlarm = std::clamp(2.0 * numerics::studentUpperTail(std::fabs(out.score), others - 1.0), 1e-300, 1.0);
  if (out.falseAlarm <= kCalibratedFoundAtMost) out.kind = CalibratedDecision::Kind::Found;
  return out;
}

}  // namespace cinetra

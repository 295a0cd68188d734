// The calibrated decision for the zero-bit copyright mark.
//
// Every mark of the copyright pattern sits at some position of the 512 x 512
// tile. The local differences e = Y - mean3x3 of the image are folded onto
// the tile once (mean of e over the repetitions of each tile position); a
// key's score is then the difference between the mean folded value at its
// positive and at its negative marks, a sum over tile positions only. Scoring
// many other keys on the same fold gives the spread a key without a mark has
// on exactly this content, including whatever another mark in the image or
// the content's own texture adds; the given key is judged against it with
// Student's t for a new observation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_engine/calibration.h"
#include "numerics/spread_keys.h"
#include "numerics/ttest.h"
#include "watermark/box_sum.h"
#include "watermark/watermark_internal.h"

#if defined(IMAGE_ENGINE_AVX2)
#include <immintrin.h>
#endif

namespace image_engine {

const char* calibratedVerdictText(CalibratedVerdict verdict) {
  switch (verdict) {
    case CalibratedVerdict::kFound:
      return "found";
    case CalibratedVerdict::kNotFound:
      return "not found";
    case CalibratedVerdict::kTooShort:
      break;
  }
  return "too short to decide";
}

double studentUpperTail(double t, double df) { return numerics::studentUpperTail(t, df); }

namespace {

// Keys whose pattern equals the given key's: the generator's first stage
// repeats with this period.
constexpr int32_t kKeyPeriod = 259200;

// Local differences folded onto the tile.
struct TileFold {
  std::unique_ptr<float[]> mean;  // mean e per tile position (0 where it has no pixel)
  // Repetitions of each tile row and column inside the marked area; a tile
  // position has pixels where both are non-zero.
  std::vector<uint32_t> rowReps, columnReps;
  bool covered(size_t k) const { return rowReps[k / kTileSide] != 0 && columnReps[k % kTileSide] != 0; }
};

// Repetitions of each tile coordinate along one side of the marked area
// [kBorder, side - kBorder).
std::vector<uint32_t> repetitions(int side, int offset) {
  std::vector<uint32_t> reps(kTileSide, 0);
  for (int i = kBorder; i < side - kBorder; ++i) ++reps[static_cast<size_t>((i + offset) % kTileSide)];
  return reps;
}

#if defined(IMAGE_ENGINE_AVX2)
// Adds eight differences, in pixel order, to out[0 .. 8).
IMAGE_ENGINE_AVX2_TARGET inline void addEight(__m256 e, double* out) {
  _mm256_storeu_pd(out, _mm256_add_pd(_mm256_loadu_pd(out), _mm256_cvtps_pd(_mm256_castps256_ps128(e))));
  _mm256_storeu_pd(out + 4, _mm256_add_pd(_mm256_loadu_pd(out + 4), _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1))));
}

// addRowDifferences sixteen pixels a step; @returns how many leading pixels
// were done (a multiple of 16).
IMAGE_ENGINE_AVX2_TARGET int addRowDifferencesAvx2(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                                                   int first, int count, double* sums) {
  const __m256 nine = _mm256_set1_ps(9.0f);
  int k = 0;
  for (; k + 16 <= count; k += 16) {
    const int j = first + k;
    const __m256i sum = detail::boxSum3x3x16(above, here, below, j);
    const __m256i centre = detail::widen16(here + j);
    // Same single-precision division and subtraction as the scalar form.
    const __m256 eLo = _mm256_sub_ps(
        _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(centre))),
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum))), nine));
    const __m256 eHi = _mm256_sub_ps(
        _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(centre, 1))),
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1))), nine));
    addEight(eLo, sums + k);
    addEight(eHi, sums + k + 8);
  }
  return k;
}
#endif

// Adds e = Y - mean3x3 of one row's pixels [first, first + count) to
// sums[0 .. count), the mean rounded to single precision as the detection
// statistic has it and each e widened to double before its addition.
void addRowDifferences(const uint8_t* above, const uint8_t* here, const uint8_t* below, int first, int count,
                       double* sums) {
  int k = 0;
#if defined(IMAGE_ENGINE_AVX2)
  if (haveAvx2()) k = addRowDifferencesAvx2(above, here, below, first, count, sums);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128 nine = _mm_set1_ps(9.0f);
  for (; k + 8 <= count; k += 8) {
    const int j = first + k;
    const __m128i sum = detail::boxSum3x3x8(above, here, below, j);
    const __m128i centre = detail::widen8(here + j);
    // Same single-precision division and subtraction as the scalar form.
    const __m128 meanLo = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero)), nine);
    const __m128 meanHi = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero)), nine);
    const __m128 eLo = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(centre, zero)), meanLo);
    const __m128 eHi = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(centre, zero)), meanHi);
    double* out = sums + k;
    _mm_storeu_pd(out, _mm_add_pd(_mm_loadu_pd(out), _mm_cvtps_pd(eLo)));
    _mm_storeu_pd(out + 2, _mm_add_pd(_mm_loadu_pd(out + 2), _mm_cvtps_pd(_mm_movehl_ps(eLo, eLo))));
    _mm_storeu_pd(out + 4, _mm_add_pd(_mm_loadu_pd(out + 4), _mm_cvtps_pd(eHi)));
    _mm_storeu_pd(out + 6, _mm_add_pd(_mm_loadu_pd(out + 6), _mm_cvtps_pd(_mm_movehl_ps(eHi, eHi))));
  }
#endif
  for (; k < count; ++k) {
    const int j = first + k;
    const int s = detail::boxSum3x3(above, here, below, j);
    sums[k] += static_cast<double>(static_cast<float>(here[j]) - static_cast<float>(s) / 9.0f);
  }
}

// Each tile position's sum gathers its pixels' differences in row-major
// image order, so the rounding of every sum is the one of a plain scan. The
// tile is worked one tile row at a time (the image rows that fold onto it,
// top to bottom): its sums stay in one small buffer instead of a tile-sized
// array of doubles.
void foldDifferences(const ByteMatrix& plane, int rows, int columns, TileFold& fold) {
  const int offset = copyrightTileOffset(rows, columns);
  fold.rowReps = repetitions(rows, offset);
  fold.columnReps = repetitions(columns, offset);
  fold.mean.reset(new float[static_cast<size_t>(kTileSide) * kTileSide]);
  std::vector<double> sum(kTileSide);
  const int first = kBorder, end = columns - kBorder;
  for (int r = 0; r < kTileSide; ++r) {
    float* mean = fold.mean.get() + static_cast<size_t>(r) * kTileSide;
    const uint32_t rowCount = fold.rowReps[static_cast<size_t>(r)];
    if (rowCount == 0) {
      std::fill(mean, mean + kTileSide, 0.0f);
      continue;
    }
    std::fill(sum.begin(), sum.end(), 0.0);
    // The first image row at or below kBorder that folds onto tile row r.
    int i = ((r - offset) % kTileSide + kTileSide) % kTileSide;
    while (i < kBorder) i += kTileSide;
    for (; i < rows - kBorder; i += kTileSide) {
      // Runs of columns that end at the tile's right edge.
      int j = first;
      while (j < end) {
        const int tj = (j + offset) % kTileSide;
        const int run = std::min(end - j, kTileSide - tj);
        addRowDifferences(plane[i - 1], plane[i], plane[i + 1], j, run, sum.data() + tj);
        j += run;
      }
    }
    for (size_t c = 0; c < kTileSide; ++c) {
      const uint32_t count = rowCount * fold.columnReps[c];
      mean[c] = count > 0 ? static_cast<float>(sum[c] / count) : 0.0f;
    }
  }
}

struct KeyScore {
  bool valid = false;
  double score = 0.0;
  long marks = 0;
};

// The places of a key's tile marks as bits, and which of them hold a
// positive mark after the last write to each place, scanned in row-major
// order so that the sums add up in the order of a scan of the built tile.
struct TileScratch {
  std::vector<uint64_t> bits = std::vector<uint64_t>(static_cast<size_t>(kTileSide) * kTileSide / 64, 0);
  std::vector<uint64_t> positive = std::vector<uint64_t>(bits.size(), 0);
  std::vector<TileWrite> writes;
};

KeyScore scoreKey(int32_t key, const TileFold& fold, TileScratch& scratch) {
  KeyScore out;
  bool built = false;
  if (copyrightTileWrites(key, scratch.writes, built) != 0 || !built) return out;
  for (const TileWrite& w : scratch.writes) {
    const size_t k = static_cast<size_t>(w.row) * kTileSide + w.column;
    const uint64_t bit = uint64_t{1} << (k & 63);
    scratch.bits[k >> 6] |= bit;
    if (w.value == kPositiveMark)
      scratch.positive[k >> 6] |= bit;
    else
      scratch.positive[k >> 6] &= ~bit;
  }
  double sums[2] = {0.0, 0.0};
  long counts[2] = {0, 0};
  for (size_t word = 0; word < scratch.bits.size(); ++word) {
    uint64_t w = scratch.bits[word];
    if (w == 0) continue;
    const uint64_t positive = scratch.positive[word];
    scratch.bits[word] = 0;
    scratch.positive[word] = 0;
    while (w != 0) {
      const int bit = __builtin_ctzll(w);
      const size_t k = word * 64 + static_cast<size_t>(bit);
      w &= w - 1;
      if (!fold.covered(k)) continue;
      const int g = static_cast<int>((positive >> bit) & 1);
      sums[g] += fold.mean[k];
      ++counts[g];
    }
  }
  out.marks = counts[0] + counts[1];
  if (counts[0] == 0 || counts[1] == 0) return out;
  out.valid = true;
  out.score = sums[1] / static_cast<double>(counts[1]) - sums[0] / static_cast<double>(counts[0]);
  return out;
}

// The other keys: spread over the key range by a fixed mixing of their
// index, never equal (in pattern) to the given key.
std::vector<int32_t> nullKeys(int32_t key, int wanted) {
  // key 0 keeps every candidate.
  return numerics::spreadKeys(kOtherKeyWalk, wanted, [key](int32_t candidate) {
    return key > 0 && candidate % kKeyPeriod == key % kKeyPeriod;
  });
}

// log of the binomial (p = 1/2) lower tail P(D <= d) out of n, by the
// Chernoff bound exp(-n KL(d/n || 1/2)), an upper bound of the tail.
double log10BinomialLowerTail(int d, int n) {
  if (n <= 0 || 2 * d >= n) return 0.0;
  const double q = static_cast<double>(d) / n;
  double kl = std::log(2.0);
  if (q > 0.0) kl += q * std::log(q);
  if (q < 1.0) kl += (1.0 - q) * std::log(1.0 - q);
  return -n * kl / std::log(10.0);
}

int scaledSide(int side, int scale) {
  const float factor = static_cast<float>(scale) / 128.0f;
  return static_cast<int>(std::floor(static_cast<double>(side) * factor + 0.5));
}

// Judges a geometry search's find by the sign agreement of its window, with
// every window position, angle and scale the search could have tried counted
// as a separate test. @returns log10 of the corrected false-alarm
// probability, 0 when the search found nothing.
double judgeSearch(const ByteMatrix& plane, int rows, int columns, int32_t key, const CalibrationSearch& search) {
  GeometrySearchTrace trace;
  const int found = searchGeometry(plane, rows, columns, key, search.firstAngle, search.lastAngle, search.angleStep,
                                   search.smallestScale, search.largestScale, search.scaleStep, &trace);
  if (found != 1) return 0.0;
  const std::vector<int> angles = searchAngles(search.firstAngle, search.lastAngle, search.angleStep);
  const std::vector<int> scales = searchScales(search.smallestScale, search.largestScale, search.scaleStep);
  double windows = 0.0;
  for (int s : scales) {
    const int r = s == 128 ? rows : scaledSide(rows, s);
    const int c = s == 128 ? columns : scaledSide(columns, s);
    if (r < 127 || c < 127) continue;
    windows += static_cast<double>(r - 126) * (c - 126) * static_cast<double>(angles.size());
  }

  // The window again: its sign image and the rotated base's marks.
  const int s = trace.foundScale;
  const int r = s == 128 ? rows : scaledSide(rows, s);
  const int c = s == 128 ? columns : scaledSide(columns, s);
  auto work = ByteMatrix::create(r, c);
  auto sign = ByteMatrix::create(r, c);
  auto base = ByteMatrix::create(kBaseSide, kBaseSide);
  auto rotated = ByteMatrix::create(kBaseSide, kBaseSide);
  if (!work || !sign || !base || !rotated) return 0.0;
  if (s == 128) {
    for (int i = 0; i < rows; ++i) std::copy(plane[i], plane[i] + columns, (*work)[i]);
  } else if (rescale(plane, *work, rows, columns, static_cast<float>(s) / 128.0f) != 0) {
    return 0.0;
  }
  signImage(*work, *sign, r, c);
  if (generateMarkPattern(key, *base, kBaseSide, kBaseSide, kCopyrightDensity) != 0) return 0.0;
  rotatePattern(*base, *rotated, kBaseSide, kBaseSide, static_cast<float>(trace.foundAngle));
  const std::vector<SpiralMark> marks = spiralMarks(*rotated);
  int disagreeing = 0;
  for (const SpiralMark& m : marks)
    if ((*sign)[trace.foundRow + m.dr][trace.foundColumn + m.dc] != m.value) ++disagreeing;
  const double perWindow = log10BinomialLowerTail(disagreeing, static_cast<int>(marks.size()));
  return std::min(0.0, perWindow + std::log10(std::max(1.0, windows)));
}

}  // namespace

struct CopyrightCalibrator::State {
  // The luminance: the caller's grey plane itself, or the colour picture's
  // luminance computed into `ownPlane`.
  const ByteMatrix* plane = nullptr;
  ByteMatrixPtr ownPlane;
  TileScratch tile;
  int rows = 0;
  int columns = 0;
  TileFold fold;
  bool haveNull = false;
  std::vector<int32_t> nullKeys;  // one more than used: the given key's twin is dropped
  std::vector<KeyScore> nullScores;
};

CopyrightCalibrator::CopyrightCalibrator() : m_state(std::make_unique<State>()) {}
CopyrightCalibrator::~CopyrightCalibrator() = default;

int CopyrightCalibrator::load(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows,
                              int columns, bool isColour) {
  try {
    *m_state = State{};
    if (red == nullptr) return -1;
    if (rows < kBaseSide || columns < kBaseSide || rows > kLargestImageSide || columns > kLargestImageSide) return -1;
    if (red->rows() < rows || red->columns() < columns) return -1;
    const ByteMatrix* g = isColour ? green : nullptr;
    const ByteMatrix* b = isColour ? blue : nullptr;
    if (isColour && (g == nullptr || b == nullptr || g->rows() < rows || g->columns() < columns || b->rows() < rows ||
                     b->columns() < columns))
      return -1;
    if (isColour) {
      m_state->ownPlane = ByteMatrix::create(rows, columns);
      if (!m_state->ownPlane) return -1;
      luminance(red, g, b, *m_state->ownPlane, rows, columns);
      m_state->plane = m_state->ownPlane.get();
    } else {
      m_state->plane = red;
    }
    m_state->rows = rows;
    m_state->columns = columns;
    foldDifferences(*m_state->plane, rows, columns, m_state->fold);
    return 0;
  } catch (...) {
    *m_state = State{};
    return -1;
  }
}

int CopyrightCalibrator::decide(int32_t key, const CalibrationSearch& search, CalibratedDecision& out) {
  out = CalibratedDecision{};
  State& st = *m_state;
  if (key <= 0 || !st.plane) return -1;
  try {
    if (!st.haveNull) {
      // One spare key, so that dropping the given key's twin still leaves the full count.
      st.nullKeys = nullKeys(0, kCalibratedNullKeys + 1);
      for (int32_t other : st.nullKeys) st.nullScores.push_back(scoreKey(other, st.fold, st.tile));
      st.haveNull = true;
    }
    const KeyScore given = scoreKey(key, st.fold, st.tile);
    out.distinctMarks = given.marks;
    out.method = "score against " + std::to_string(kCalibratedNullKeys) + " other keys on the tile-folded image";

    std::vector<double> scores;
    for (size_t k = 0; k < st.nullKeys.size() && static_cast<int>(scores.size()) < kCalibratedNullKeys; ++k) {
      if (st.nullKeys[k] % kKeyPeriod == key % kKeyPeriod || !st.nullScores[k].valid) continue;
      scores.push_back(st.nullScores[k].score);
    }
    double log10FalseAlarm = 0.0;
    bool decided = given.valid && given.marks >= kCalibratedMinimumMarks && scores.size() >= 8;
    if (decided) {
      out.nullKeys = static_cast<int>(scores.size());
      const double n = static_cast<double>(scores.size());
      double mean = 0.0;
      for (double v : scores) mean += v;
      mean /= n;
      double spread = 0.0;
      for (double v : scores) spread += (v - mean) * (v - mean);
      spread = std::sqrt(spread / (n - 1.0));
      if (spread > 0.0) {
        // A new observation against a sample of n: its deviation has the
        // variance s^2 (1 + 1/n) and Student's t with n - 1 degrees of freedom.
        out.score = (given.score - mean) / (spread * std::sqrt(1.0 + 1.0 / n));
        const double p = studentUpperTail(out.score, n - 1.0);
        log10FalseAlarm = p > 0.0 ? std::log10(p) : -300.0;
      } else {
        decided = false;  // no local difference anywhere (a flat picture): nothing to measure
      }
    }

    const double threshold = std::log10(kCalibratedThreshold);
    if (search.search != 0 && log10FalseAlarm > threshold) {
      out.searched = true;
      out.method += "; search window sign test, corrected for every window tried";
      const double searchLog = judgeSearch(*st.plane, st.rows, st.columns, key, search);
      // Two tests looked at the image: either may claim the mark.
      log10FalseAlarm = std::min(0.0, std::min(log10FalseAlarm, searchLog) + std::log10(2.0));
      if (searchLog + std::log10(2.0) <= threshold) {
        out.falseAlarm = std::pow(10.0, log10FalseAlarm);
        out.verdict = CalibratedVerdict::kFound;
        return 0;
      }
    }
    out.falseAlarm = std::pow(10.0, log10FalseAlarm);
    if (!decided)
      out.verdict = CalibratedVerdict::kTooShort;
    else
      out.verdict = log10FalseAlarm <= threshold ? CalibratedVerdict::kFound : CalibratedVerdict::kNotFound;
    return 0;
  } catch (...) {
    return -1;
  }
}

// Places `given` among `scores`: Student's t for a new observation.
// @returns log10 of the one-sided false-alarm probability, 0 without spread.
double placeAmong(double given, const std::vector<double>& scores, double* standardised) {
  const double n = static_cast<double>(scores.size());
  double mean = 0.0;
  for (double v : scores) mean += v;
  mean /= n;
  double spread = 0.0;
  for (double v : scores) spread += (v - mean) * (v - mean);
  spread = std::sqrt(spread / (n - 1.0));
  if (!(spread > 0.0)) return 0.0;
  *standardised = (given - mean) / (spread * std::sqrt(1.0 + 1.0 / n));
  const double p = studentUpperTail(*standardised, n - 1.0);
  return p > 0.0 ? std::log10(p) : -300.0;
}

CalibratedDecision calibrateByOtherKeys(int32_t key, int count, const std::function<double(int32_t)>& score,
                                        const std::string& method) {
  CalibratedDecision out;
  out.method = method;
  const double given = score(key);
  if (std::isnan(given)) return out;
  std::vector<double> scores;
  for (int32_t other : nullKeys(key, count)) {
    const double v = score(other);
    if (!std::isnan(v)) scores.push_back(v);
  }
  out.nullKeys = static_cast<int>(scores.size());
  if (scores.size() < 8) return out;
  const double log10FalseAlarm = placeAmong(given, scores, &out.score);
  out.falseAlarm = std::pow(10.0, log10FalseAlarm);
  out.verdict = log10FalseAlarm <= std::log10(kCalibratedThreshold) ? CalibratedVerdict::kFound
                                                                    : CalibratedVerdict::kNotFound;
  return out;
}

double signedDeviate(double twoSided, bool positive) {
  double p = std::clamp(twoSided, 1e-300, 1.0);
  // Bisection on P(|Z| > z) = erfc(z / sqrt 2), decreasing in z.
  double lo = 0.0, hi = 40.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    if (std::erfc(mid / std::sqrt(2.0)) > p)
      lo = mid;
    else
      hi = mid;
  }
  const double z = 0.5 * (lo + hi);
  return positive ? z : -z;
}

int calibrateCopyright(int32_t key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows,
                       int columns, bool isColour, const CalibrationSearch& search, CalibratedDecision& out) {
  out = CalibratedDecision{};
  if (key <= 0) return -1;
  CopyrightCalibrator calibrator;
  if (calibrator.load(red, green, blue, rows, columns, isColour) != 0) return -1;
  return calibrator.decide(key, search, out);
}

}  // namespace image_engine

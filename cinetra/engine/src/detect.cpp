#include "cinetra/engine/detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/motion.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"
#include "numerics/ttest.h"

namespace cinetra {
namespace {

constexpr int32_t kCodeNoMemory = 6570;
constexpr int32_t kCodeNullBuffer = 6572;
constexpr int32_t kCodeSameBuffer = 6573;
constexpr int32_t kCodeDetectFailure = 6580;

}  // namespace

double frameStatistic(const uint8_t* frame, const MarkMap& map, int32_t rows, int32_t cols) {
  if (!frame || map.rows != rows || map.cols != cols || rows < 3 || cols < 3) return 0.0;
  // Residuals are needed twice; marks are about 1/21 of the frame.
  thread_local std::vector<float> residuals;
  thread_local std::vector<uint8_t> classes;
  residuals.clear();
  classes.clear();
  float sumR = 0.0f, sumL = 0.0f;
  int32_t nR = 0, nL = 0;
  // Marks never lie on the border; only the interior has a 3x3 window.
  for (int32_t r = 1; r < rows - 1; ++r) {
    const uint8_t* mrow = map.data.data() + static_cast<size_t>(r) * cols;
    const uint8_t* above = frame + static_cast<size_t>(r - 1) * cols;
    const uint8_t* here = above + cols;
    const uint8_t* below = here + cols;
    for (int32_t c = 1; c < cols - 1; ++c) {
      if (mrow[c] == kNoMark) {
        // Skip runs of empty places eight at a time.
        while (c + 8 < cols - 1) {
          uint64_t word;
          std::memcpy(&word, mrow + c, sizeof word);
          if (word != 0) break;
          c += 8;
        }
        if (mrow[c] == kNoMark) continue;
      }
      const int window = above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c] + here[c + 1] + below[c - 1] +
                         below[c] + below[c + 1];
      const float d = static_cast<float>(here[c] - static_cast<double>(window) / 9.0);
      const bool lowering = mrow[c] == kLoweringMark;
      residuals.push_back(d);
      classes.push_back(lowering ? 1 : 0);
      if (lowering) {
        sumL += d;
        ++nL;
      } else {
        sumR += d;
        ++nR;
      }
    }
  }
  if (nR < 2 || nL < 2) return 0.0;
  const float mR = sumR / static_cast<float>(nR);
  const float mL = sumL / static_cast<float>(nL);
  float sR = 0.0f, qR = 0.0f, sL = 0.0f, qL = 0.0f;
  for (size_t i = 0; i < residuals.size(); ++i) {
    if (classes[i]) {
      const float e = residuals[i] - mL;
      sL += e;
      qL += e * e;
    } else {
      const float e = residuals[i] - mR;
      sR += e;
      qR += e * e;
    }
  }
  const float fnR = static_cast<float>(nR), fnL = static_cast<float>(nL);
  const float varR = (qR - sR * sR / fnR) / (fnR - 1.0f);
  const float varL = (qL - sL * sL / fnL) / (fnL - 1.0f);
  const auto test = numerics::ttestFromMoments(mR, varR, fnR, mL, varL, fnL);
  const double p = test.probability;
  // No spread at all (a flat frame) leaves 0/0: nothing to tell, not a score.
  if (std::isnan(p)) return 0.0;
  if (p <= 1e-100) return -99.0;
  return std::log10(p);
}

int32_t detectChunk(const CastParams& params, const FrameVolume& in, int32_t cols, int32_t rows, int32_t first,
                    int32_t last, double* results, int32_t threshold, const RunControl* control,
                    bool followerLoaded) {
  if (first < 0 || last <= first || cols < 16 || rows < 16 || static_cast<int64_t>(cols) * rows < 1024)
    return kStatusFailure;
  if (!results || in.empty()) return kStatusNullBuffer;
  if (in.rows() != rows || in.cols() != cols || in.sampleSize() != 1) return kStatusFailure;
  if (in.frames() <= last + (followerLoaded ? 1 : 0)) return kStatusNullBuffer;

  // Maps and field are set up once per chunk; their memory stays with the
  // thread, so chunk after chunk of one size reuses it.
  thread_local MarkMap anchorMap, movedMap;
  thread_local MotionField field;
  if (!anchorMap.resize(rows, cols) || !movedMap.resize(rows, cols) || !field.reset(rows, cols))
    return kStatusNoMemory;

  int32_t count = 0;
  auto score = [&](int32_t i, const MarkMap& map) {
    results[i] = frameStatistic(in.frame(FrameVolume::kY, i), map, rows, cols);
    if (results[i] < threshold) {
      ++count;
      if (control) control->found();
    }
    if (control) control->frameDone(i);
  };
  auto stopped = [control] { return control && control->stopRequested(); };
  auto y = [&in](int32_t i) { return in.frame(FrameVolume::kY, i); };

  for (int32_t k = first; k <= last; k += kAnchorSpacing) {
    if (stopped()) return kStatusStopped;
    int32_t status = generateMarkMap(params, anchorMap, y(k), rows, cols);
    if (status != kStatusOk) return status;
    score(k, anchorMap);

    if (k + 1 > last) break;
    if (stopped()) return kStatusStopped;
    estimateMotion(y(k), y(k + 1), cols, rows, field);
    if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
    score(k + 1, movedMap);

    if (k + 2 > last) break;
    if (stopped()) return kStatusStopped;
    if (k + 2 == last && !followerLoaded) {
      score(last, anchorMap);
      break;
    }
    estimateMotion(y(k + 3), y(k + 2), cols, rows, field);
    if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
    score(k + 2, movedMap);
    if (k + 2 == last) break;
  }
  return count;
}

int32_t detectStatusToCode(int32_t status) {
  switch (status) {
    case kStatusFailure: return kCodeDetectFailure;
    case kStatusNullBuffer: return kCodeNullBuffer;
    case kStatusNoMemory: return kCodeNoMemory;
    case kStatusSameBuffer: return kCodeSameBuffer;
    default: return 0;
  }
}

namespace {

// The run itself; the public entry adds what the source reports afterwards.
DetectOutcome detectRangeFrames(FrameSource& source, const std::string& path, int32_t cols, int32_t rows, int32_t from,
                          int32_t to, int32_t key, const DetectOptions& options, const RunControl* control) {
  DetectOutcome outcome;
  const int64_t total = static_cast<int64_t>(to) - from + 1;
  FrameVolume volume;
  std::vector<double> chunkResults, saved;
  try {
    chunkResults.assign(kDetectVolumeFrames, 0.0);
    saved.assign(kDetectVolumeFrames, 0.0);
  } catch (const std::bad_alloc&) {
    outcome.code = kCodeNoMemory;
    return outcome;
  }

  RunState state;
  state.from = from;
  state.to = to;
  state.cols = cols;
  state.rows = rows;
  state.start = from;
  int32_t code = source.open(path, state);
  if (code != 0) {
    outcome.code = options.readErrorCode;
    return outcome;
  }
  struct Closer {
    FrameSource& source;
    ~Closer() { source.close(); }
  } closer{source};
  if (volume.allocate(1, options.needsChroma && state.chromaFormat != 0 ? 2 : 1, kDetectVolumeFrames, rows, cols) !=
      kStatusOk) {
    outcome.code = kCodeNoMemory;
    return outcome;
  }
  if (control) control->phase();

  const CastParams params{key, 0};
  const double ratio = options.maxPerformance ? options.maxPerformanceRatio : 0.5;
  int64_t cur = from;
  int32_t attempt = 1, best = -1, chunk = kDetectChunk;
  int64_t stored = 0;

  while (cur < to) {
    if (control && control->stopRequested()) {
      outcome.stopped = true;
      return outcome;
    }
    outcome.gopsSearched += 1;
    bool lastChunk = false;
    const int64_t remaining = to - cur;
    if (remaining <= chunk) {
      chunk = static_cast<int32_t>(remaining);
      lastChunk = true;
    }
    state.start = static_cast<int32_t>(cur);
    if (control) control->phase();
    if (source.read(volume, static_cast<int32_t>(cur), chunk + 1, !options.needsChroma) != 0) {
      outcome.code = options.readErrorCode;
      return outcome;
    }
    if (control) control->damaged(source.damagedFrames());
    if (control) control->phase();
    std::fill(chunkResults.begin(), chunkResults.end(), 0.0);
    int32_t status;
    if (lastChunk) {
      status = detectChunk(params, volume, cols, rows, 0, chunk, chunkResults.data(), options.threshold, control);
      chunk += 1;
    } else {
      status = detectChunk(params, volume, cols, rows, 0, chunk - 1, chunkResults.data(), options.threshold,
                           control, true);
    }
    if (status == kStatusStopped) {
      outcome.stopped = true;
      return outcome;
    }
    if (status < 0) {
      outcome.code = detectStatusToCode(status);
      if (outcome.code == 0) outcome.code = kCodeDetectFailure;
      return outcome;
    }

    int32_t hits = 0;
    for (int32_t i = 0; i < chunk; ++i)
      if (chunkResults[static_cast<size_t>(i)] < options.threshold) ++hits;

    if (options.stopOnFinding && hits > 0) {
      outcome.framesDetected = 1;
      outcome.foundEarly = true;
      return outcome;
    }

    // Per-range results grow with the frames actually read, so a range
    // claimed far past the real files cannot claim memory for them.
    bool grown = true;
    auto store = [&](const std::vector<double>& values) {
      const int64_t end = std::min<int64_t>(stored + chunk, total);
      try {
        if (end > static_cast<int64_t>(outcome.results.size())) outcome.results.resize(static_cast<size_t>(end), 0.0);
      } catch (const std::bad_alloc&) {
        grown = false;
        return;
      }
      for (int64_t i = stored; i < end; ++i) outcome.results[static_cast<size_t>(i)] = values[static_cast<size_t>(i - stored)];
      stored += chunk;
    };

    if (options.exhaustiveSearch) {
      if (hits > best) {
        best = hits;
        saved = chunkResults;
      }
      if (hits <= static_cast<int32_t>(chunk * ratio) && attempt <= 3) {
        attempt += 1;
        cur += 1;
        if (options.retryAdvancesStore) stored += 1;
        continue;
      }
      attempt = 1;
      best = -1;
      cur += chunk;
      store(saved);
    } else {
      store(chunkResults);
      cur += chunk;
    }
    if (!grown) {
      outcome.code = kCodeNoMemory;
      return outcome;
    }
  }
  try {
    if (total > 0) outcome.results.resize(static_cast<size_t>(total), 0.0);
  } catch (const std::bad_alloc&) {
    outcome.code = kCodeNoMemory;
    return outcome;
  }

  int64_t counted = options.extensiveReport ? total : std::min<int64_t>(stored, total);
  for (int64_t i = 0; i < counted; ++i)
    if (outcome.results[static_cast<size_t>(i)] < options.threshold) ++outcome.framesDetected;
  return outcome;
}

}  // namespace

DetectOutcome detectRange(FrameSource& source, const std::string& path, int32_t cols, int32_t rows, int32_t from,
                          int32_t to, int32_t key, const DetectOptions& options, const RunControl* control) {
  DetectOutcome outcome = detectRangeFrames(source, path, cols, rows, from, to, key, options, control);
  outcome.damagedFrames = source.damagedFrames();
  return outcome;
}

}  // namespace cinetra

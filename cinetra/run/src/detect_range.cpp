#include "cinetra/run/detect_range.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cinetra/engine/detect.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"
#include "cinetra/run/run_state.h"

namespace cinetra {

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

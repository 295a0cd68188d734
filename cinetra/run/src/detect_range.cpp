/*
 * Searches a range of frames for the mark of one key, chunk by chunk, and gathers per-frame
 * values, hit counts and calibration rows in a DetectOutcome. detectRange picks one of two
 * drivers: detectRangeFrames reads and scores on the calling thread, while detectRangePooled reads
 * there and lets workers score. Both cut the range into the same chunks and end on the same
 * conditions, so a change to the chunk arithmetic, stop checks or counting in one belongs in the
 * other too. A value below the threshold is a hit, and calibration is decided after the driver has
 * returned.
 */
#include "cinetra/run/detect_range.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "cinetra/engine/detect.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"
#include "cinetra/run/run_state.h"
#include "chunk_pool.h"

namespace cinetra {

// Statuses without a code of their own give 0, which both drivers replace with kCodeDetectFailure,
// so an unlisted negative status still ends a run as an error.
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

// The calibrated decision's share of one chunk: the t of every key on the
// chunk's first frame, an anchor. The other anchors of a chunk show nearly
// the same picture with the same mark layout, so they would add cost and
// little independent evidence; chunks never share their first frame.
int32_t scoreAnchors(const KeyPanel& panel, const FrameVolume& volume, std::vector<std::vector<double>>& rows) {
  rows.clear();
  try {
    std::vector<double> t(panel.size(), 0.0);
    const int32_t status = panel.scoreAnchor(volume.frame(FrameVolume::kY, 0), t.data());
    if (status != kStatusOk) return status;
    rows.push_back(std::move(t));
  } catch (const std::bad_alloc&) {
    // Turned into a status because the pooled run calls this on a worker, where an exception
    // leaving the thread function would end the process.
    return kStatusNoMemory;
  }
  return kStatusOk;
}

// Sets up the other keys' layouts when the run is calibrated.
bool preparePanel(KeyPanel& panel, const DetectOptions& options, int32_t key, int32_t rows, int32_t cols) {
  if (!options.calibrate) return true;
  return panel.prepare(calibrationKeys(key), rows, cols) == kStatusOk;
}

void appendRows(std::vector<std::vector<double>>& to, std::vector<std::vector<double>>& rows) {
  for (auto& row : rows) to.push_back(std::move(row));
  rows.clear();
}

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
  // Declared after a successful open, so each return below closes the source and a failed open
  // does not.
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
  KeyPanel panel;
  // Without the other keys' layouts the decision is left at "too short".
  const bool calibrating = options.calibrate && preparePanel(panel, options, key, rows, cols);
  std::vector<std::vector<double>> chunkAnchors, savedAnchors;

  const CastParams params{key, 0};
  const double ratio = options.maxPerformance ? options.maxPerformanceRatio : 0.5;
  int64_t cur = from;
  int32_t attempt = 1, best = -1, chunk = kDetectChunk;
  int64_t stored = 0;

  // Each pass reads one frame past the ones it steps over. With a chunk of 12, a range of 0 to 29
  // reads 0-12 and scores 0-11, reads 12-24 and scores 12-23, then reads 24-29 and scores all six,
  // because no later chunk would take frame 29.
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
      // From here on chunk is the number of frames scored, so the hits, the storing and the step
      // of cur take in the final frame; once the chunk is accepted, cur passes to and the loop
      // ends.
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

    if (calibrating && scoreAnchors(panel, volume, chunkAnchors) != kStatusOk)
      chunkAnchors.clear();

    int32_t hits = 0;
    for (int32_t i = 0; i < chunk; ++i)
      if (chunkResults[static_cast<size_t>(i)] < options.threshold) ++hits;

    // One hit settles the question: framesDetected is 1 however many frames hit, and
    // outcome.results keeps the earlier chunks without this one or the padding to total.
    if (options.stopOnFinding && hits > 0) {
      outcome.framesDetected = 1;
      outcome.foundEarly = true;
      appendRows(outcome.anchorT, chunkAnchors);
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
      // best starts at -1 so that a first try without a hit is still saved; on a tie the earlier
      // try stays.
      if (hits > best) {
        best = hits;
        saved = chunkResults;
        savedAnchors = chunkAnchors;
      }
      // Allows up to three retries, each one frame further on, while at most chunk * ratio frames
      // hit. With chunk 12 and ratio 0.5 the cut is 6: 6 hits try again, 7 are accepted, and a
      // fourth try is accepted whatever it found.
      if (hits <= static_cast<int32_t>(chunk * ratio) && attempt <= 3) {
        attempt += 1;
        cur += 1;
        if (options.retryAdvancesStore) stored += 1;
        continue;
      }
      attempt = 1;
      best = -1;
      // The step counts from the last try, not the saved one: tries at 0, 1, 2 and 3 with a chunk
      // of 12 are followed by a chunk at 15.
      cur += chunk;
      store(saved);
      appendRows(outcome.anchorT, savedAnchors);
    } else {
      store(chunkResults);
      appendRows(outcome.anchorT, chunkAnchors);
      cur += chunk;
    }
    if (!grown) {
      outcome.code = kCodeNoMemory;
      return outcome;
    }
  }
  try {
    // Pads with 0.0 to one value per frame of the range. The guard matters for a reversed range: 5
    // to 3 gives total -1, which as a size_t would be a huge request.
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

// Bytes of chunks in flight at most.
constexpr uint64_t kInFlightBudget = 2ull << 30;

// The run without Exhaustive Search with several chunks scored at once:
// without retries the chunk starts are known in advance, so this thread
// reads chunk after chunk and the pool scores them; the results are taken
// in chunk order exactly as the one-thread run takes them, and whatever was
// read past the chunk the run ends on is dropped.
DetectOutcome detectRangePooled(FrameSource& source, const std::string& path, int32_t cols, int32_t rows,
                                int32_t from, int32_t to, int32_t key, const DetectOptions& options,
                                const RunControl* control, int32_t threads, int32_t& damaged) {
  DetectOutcome outcome;
  const int64_t total = static_cast<int64_t>(to) - from + 1;
  RunState state;
  state.from = from;
  state.to = to;
  state.cols = cols;
  state.rows = rows;
  state.start = from;
  int32_t code = source.open(path, state);
  damaged = source.damagedFrames();
  if (code != 0) {
    outcome.code = options.readErrorCode;
    return outcome;
  }
  struct Closer {
    FrameSource& source;
    ~Closer() { source.close(); }
  } closer{source};

  // One chunk on its way through the run. The driver fills the volume, the worker writes results,
  // status, anchors and hooks, and the driver reads them after done. The two never use a job at
  // the same time: submit hands it over and done hands it back.
  struct Job {
    FrameVolume volume;
    std::vector<double> results;
    int32_t chunk = 0;         // frames scored and counted
    bool lastChunk = false;
    bool readFailed = false;
    bool stopRequested = false;
    int32_t status = 0;
    int32_t damagedAfterRead = 0;
    std::vector<std::vector<double>> anchors;
    detail::RecordedHooks hooks;
    detail::DoneFlag done;
  };
  const int32_t components = options.needsChroma && state.chromaFormat != 0 ? 2 : 1;
  // A volume with chroma is charged three planes of full picture size. Were kDetectVolumeFrames
  // 13, a 1920x1080 job with chroma would take 80870400 bytes and the budget would allow 26 jobs.
  const uint64_t jobBytes = static_cast<uint64_t>(kDetectVolumeFrames) * static_cast<uint64_t>(rows) *
                            static_cast<uint64_t>(cols) * static_cast<uint64_t>(components == 2 ? 3 : 1);
  // Rounds up to - from, not the frame count, since the last chunk takes one frame extra: with
  // chunks of 12, 0 to 24 is 25 frames but two chunks.
  const int64_t chunks = std::max<int64_t>(1, (static_cast<int64_t>(to) - from + kDetectChunk - 1) / kDetectChunk);
  // One job more than there are threads, so a chunk already read can wait while all workers are
  // busy; two are allowed even when they exceed the budget.
  int64_t depth = std::min<int64_t>(static_cast<int64_t>(threads) + 1, std::max<uint64_t>(2, kInFlightBudget / jobBytes));
  depth = std::min<int64_t>(depth, chunks);
  std::vector<std::unique_ptr<Job>> jobs;
  try {
    for (int64_t i = 0; i < depth; ++i) {
      auto job = std::make_unique<Job>();
      job->results.assign(kDetectVolumeFrames, 0.0);
      if (job->volume.allocate(1, components, kDetectVolumeFrames, rows, cols) != kStatusOk) {
        if (jobs.empty()) {
          outcome.code = kCodeNoMemory;
          return outcome;
        }
        break;
      }
      jobs.push_back(std::move(job));
    }
  } catch (const std::bad_alloc&) {
    if (jobs.empty()) {
      outcome.code = kCodeNoMemory;
      return outcome;
    }
  }
  if (control) control->phase();

  KeyPanel panel;
  const bool calibrating = options.calibrate && preparePanel(panel, options, key, rows, cols);
  const KeyPanel* calibration = calibrating ? &panel : nullptr;

  // Declared after jobs and panel and before drain. On return drain waits for the chunks in
  // flight, then the pool joins its threads, and after that the panel and the volumes go; another
  // order could leave workers using freed memory.
  detail::ChunkPool pool(std::min<int32_t>(threads, static_cast<int32_t>(jobs.size())));
  std::deque<Job*> inFlight;
  detail::DrainOnExit<Job> drain{inFlight};

  const CastParams params{key, 0};
  const int32_t threshold = options.threshold;
  int64_t cur = from;  // start of the next chunk to read

  // Fills job with the next chunk and submits it. False means that no further chunk should be
  // read; done is already set then, so the job waits its turn in inFlight and a stop or read error
  // is reported after the chunks before it.
  auto startChunk = [&](Job& job) {
    job.readFailed = false;
    job.stopRequested = false;
    job.status = 0;
    job.hooks.events.clear();
    job.done.reset();
    if (control && control->stopRequested()) {
      job.stopRequested = true;
      job.done.set();
      return false;
    }
    int32_t chunk = kDetectChunk;
    job.lastChunk = false;
    const int64_t remaining = to - cur;
    if (remaining <= chunk) {
      chunk = static_cast<int32_t>(remaining);
      job.lastChunk = true;
    }
    if (control) control->phase();
    const int32_t status = source.read(job.volume, static_cast<int32_t>(cur), chunk + 1, !options.needsChroma);
    job.damagedAfterRead = source.damagedFrames();
    if (status != 0) {
      job.readFailed = true;
      job.done.set();
      return false;
    }
    if (control) control->phase();
    std::fill(job.results.begin(), job.results.end(), 0.0);
    // job.chunk counts the extra last frame while cur does not: after the last chunk cur equals
    // to, which ends the reading.
    job.chunk = job.lastChunk ? chunk + 1 : chunk;
    cur += chunk;
    Job* j = &job;
    const int32_t last = job.lastChunk ? chunk : chunk - 1;
    const bool follower = !job.lastChunk;
    pool.submit([j, params, cols, rows, last, threshold, follower, control, calibration] {
      const RunControl hooks = j->hooks.control(control);
      j->status = detectChunk(params, j->volume, cols, rows, 0, last, j->results.data(), threshold, &hooks, follower);
      j->anchors.clear();
      if (calibration && j->status >= 0 && scoreAnchors(*calibration, j->volume, j->anchors) != kStatusOk)
        j->anchors.clear();
      // Must come last: once done is set, the driver may read this job and refill it for another
      // chunk.
      j->done.set();
    });
    return true;
  };

  bool reading = true;
  size_t unused = 0;
  while (reading && cur < to && unused < jobs.size()) {
    inFlight.push_back(jobs[unused].get());
    reading = startChunk(*jobs[unused++]);
  }
  int64_t stored = 0;
  while (!inFlight.empty()) {
    Job* job = inFlight.front();
    job->done.wait();
    inFlight.pop_front();
    damaged = job->damagedAfterRead;
    if (job->stopRequested) {
      outcome.stopped = true;
      return outcome;
    }
    outcome.gopsSearched += 1;
    if (job->readFailed) {
      outcome.code = options.readErrorCode;
      return outcome;
    }
    if (control) control->damaged(job->damagedAfterRead);
    // replay stands first so that the caller's hooks receive the recorded events even when the
    // worker itself was stopped.
    if (job->hooks.replay(control) || job->status == kStatusStopped) {
      outcome.stopped = true;
      return outcome;
    }
    if (job->status < 0) {
      outcome.code = detectStatusToCode(job->status);
      if (outcome.code == 0) outcome.code = kCodeDetectFailure;
      return outcome;
    }
    const int32_t chunk = job->chunk;
    int32_t hits = 0;
    for (int32_t i = 0; i < chunk; ++i)
      if (job->results[static_cast<size_t>(i)] < options.threshold) ++hits;
    if (options.stopOnFinding && hits > 0) {
      outcome.framesDetected = 1;
      outcome.foundEarly = true;
      appendRows(outcome.anchorT, job->anchors);
      return outcome;
    }
    appendRows(outcome.anchorT, job->anchors);
    const int64_t end = std::min<int64_t>(stored + chunk, total);
    try {
      if (end > static_cast<int64_t>(outcome.results.size())) outcome.results.resize(static_cast<size_t>(end), 0.0);
    } catch (const std::bad_alloc&) {
      outcome.code = kCodeNoMemory;
      return outcome;
    }
    for (int64_t i = stored; i < end; ++i)
      outcome.results[static_cast<size_t>(i)] = job->results[static_cast<size_t>(i - stored)];
    stored += chunk;
    // The job goes round again with the next chunk, which is possible only now that its results
    // and anchors have been taken: startChunk overwrites the volume and zeroes the results.
    if (reading && cur < to) {
      inFlight.push_back(job);
      reading = startChunk(*job);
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
  const int32_t threads = detail::resolveThreads(options.threads);
  // An exhaustive search stays on one thread, because where its next chunk starts depends on the
  // hits of the last one.
  if (threads > 1 && !options.exhaustiveSearch) {
    // Frames the source read past the chunk the run ended on are not counted.
    int32_t damaged = 0;
    DetectOutcome outcome =
        detectRangePooled(source, path, cols, rows, from, to, key, options, control, threads, damaged);
    outcome.damagedFrames = damaged;
    if (options.calibrate) outcome.calibrated = decideCalibrated(outcome.anchorT);
    return outcome;
  }
  DetectOutcome outcome = detectRangeFrames(source, path, cols, rows, from, to, key, options, control);
  // Asked after the run has closed the source, so a source has to keep its count past close.
  outcome.damagedFrames = source.damagedFrames();
  if (options.calibrate) outcome.calibrated = decideCalibrated(outcome.anchorT);
  return outcome;
}

}  // namespace cinetra

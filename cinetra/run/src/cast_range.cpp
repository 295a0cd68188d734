#include "cinetra/run/cast_range.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"
#include "cinetra/run/run_state.h"
#include "chunk_pool.h"

namespace cinetra {

int32_t castStatusToCode(int32_t status) {
  switch (status) {
    case kStatusFailure: return kCodeCastFailure;
    case kStatusNullBuffer: return kCodeNullBuffer;
    case kStatusNoMemory: return kCodeNoMemory;
    case kStatusSameBuffer: return kCodeSameBuffer;
    default: return 0;
  }
}

namespace {

// Copies every plane of slot @p from to slot @p to.
void copyFrameSlot(FrameVolume& v, int32_t from, int32_t to) {
  for (int p = 0; p < 3; ++p) {
    const uint8_t* s = v.frame(p, from);
    uint8_t* d = v.frame(p, to);
    if (s && d && s != d) std::memcpy(d, s, v.frameBytes());
  }
}

}  // namespace

namespace {

// Opens the source, then the sink, of a run over frames from..to; 0, or the
// code to report (the source is closed again when the sink fails).
int32_t openEnds(FrameSource& source, FrameSink& sink, const std::string& inputPath, const std::string& outputPath,
                 int32_t cols, int32_t rows, int32_t from, int32_t to, RunState& state) {
  if (to < from) return kCodeBadRange;
  state.from = from;
  state.to = to;
  state.cols = cols;
  state.rows = rows;
  state.start = from;
  int32_t code = source.open(inputPath, state);
  if (code != 0) return code;
  code = sink.open(outputPath, state);
  if (code != 0) {
    source.close();
    return code;
  }
  return 0;
}

// Closes both ends on every way out of a run.
struct EndsCloser {
  FrameSource& source;
  FrameSink& sink;
  ~EndsCloser() {
    sink.close();
    source.close();
  }
};

// The run itself; the public entry adds what the source reports afterwards.
CastOutcome castRangeFrames(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                      const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                      int32_t key, int32_t level, const RunControl* control) {
  CastOutcome outcome;
  RunState state;
  int32_t code = openEnds(source, sink, inputPath, outputPath, cols, rows, from, to, state);
  if (code != 0) {
    outcome.code = code;
    return outcome;
  }
  if (control) control->phase();
  EndsCloser closer{source, sink};

  const int32_t chunk = state.chunkLength;
  if (chunk < 1) {
    outcome.code = kCodeCastFailure;
    return outcome;
  }
  FrameVolume in, out;
  const int32_t components = state.chromaFormat != 0 ? 2 : 1;
  if (in.allocate(1, components, chunk + 2, rows, cols) != kStatusOk ||
      out.allocate(1, 1, chunk + 2, rows, cols) != kStatusOk ||
      (components == 2 && out.borrowChroma(in) != kStatusOk)) {
    outcome.code = kCodeNoMemory;
    return outcome;
  }

  const uint32_t total = static_cast<uint32_t>(static_cast<int64_t>(to) - from + 1);
  const uint32_t fullChunks = total / static_cast<uint32_t>(chunk);
  const int32_t rest = static_cast<int32_t>(total % static_cast<uint32_t>(chunk));
  const CastParams params{key, level};
  const int32_t sourceLast = source.lastFrame();
  int32_t start = from;

  auto fail = [&](int32_t status) {
    outcome.chunks += 1;
    if (status == kStatusStopped) {
      outcome.stopped = true;
      outcome.chunks -= 1;
    } else {
      outcome.code = castStatusToCode(status);
    }
    return outcome;
  };

  for (uint32_t i = 0; i < fullChunks; ++i) {
    if (control && control->stopRequested()) return fail(kStatusStopped);
    state.start = start;
    state.chunkIndex = static_cast<int32_t>(i);
    if (control) control->phase();
    // The overlap frame of a range's last full chunk lies past the range
    // (and maybe past the sequence): its slot repeats the chunk's last frame
    // instead, so that frame keeps the anchor's map unmoved, just as a
    // detection of the range scores it, and a whole sequence can be cast.
    const bool overlapMissing = static_cast<int64_t>(start) + chunk > std::min(to, sourceLast);
    code = source.read(in, start, overlapMissing ? chunk : chunk + 1, false);
    if (code != 0) {
      outcome.chunks += 1;
      outcome.code = code;
      return outcome;
    }
    if (overlapMissing) copyFrameSlot(in, chunk - 1, chunk);
    if (control) control->damaged(source.damagedFrames());
    if (control) control->phase();
    const int32_t status =
        castChunk(params, in, cols, rows, 0, chunk + 1, false, out, control, overlapMissing ? chunk : -1);
    if (status != kStatusOk) return fail(status);
    if (control) control->phase();
    if (sink.write(out, state) != 0) {
      outcome.chunks += 1;
      outcome.code = kCodeSaveError;
      return outcome;
    }
    start += chunk;
    outcome.chunks += 1;
  }

  if (rest > 0) {
    if (control && control->stopRequested()) return fail(kStatusStopped);
    state.start = start;
    state.chunkIndex = static_cast<int32_t>(fullChunks);
    state.chunkLength = rest - 1;
    if (control) control->phase();
    code = source.read(in, start, rest, false);
    if (code != 0) {
      outcome.chunks += 1;
      outcome.code = code;
      return outcome;
    }
    // One slot past the frames read is processed too; it repeats the last
    // frame so that an anchor there is never black.
    copyFrameSlot(in, rest - 1, rest);
    if (control) control->damaged(source.damagedFrames());
    if (control) control->phase();
    const int32_t status = castChunk(params, in, cols, rows, 0, rest, true, out, control, rest);
    if (status != kStatusOk) return fail(status);
    if (control) control->phase();
    state.chunkLength = rest;
    if (sink.write(out, state) != 0) {
      outcome.chunks += 1;
      outcome.code = kCodeSaveError;
      return outcome;
    }
    outcome.chunks += 1;
  }
  return outcome;
}

// Bytes one chunk in flight holds, for the memory bound of the pool.
constexpr uint64_t kInFlightBudget = 2ull << 30;

// The run with the engine work of several chunks at once: this thread reads
// chunk after chunk into free volume pairs and hands each to the pool, and
// writes the oldest one to the sink once it is marked, so that the sink sees
// exactly the calls of the one-thread run, in the same order.
CastOutcome castRangePooled(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                            const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                            int32_t key, int32_t level, const RunControl* control, int32_t threads,
                            int32_t& damaged) {
  CastOutcome outcome;
  RunState state;
  int32_t code = openEnds(source, sink, inputPath, outputPath, cols, rows, from, to, state);
  if (code != 0) {
    outcome.code = code;
    return outcome;
  }
  if (control) control->phase();
  EndsCloser closer{source, sink};

  const int32_t chunk = state.chunkLength;
  if (chunk < 1) {
    outcome.code = kCodeCastFailure;
    return outcome;
  }
  const uint32_t total = static_cast<uint32_t>(static_cast<int64_t>(to) - from + 1);
  const uint32_t fullChunks = total / static_cast<uint32_t>(chunk);
  const int32_t rest = static_cast<int32_t>(total % static_cast<uint32_t>(chunk));
  const uint32_t chunks = fullChunks + (rest > 0 ? 1u : 0u);

  struct Job {
    FrameVolume in, out;
    RunState state;           // as the sink sees it for this chunk
    int32_t last = 0, copySlot = -1;
    bool final = false;
    int32_t readCode = 0;     // the read failed with this code
    bool stopRequested = false;  // the stop request came before the read
    int32_t status = kStatusOk;
    int32_t damagedAfterRead = 0;
    detail::RecordedHooks hooks;
    detail::DoneFlag done;
  };
  // One more chunk than threads, so that the next read overlaps the work,
  // as far as memory allows.
  const int32_t components = state.chromaFormat != 0 ? 2 : 1;
  const uint64_t jobBytes = static_cast<uint64_t>(chunk + 2) * static_cast<uint64_t>(rows) *
                            static_cast<uint64_t>(cols) * static_cast<uint64_t>(components == 2 ? 4 : 2);
  int64_t depth = std::min<int64_t>(static_cast<int64_t>(threads) + 1, std::max<uint64_t>(2, kInFlightBudget / jobBytes));
  depth = std::min<int64_t>(depth, chunks);
  std::vector<std::unique_ptr<Job>> jobs;
  for (int64_t i = 0; i < depth; ++i) {
    auto job = std::make_unique<Job>();
    if (job->in.allocate(1, components, chunk + 2, rows, cols) != kStatusOk ||
        job->out.allocate(1, 1, chunk + 2, rows, cols) != kStatusOk ||
        (components == 2 && job->out.borrowChroma(job->in) != kStatusOk)) {
      if (jobs.empty()) {
        outcome.code = kCodeNoMemory;
        return outcome;
      }
      break;  // fewer chunks in flight
    }
    jobs.push_back(std::move(job));
  }
  detail::ChunkPool pool(std::min<int32_t>(threads, static_cast<int32_t>(jobs.size())));
  // Every job handed out is waited for before the volumes go away.
  std::deque<Job*> inFlight;
  detail::DrainOnExit<Job> drain{inFlight};

  const CastParams params{key, level};
  const int32_t sourceLast = source.lastFrame();

  // Reads chunk i into `job` and starts its work; false when nothing more
  // is to be started (a failed read or a stop request, kept in the job).
  auto startChunk = [&](uint32_t i, Job& job) {
    const bool isRest = i == fullChunks;
    const int32_t start = from + static_cast<int32_t>(i) * chunk;
    job.state = state;
    job.state.start = start;
    job.state.chunkIndex = static_cast<int32_t>(i);
    job.readCode = 0;
    job.stopRequested = false;
    job.status = kStatusOk;
    job.hooks.events.clear();
    job.done.reset();
    if (control && control->stopRequested()) {
      job.stopRequested = true;
      job.done.set();
      return false;
    }
    if (control) control->phase();
    int32_t count;
    if (!isRest) {
      job.state.chunkLength = chunk;
      const bool overlapMissing = static_cast<int64_t>(start) + chunk > std::min(to, sourceLast);
      count = overlapMissing ? chunk : chunk + 1;
      job.last = chunk + 1;
      job.final = false;
      job.copySlot = overlapMissing ? chunk : -1;
    } else {
      job.state.chunkLength = rest;
      count = rest;
      job.last = rest;
      job.final = true;
      job.copySlot = rest;
    }
    job.readCode = source.read(job.in, start, count, false);
    job.damagedAfterRead = source.damagedFrames();
    if (job.readCode != 0) {
      job.done.set();
      return false;
    }
    if (!isRest && job.copySlot >= 0) copyFrameSlot(job.in, chunk - 1, chunk);
    if (isRest) copyFrameSlot(job.in, rest - 1, rest);
    if (control) control->phase();
    Job* j = &job;
    pool.submit([j, params, cols, rows, control] {
      const RunControl hooks = j->hooks.control(control);
      j->status = castChunk(params, j->in, cols, rows, 0, j->last, j->final, j->out, &hooks, j->copySlot);
      j->done.set();
    });
    return true;
  };

  uint32_t next = 0;
  size_t unused = 0;  // jobs not handed out yet
  bool reading = true;
  while (reading && next < chunks && unused < jobs.size()) {
    inFlight.push_back(jobs[unused].get());
    reading = startChunk(next++, *jobs[unused++]);
  }
  while (!inFlight.empty()) {
    Job* job = inFlight.front();
    job->done.wait();
    inFlight.pop_front();
    damaged = job->damagedAfterRead;
    if (job->stopRequested) {
      outcome.stopped = true;
      return outcome;
    }
    if (job->readCode != 0) {
      outcome.chunks += 1;
      outcome.code = job->readCode;
      return outcome;
    }
    if (control) control->damaged(job->damagedAfterRead);
    if (job->hooks.replay(control)) {
      outcome.stopped = true;
      return outcome;
    }
    if (job->status != kStatusOk) {
      if (job->status == kStatusStopped) {
        outcome.stopped = true;
      } else {
        outcome.chunks += 1;
        outcome.code = castStatusToCode(job->status);
      }
      return outcome;
    }
    if (control) control->phase();
    if (sink.write(job->out, job->state) != 0) {
      outcome.chunks += 1;
      outcome.code = kCodeSaveError;
      return outcome;
    }
    outcome.chunks += 1;
    if (reading && next < chunks) {
      inFlight.push_back(job);
      reading = startChunk(next++, *job);
    }
  }
  return outcome;
}

}  // namespace

CastOutcome castRange(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                      const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                      int32_t key, int32_t level, const RunControl* control, int32_t threads) {
  threads = detail::resolveThreads(threads);
  if (threads > 1) {
    // Frames the source read past the chunk the run ended on are not counted.
    int32_t damaged = 0;
    CastOutcome outcome = castRangePooled(source, sink, inputPath, outputPath, cols, rows, from, to, key, level,
                                          control, threads, damaged);
    outcome.damagedFrames = damaged;
    return outcome;
  }
  CastOutcome outcome =
      castRangeFrames(source, sink, inputPath, outputPath, cols, rows, from, to, key, level, control);
  outcome.damagedFrames = source.damagedFrames();
  return outcome;
}

}  // namespace cinetra

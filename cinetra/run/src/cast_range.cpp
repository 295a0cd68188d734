#include "cinetra/run/cast_range.h"

#include <algorithm>
#include <cstring>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/status.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"
#include "cinetra/run/run_state.h"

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

// The run itself; the public entry adds what the source reports afterwards.
CastOutcome castRangeFrames(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                      const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                      int32_t key, int32_t level, const RunControl* control) {
  CastOutcome outcome;
  if (to < from) {
    outcome.code = kCodeBadRange;
    return outcome;
  }
  RunState state;
  state.from = from;
  state.to = to;
  state.cols = cols;
  state.rows = rows;
  state.start = from;

  int32_t code = source.open(inputPath, state);
  if (code != 0) {
    outcome.code = code;
    return outcome;
  }
  code = sink.open(outputPath, state);
  if (code != 0) {
    source.close();
    outcome.code = code;
    return outcome;
  }
  if (control) control->phase();

  // Closes both ends on every way out.
  struct Closer {
    FrameSource& source;
    FrameSink& sink;
    ~Closer() {
      sink.close();
      source.close();
    }
  } closer{source, sink};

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

}  // namespace

CastOutcome castRange(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                      const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                      int32_t key, int32_t level, const RunControl* control) {
  CastOutcome outcome =
      castRangeFrames(source, sink, inputPath, outputPath, cols, rows, from, to, key, level, control);
  outcome.damagedFrames = source.damagedFrames();
  return outcome;
}

}  // namespace cinetra

/*
 * Marks the Y planes of a run of slots, writing to a second volume so that the input stays as it
 * was. Work goes in groups: an anchor slot gets a mark map made from its own picture, the next
 * slot gets that map moved along the motion estimated between the two, and the slot after it gets
 * the anchor map moved by the motion measured from the slot that follows. One anchor map therefore
 * serves the whole group and must not be altered before the group is done.
 */
#include "cinetra/engine/cast.h"

#include <algorithm>
#include <cstring>

#include "cinetra/engine/motion.h"
#include "cinetra/engine/status.h"

namespace cinetra {
namespace {

// Copies the Y plane of slot @p k of @p in to @p out and embeds @p map.
int32_t markFrame(const MarkMap& map, int32_t level, const FrameVolume& in, FrameVolume& out, int32_t k,
                  int32_t cols, int32_t rows) {
  const uint8_t* src = in.frame(FrameVolume::kY, k);
  uint8_t* dst = out.frame(FrameVolume::kY, k);
  // A slot outside the volume gives null here, so it ends as a status before memcpy can touch it.
  if (!src || !dst) return kStatusNullBuffer;
  std::memcpy(dst, src, static_cast<size_t>(rows) * cols);
  return embedMarkMap(map, level, dst, cols, rows);
}

}  // namespace

// The last slot of a chunk is marked only when final is set. With first = 0 and last = 2, a final
// chunk marks slots 0, 1 and 2, any other marks 0 and 1.
int32_t castChunk(const CastParams& params, const FrameVolume& in, int32_t cols, int32_t rows, int32_t first,
                  int32_t last, bool final, FrameVolume& out, const RunControl* control, int32_t copySlot) {
  // Motion is estimated from input slots whose marked copies are already written; with one shared
  // volume it would be measured on marked pictures.
  if (&in == &out) return kStatusSameBuffer;
  if (first < 0 || last <= first || cols < 16 || rows < 16 || static_cast<int64_t>(cols) * rows < 1024)
    return kStatusFailure;
  if (in.empty() || out.empty()) return kStatusNullBuffer;
  if (in.rows() != rows || in.cols() != cols || out.rows() != rows || out.cols() != cols ||
      in.sampleSize() != 1 || out.sampleSize() != 1)
    return kStatusFailure;
  if (in.frames() <= last || out.frames() <= last) return kStatusNullBuffer;

  // Maps and field are set up once per chunk; their memory stays with the
  // thread, so chunk after chunk of one size reuses it.
  thread_local MarkMap anchorMap, movedMap;
  thread_local MotionField field;
  if (!anchorMap.resize(rows, cols) || !movedMap.resize(rows, cols) || !field.reset(rows, cols))
    return kStatusNoMemory;

  // Asked before the work on each slot, so a stop leaves the slots finished so far marked in the
  // output.
  auto stopped = [control] { return control && control->stopRequested(); };
  auto done = [control](int32_t i) {
    if (control) control->frameDone(i);
  };
  const int32_t level = params.level;

  for (int32_t k = first; k <= last; k += kAnchorSpacing) {
    if (k == last && !final) break;
    if (stopped()) return kStatusStopped;
    int32_t status = generateMarkMap(params, anchorMap, in.frame(FrameVolume::kY, k), rows, cols);
    if (status != kStatusOk) return status;
    if ((status = markFrame(anchorMap, level, in, out, k, cols, rows)) != kStatusOk) return status;
    done(k);

    if (k + 1 > last || (k + 1 == last && !final)) break;
    if (stopped()) return kStatusStopped;
    estimateMotion(in.frame(FrameVolume::kY, k), in.frame(FrameVolume::kY, k + 1), cols, rows, field);
    if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
    if ((status = markFrame(movedMap, level, in, out, k + 1, cols, rows)) != kStatusOk) return status;
    done(k + 1);
    if (k + 1 == last) break;

    if (stopped()) return kStatusStopped;
    // No slot follows the last one to measure motion from, so it takes the anchor map unmoved.
    if (k + 2 == last) {
      if (!final) break;
      if ((status = markFrame(anchorMap, level, in, out, last, cols, rows)) != kStatusOk) return status;
      done(last);
      break;
    }
    if (k + 3 == copySlot) {
      // The next slot only repeats this frame: there is no motion to follow.
      status = markFrame(anchorMap, level, in, out, k + 2, cols, rows);
    } else {
      // Here k + 2 is below last, so slot k + 3 is within the range checked at the start.
      estimateMotion(in.frame(FrameVolume::kY, k + 3), in.frame(FrameVolume::kY, k + 2), cols, rows, field);
      if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
      status = markFrame(movedMap, level, in, out, k + 2, cols, rows);
    }
    if (status != kStatusOk) return status;
    done(k + 2);
  }
  return kStatusOk;
}

}  // namespace cinetra

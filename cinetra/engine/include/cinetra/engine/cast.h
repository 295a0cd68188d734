#pragma once
// Casting: chunks of frames with a key-driven mark on every third frame that
// the frames in between inherit through motion compensation.
#include <cstdint>
#include <string>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/mark_map.h"
#include "cinetra/engine/run_control.h"

namespace cinetra {

/// Anchor spacing inside a chunk.
inline constexpr int32_t kAnchorSpacing = 3;

/// Marks frames first..last-1 (first..last when @p final) of the Y planes of
/// @p in into @p out. Anchors (every third frame from first) get a map made
/// from the key and the frame; the two frames after an anchor get that map
/// moved along the block motion. @p copySlot names a slot that holds a copy
/// of the slot before it (the padding at the end of a sequence) or is -1; a
/// frame followed by such a copy keeps the anchor's map unmoved, as the
/// detector scores the last frame of a sequence.
/// @returns 0, -400 (bad arguments, black anchor, zero deviate), -9 (no
/// memory), -1 (a missing plane), -36 (in and out are the same volume) or
/// kStatusStopped when @p control asked to stop.
int32_t castChunk(const CastParams& params, const FrameVolume& in, int32_t cols, int32_t rows, int32_t first,
                  int32_t last, bool final, FrameVolume& out, const RunControl* control = nullptr,
                  int32_t copySlot = -1);

}  // namespace cinetra

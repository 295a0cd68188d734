#pragma once
// Detection: every frame is scored by a two-sample t-test between the
// residuals of its raising and its lowering marks, with the mark maps rebuilt
// exactly as the caster made them.
#include <cstdint>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/mark_map.h"
#include "cinetra/engine/run_control.h"

namespace cinetra {

/// Frames scored per detection chunk, and the frames its volume holds.
inline constexpr int32_t kDetectChunk = 12;
inline constexpr int32_t kDetectVolumeFrames = 13;

/// log10 of the two-sided probability that the raising and lowering marks
/// of @p map show no difference on the Y plane @p frame; -99 when the
/// probability is at most 1e-100, 0 when the test has nothing to tell
/// (fewer than two marks of a kind, or no spread at all).
double frameStatistic(const uint8_t* frame, const MarkMap& map, int32_t rows, int32_t cols);

/// Scores frames first..last of the Y planes of @p in into results[first..last]
/// and counts those below @p threshold. When @p followerLoaded, slot last+1
/// holds the next frame of the sequence and the last frame, if it follows its
/// anchor by two, is scored with the map moved along the motion from that
/// next frame, as the caster marked it.
/// @returns the count, or -400, -9, -1, or kStatusStopped.
int32_t detectChunk(const CastParams& params, const FrameVolume& in, int32_t cols, int32_t rows, int32_t first,
                    int32_t last, double* results, int32_t threshold, const RunControl* control = nullptr,
                    bool followerLoaded = false);

}  // namespace cinetra

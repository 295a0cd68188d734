#pragma once
// Detection: every frame is scored by a two-sample t-test between the
// residuals of its raising and its lowering marks, with the mark maps rebuilt
// exactly as the caster made them.
#include <cstdint>
#include <string>
#include <vector>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/engine/mark_map.h"
#include "cinetra/engine/run_state.h"

namespace cinetra {

class FrameSource;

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

/// Options of a detection run.
struct DetectOptions {
  bool stopOnFinding = false;
  bool exhaustiveSearch = false;
  bool maxPerformance = false;
  bool extensiveReport = false;
  int32_t threshold = -6;  ///< false-alarm exponent T
  // Properties of the source kind (from its row of the source table).
  int32_t readErrorCode = 6575;
  double maxPerformanceRatio = 0.8;
  bool retryAdvancesStore = false;
  bool needsChroma = false;
};

/// Result of a detection run.
struct DetectOutcome {
  int32_t gopsSearched = 0;
  int32_t framesDetected = 0;
  int32_t code = 0;
  bool stopped = false;        ///< the stop request ended the run
  bool foundEarly = false;     ///< Stop on finding ended the run at a detected frame
  int32_t damagedFrames = 0;   ///< frames the source delivered damaged (see FrameSource)
  std::vector<double> results; ///< per-range results, to - from + 1 values, 0 = not computed
};

/// User error code of an engine status of detection (0 for other statuses).
int32_t detectStatusToCode(int32_t status);

/// Detects the watermark of @p key in frames from..to of the opened-here
/// source, in chunks of 12 frames (13 read), with the options' search modes.
DetectOutcome detectRange(FrameSource& source, const std::string& path, int32_t cols, int32_t rows, int32_t from,
                          int32_t to, int32_t key, const DetectOptions& options,
                          const RunControl* control = nullptr);

}  // namespace cinetra

#pragma once
// The detection run: frames of a source scored chunk by chunk, with the
// search modes of the dialog.
#include <cstdint>
#include <string>
#include <vector>

#include "cinetra/engine/calibration.h"
#include "cinetra/engine/run_control.h"
#include "cinetra/engine/status.h"

namespace cinetra {

class FrameSource;

/// Options of a detection run.
struct DetectOptions {
  bool stopOnFinding = false;
  bool exhaustiveSearch = false;
  bool maxPerformance = false;
  bool extensiveReport = false;
  int32_t threshold = -6;  ///< false-alarm exponent T
  // Properties of the source kind (from its row of the source table).
  int32_t readErrorCode = kCodeReadError;
  double maxPerformanceRatio = 0.8;
  bool retryAdvancesStore = false;
  bool needsChroma = false;
  /// Chunks scored at once on worker threads (0 or less: every core). The
  /// outcome is the same for any count; Exhaustive Search, whose next chunk
  /// depends on the last one's score, always runs on one thread.
  int32_t threads = 1;
  /// Also score the anchor frames with other keys and decide by them (the
  /// calibrated decision); nothing else of the run changes.
  bool calibrate = false;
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
  /// With DetectOptions::calibrate: t of the key and the other keys on each
  /// anchor frame whose results were kept, in frame order, and the decision.
  std::vector<std::vector<double>> anchorT;
  CalibratedDecision calibrated;
};

/// User error code of an engine status of detection (0 for other statuses).
int32_t detectStatusToCode(int32_t status);

/// Detects the watermark of @p key in frames from..to of the opened-here
/// source, in chunks of 12 frames (13 read), with the options' search modes.
DetectOutcome detectRange(FrameSource& source, const std::string& path, int32_t cols, int32_t rows, int32_t from,
                          int32_t to, int32_t key, const DetectOptions& options,
                          const RunControl* control = nullptr);

}  // namespace cinetra

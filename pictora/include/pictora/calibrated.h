#pragma once
// The calibrated decision beside a detection's verdict, for the command line
// and the window alike.
#include <string>

#include "cmdline/json.h"
#include "image_engine/calibration.h"
#include "image_engine/formats.h"
#include "pictora/watermark_settings.h"

namespace pictora {

/// Judges the detection `settings` describe on `image` against other keys
/// (see image_engine/calibration.h). Only meaningful after a detection that
/// did not fail.
image_engine::CalibratedDecision calibrateDetection(const DetectSettings& settings, const image_engine::Image& image);

/// {"decision": ..., "false_alarm": ..., "method": ...}
cmdline::JsonObject calibratedJson(const image_engine::CalibratedDecision& decision);

/// "Calibrated decision: found (false-alarm probability 3.2e-06)"
std::string calibratedLine(const image_engine::CalibratedDecision& decision);

/// The warning printed when the verdict says found and the calibrated
/// decision does not; empty when there is nothing to warn about.
std::string calibratedWarning(bool verdictFound, const image_engine::CalibratedDecision& decision);

}  // namespace pictora

#pragma once
// The calibrated decision of a detection as the command line and the window
// show it.
#include <string>
#include <vector>

#include "lattica/engine/mesh_calibration.h"

namespace lattica::app {

/// One decision for a world from those of its face sets: found when some
/// face set is found after its probability is multiplied by the number of
/// face sets tried; too short when no face set could be decided.
engine::MeshCalibratedDecision combineCalibrated(const std::vector<engine::MeshCalibratedDecision>& faceSets);

/// {"decision":…,"false_alarm":…,"method":…} as a JSON object text.
std::string calibratedJsonText(const engine::MeshCalibratedDecision& decision);

/// "Calibrated decision: found (false-alarm probability 3.2e-06)"
std::string calibratedLine(const engine::MeshCalibratedDecision& decision);

/// The warning shown when the ratio test says found and this decision does not.
std::string calibratedWarning(const engine::MeshCalibratedDecision& decision);

}  // namespace lattica::app

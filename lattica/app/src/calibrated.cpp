/*
 * Merges the decisions of a world's face sets into one by the smallest false-alarm probability,
 * then corrects that for the number of face sets. The remaining functions turn the verdict into
 * words and pass it to the cmdline helpers for JSON, line and warning.
 */
#include "lattica/app/calibrated.h"

#include <algorithm>
#include "cmdline/calibrated.h"

namespace lattica::app {

using engine::MeshCalibratedDecision;
using engine::MeshCalibratedVerdict;

MeshCalibratedDecision combineCalibrated(const std::vector<MeshCalibratedDecision>& faceSets) {
  MeshCalibratedDecision best;
  best.method = "ratio against " + std::to_string(engine::kMeshCalibratedNullKeys) + " other keys on the same mesh";
  bool any = false;
  for (const MeshCalibratedDecision& d : faceSets) {
    // A face set too short to decide cannot win, but it still counts in faceSets.size() below.
    if (d.verdict == MeshCalibratedVerdict::kTooShort) continue;
    if (!any || d.falseAlarm < best.falseAlarm) best = d;
    any = true;
  }
  if (!any) return best;
  // With three face sets and a smallest probability of 0.001 the result is 0.003, and the verdict
  // is then taken afresh from that corrected value.
  if (faceSets.size() > 1) {
    // Every face set was a chance for a false alarm.
    best.falseAlarm = std::min(1.0, best.falseAlarm * static_cast<double>(faceSets.size()));
    best.method += ", best of " + std::to_string(faceSets.size()) + " face sets";
  }
  best.verdict = best.falseAlarm <= engine::kMeshCalibratedThreshold ? MeshCalibratedVerdict::kFound
                                                                     : MeshCalibratedVerdict::kNotFound;
  return best;
}

std::string calibratedJsonText(const MeshCalibratedDecision& d) {
  return cmdline::calibratedJson(engine::meshCalibratedVerdictText(d.verdict), d.falseAlarm, d.method).str();
}

std::string calibratedLine(const MeshCalibratedDecision& d) {
  return cmdline::calibratedLine(engine::meshCalibratedVerdictText(d.verdict), d.falseAlarm);
}

std::string calibratedWarning(const MeshCalibratedDecision& d) {
  return cmdline::calibratedWarning(engine::meshCalibratedVerdictText(d.verdict), d.falseAlarm);
}

}  // namespace lattica::app

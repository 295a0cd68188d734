#include "lattica/app/calibrated.h"

#include <algorithm>
#include <cstdio>

#include "cmdline/json.h"

namespace lattica::app {

using engine::MeshCalibratedDecision;
using engine::MeshCalibratedVerdict;

namespace {

std::string probability(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", p);
  return buf;
}

}  // namespace

MeshCalibratedDecision combineCalibrated(const std::vector<MeshCalibratedDecision>& faceSets) {
  MeshCalibratedDecision best;
  best.method = "ratio against " + std::to_string(engine::kMeshCalibratedNullKeys) + " other keys on the same mesh";
  bool any = false;
  for (const MeshCalibratedDecision& d : faceSets) {
    if (d.verdict == MeshCalibratedVerdict::kTooShort) continue;
    if (!any || d.falseAlarm < best.falseAlarm) best = d;
    any = true;
  }
  if (!any) return best;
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
  cmdline::JsonObject o;
  o.add("decision", engine::meshCalibratedVerdictText(d.verdict)).add("false_alarm", d.falseAlarm).add("method", d.method);
  return o.str();
}

std::string calibratedLine(const MeshCalibratedDecision& d) {
  return std::string("Calibrated decision: ") + engine::meshCalibratedVerdictText(d.verdict) +
         " (false-alarm probability " + probability(d.falseAlarm) + ")";
}

std::string calibratedWarning(const MeshCalibratedDecision& d) {
  return std::string("warning: the mark test says found, but the calibrated decision is \"") +
         engine::meshCalibratedVerdictText(d.verdict) + "\" (false-alarm probability " + probability(d.falseAlarm) +
         ")";
}

}  // namespace lattica::app

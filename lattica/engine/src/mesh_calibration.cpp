// The calibrated decision of a mesh detection: the key's ratio among the
// ratios of other keys on the same normalised mesh.
#include "lattica/engine/mesh_calibration.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "lattica/engine/mesh_watermark.h"
#include "lattica/engine/status.h"
#include "mesh_watermarker.h"
#include "numerics/spread_keys.h"
#include "numerics/ttest.h"
#include "watermark_mesh.h"

namespace lattica::engine {
namespace {

// Other keys spread over the key range by a fixed mixing of their index.
std::vector<int32_t> otherKeys(int32_t key, int wanted) {
  return numerics::spreadKeys(0x2545f4914f6cdd1dull, wanted, [key](int32_t candidate) { return candidate == key; });
}

std::string methodText() {
  return "ratio against " + std::to_string(kMeshCalibratedNullKeys) + " other keys on the same mesh";
}

}  // namespace

const char* meshCalibratedVerdictText(MeshCalibratedVerdict verdict) {
  switch (verdict) {
    case MeshCalibratedVerdict::kFound:
      return "found";
    case MeshCalibratedVerdict::kNotFound:
      return "not found";
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration.
    case MeshCalibratedVerdict::kTooShort:
      break;
  }
  return "too short to decide";
}

// The marker works on the mesh beside it, so the mesh is declared first and the two live and die
// together. Cached ratios hold only for this mesh and target, so each preparation starts with a
// new State.
struct MeshCalibrator::State {
  WatermarkMesh mesh;
  MeshWatermarker marker{mesh};
  int32_t target = 0;
  std::unordered_map<int32_t, double> ratios;  // other keys swept so far
};

MeshCalibrator::MeshCalibrator() : m_status(kStatusBadParameter) {}
MeshCalibrator::~MeshCalibrator() = default;

// Drops the earlier state first, so after a failure decide() finds none and hands back the status
// stored here.
int32_t MeshCalibrator::prepare(const TriangleSource& source, double fraction) {
  m_state.reset();
  if (!validFraction(fraction)) return m_status = kStatusBadParameter;
  try {
    auto state = std::make_unique<State>();
    m_status = buildChecked(state->mesh, source, fraction, state->target);
    if (m_status != kStatusOk) return m_status;
    state->marker.normalise();  // key-independent: once for every sweep
    // Kept only once building and normalising have both succeeded, so a half-prepared mesh is
    // never swept.
    m_state = std::move(state);
    return m_status = kStatusOk;
  } catch (const std::bad_alloc&) {
    return m_status = kStatusOutOfMemory;
  }
}

int32_t MeshCalibrator::decide(int32_t key, MeshCalibratedDecision& out) {
  out = MeshCalibratedDecision{};
  out.method = methodText();
  if (!m_state) return m_status;
  try {
    State& s = *m_state;
    // A sweep reseeds the generator and leaves the vertex radii alone, so one normalised mesh
    // serves every key in any order.
    const SweepReport given = s.marker.detect(key, s.target);
    // Read before the next detect() overwrites it. The divisor is the target, not the tested
    // count: 40 agreeing of 50 tested with a target of 60 gives 0.667.
    out.ratio = s.marker.ratio();
    out.tested = given.processed;
    std::vector<double> ratios;
    for (int32_t other : otherKeys(key, kMeshCalibratedNullKeys)) {
      auto it = s.ratios.find(other);
      if (it == s.ratios.end()) {
        s.marker.detect(other, s.target);
        it = s.ratios.emplace(other, s.marker.ratio()).first;
      }
      ratios.push_back(it->second);
    }
    const double n = static_cast<double>(ratios.size());
    double mean = 0.0;
    for (double r : ratios) mean += r;
    mean /= n;
    double spread = 0.0;
    for (double r : ratios) spread += (r - mean) * (r - mean);
    // Sample deviation, with n - 1 because the mean comes from the same ratios.
    spread = std::sqrt(spread / (n - 1.0));
    out.nullKeys = static_cast<int>(ratios.size());
    out.nullMean = mean;
    out.nullSpread = spread;
    // Written as a negation so that a NaN spread is caught as well as zero, before the division
    // below.
    if (given.processed < kMeshCalibratedMinimumTested || !(spread > 0.0)) return kStatusOk;  // too short
    // The 1/n term allows for the mean being an estimate too. With n = 4, mean 0.5, spread 0.02
    // and ratio 0.6, the score is 0.1 / 0.02236, about 4.47.
    out.score = (out.ratio - mean) / (spread * std::sqrt(1.0 + 1.0 / n));
    out.falseAlarm = numerics::studentUpperTail(out.score, n - 1.0);
    out.verdict = out.falseAlarm <= kMeshCalibratedThreshold ? MeshCalibratedVerdict::kFound
                                                             : MeshCalibratedVerdict::kNotFound;
    return kStatusOk;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

int32_t calibrateMeshDetection(const TriangleSource& source, int32_t key, double fraction,
                               MeshCalibratedDecision& out) {
  MeshCalibrator calibrator;
  // The status can be ignored here, since decide() returns it when preparation failed.
  calibrator.prepare(source, fraction);
  return calibrator.decide(key, out);
}

}  // namespace lattica::engine

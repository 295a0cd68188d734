// The calibrated decision of a mesh detection: the key's ratio among the
// ratios of other keys on the same normalised mesh.
#include "lattica/engine/mesh_calibration.h"

#include <cmath>
#include <new>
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

}  // namespace

const char* meshCalibratedVerdictText(MeshCalibratedVerdict verdict) {
  switch (verdict) {
    case MeshCalibratedVerdict::kFound:
      return "found";
    case MeshCalibratedVerdict::kNotFound:
      return "not found";
    case MeshCalibratedVerdict::kTooShort:
      break;
  }
  return "too short to decide";
}

int32_t calibrateMeshDetection(const TriangleSource& source, int32_t key, double fraction,
                               MeshCalibratedDecision& out) {
  out = MeshCalibratedDecision{};
  out.method = "ratio against " + std::to_string(kMeshCalibratedNullKeys) + " other keys on the same mesh";
  if (!std::isfinite(fraction) || fraction <= 0.0 || fraction > 1.0) return kStatusBadParameter;
  try {
    WatermarkMesh mesh;
    mesh.build(source);
    if (mesh.vertexCount() <= kMaxRefusedVertices) return kStatusTooFewVertices;
    const int32_t target = targetCount(mesh.vertexCount(), fraction);
    MeshWatermarker marker(mesh);
    marker.normalise();  // key-independent: once for every sweep below
    const SweepReport given = marker.detect(key, target);
    out.ratio = marker.ratio();
    out.tested = given.processed;
    std::vector<double> ratios;
    for (int32_t other : otherKeys(key, kMeshCalibratedNullKeys)) {
      marker.detect(other, target);
      ratios.push_back(marker.ratio());
    }
    const double n = static_cast<double>(ratios.size());
    double mean = 0.0;
    for (double r : ratios) mean += r;
    mean /= n;
    double spread = 0.0;
    for (double r : ratios) spread += (r - mean) * (r - mean);
    spread = std::sqrt(spread / (n - 1.0));
    out.nullKeys = static_cast<int>(ratios.size());
    out.nullMean = mean;
    out.nullSpread = spread;
    if (given.processed < kMeshCalibratedMinimumTested || !(spread > 0.0)) return kStatusOk;  // too short
    out.score = (out.ratio - mean) / (spread * std::sqrt(1.0 + 1.0 / n));
    out.falseAlarm = numerics::studentUpperTail(out.score, n - 1.0);
    out.verdict = out.falseAlarm <= kMeshCalibratedThreshold ? MeshCalibratedVerdict::kFound
                                                             : MeshCalibratedVerdict::kNotFound;
    return kStatusOk;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

}  // namespace lattica::engine

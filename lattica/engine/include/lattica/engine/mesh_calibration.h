#pragma once
// A second opinion on a mesh detection: a decision whose false-alarm
// probability holds for the mesh at hand.
//
// The detection ratio counts tested vertices that lie on the side of their
// neighbours' mean radius the key predicts. How often a vertex lies outside
// its neighbours depends on the shape: on convex or symmetric parts most do,
// so a fixed ratio threshold fires for almost any key. The calibrated
// decision normalises the mesh once, runs the detection sweep for the given
// key and for many other keys, and places the given key's ratio in the
// other keys' distribution (Student's t for a new observation). Nothing here
// changes what detectMeshWatermark returns.
#include <cstdint>
#include <memory>
#include <string>

#include "lattica/engine/mesh_input.h"

namespace lattica::engine {

enum class MeshCalibratedVerdict { kFound, kNotFound, kTooShort };

/// "found", "not found" or "too short to decide".
const char* meshCalibratedVerdictText(MeshCalibratedVerdict verdict);

/// Found when the false-alarm probability is at most this.
inline constexpr double kMeshCalibratedThreshold = 1e-4;
/// Other keys swept for the null distribution.
inline constexpr int kMeshCalibratedNullKeys = 64;
/// Fewer tested vertices than this: too short to decide.
inline constexpr int32_t kMeshCalibratedMinimumTested = 30;

struct MeshCalibratedDecision {
  MeshCalibratedVerdict verdict = MeshCalibratedVerdict::kTooShort;
  double falseAlarm = 1.0;
  double ratio = 0.0;       ///< the given key's ratio (as detectMeshWatermark reports it)
  double nullMean = 0.0;    ///< mean ratio of the other keys
  double nullSpread = 0.0;  ///< their standard deviation
  double score = 0.0;       ///< standardised distance of the given key from them
  int nullKeys = 0;
  int32_t tested = 0;       ///< vertices the given key's sweep tested
  std::string method;
};

/// The calibrated decision for `key` on the mesh of `triangles`.
/// @returns the engine status of building the mesh (kStatusOk, or
///          kStatusTooFewVertices with a "too short to decide" decision).
int32_t calibrateMeshDetection(const TriangleSource& triangles, int32_t key, double fraction,
                               MeshCalibratedDecision& out);

/// The calibrated decision for many keys on one mesh: the mesh is built and
/// normalised once and each other key's ratio swept once, so deciding for a
/// further key costs one sweep. Every decision equals calibrateMeshDetection's.
class MeshCalibrator {
public:
  MeshCalibrator();
  ~MeshCalibrator();
  MeshCalibrator(const MeshCalibrator&) = delete;
  MeshCalibrator& operator=(const MeshCalibrator&) = delete;

  /// Builds and normalises the mesh of `triangles` (the source is not kept).
  /// @returns what calibrateMeshDetection returns for this mesh.
  int32_t prepare(const TriangleSource& triangles, double fraction);
  /// The decision for `key` on the prepared mesh, with the status prepare
  /// returned (a failed preparation leaves the default decision).
  int32_t decide(int32_t key, MeshCalibratedDecision& out);

private:
  struct State;
  std::unique_ptr<State> m_state;
  int32_t m_status;
};

}  // namespace lattica::engine

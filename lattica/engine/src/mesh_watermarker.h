#pragma once
// The working object of one embedding or detection and the process-wide
// generator the sweeps draw from; internal to the engine.
#include <cstdint>
#include <vector>

#include "lattica/engine/mesh_watermark.h"
#include "numerics/gasdev.h"
#include "numerics/ran1.h"
#include "rotation.h"
#include "watermark_mesh.h"

namespace lattica::engine {

/// Process-wide generator state shared by embedding and detection.
struct GeneratorState {
  numerics::Ran1 uniform;
  numerics::GasDev normal;
  int32_t seed = 0;
};
GeneratorState& generatorState();

/// Seeds the process-wide generator for a sweep with `key`.
void seedGenerator(int32_t key);

/// Whether `fraction` of the vertices can be swept: in (0, 1].
bool validFraction(double fraction);
/// Builds the mesh and applies the vertex-count rule; the status on failure,
/// else kStatusOk with the sweep's target for `fraction`.
int32_t buildChecked(WatermarkMesh& mesh, const TriangleSource& source, double fraction, int32_t& target);

/// Working object of one embedding or detection on a mesh it does not own.
class MeshWatermarker {
public:
  explicit MeshWatermarker(WatermarkMesh& mesh) : m_mesh(mesh) {}

  /// Centroid, scatter matrix, principal axis, alignment and spherical form.
  void normalise();
  /// Embedding sweep; the mesh must be normalised. Moves at most `target`
  /// vertices, recording them (Cartesian, aligned frame) in the mesh's moved list.
  SweepReport embed(int32_t key, double level, int32_t target);
  /// Detection sweep; the mesh must be normalised and is not changed.
  SweepReport detect(int32_t key, int32_t target);
  /// Back to Cartesian form and to the input frame, moved list included.
  void restore();

  const Vec3& centroid() const { return m_centroid; }
  const Mat3& covariance() const { return m_covariance; }
  /// Eigenvectors of the covariance as columns, column 0 the principal axis.
  const Mat3& frame() const { return m_frame; }
  Vec3 principalAxis() const { return {m_frame[0][0], m_frame[1][0], m_frame[2][0]}; }
  /// False when the principal axis was exactly (0, 0, 1).
  bool rotated() const { return m_rotated; }
  double level() const { return m_level; }
  double ratio() const { return m_ratio; }

private:
  WatermarkMesh& m_mesh;
  Vec3 m_centroid{};
  Mat3 m_covariance{};
  Mat3 m_frame{};
  bool m_rotated = false;
  std::vector<uint8_t> m_used;
  size_t m_usedCount = 0;
  double m_level = 0.0;
  double m_ratio = 0.0;

  void prepareSweep(int32_t key);
  /// The sweep both directions share; `visit(v, neighbourMean, sign)` says
  /// whether candidate v was moved or tested. A vertex visit refused is
  /// retired: visit's answer depends only on v's radius and its neighbours'
  /// mean, and a move changes those only for the moved vertex and its
  /// neighbours, which become used; so a refusal would repeat on every later
  /// pass that reached v.
  template <class Visit>
  SweepReport sweep(int32_t key, int32_t target, Visit&& visit);
  void markUsed(int32_t v);
};

}  // namespace lattica::engine

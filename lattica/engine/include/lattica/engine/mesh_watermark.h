#pragma once
// Blind watermarking of triangle meshes by radial vertex moves.
//
// Embedding normalises the mesh (centroid to the origin, principal axis onto
// z, spherical coordinates), replays key-seeded Gaussian draws over the polar
// angle and moves about `fraction` of the vertices along their ray from the
// centroid to (1 +- level) times the mean radius of their neighbours; a moved
// vertex and its neighbours are not drawn again. Detection repeats the same
// normalisation and draws and counts the vertices whose radius lies on the
// side of their neighbours' mean that the key predicts.
//
// Rules for the cases the method itself leaves open (the same in both):
//  - a draw above the largest polar angle takes the vertex with the largest
//    polar angle;
//  - a sweep stops after 100 * V passes even when fewer than n vertices were
//    moved or tested (the report says so);
//  - a vertex at the centroid has theta = phi = 0;
//  - keys <= 0 all run the generator stream of seed 1 (callers accept only
//    1..2147483647).
//
// Generator state (ran1 and gasdev) is process-wide: one embedding or
// detection at a time per process.
#include <cstdint>
#include <span>
#include <vector>

#include "lattica/engine/mesh_input.h"
#include "lattica/engine/mesh_types.h"
#include "lattica/engine/status.h"

namespace lattica::engine {

/// Meshes with at most this many distinct vertices are refused.
inline constexpr size_t kMaxRefusedVertices = 1000;
/// The fraction of vertices the programs move and test.
inline constexpr double kDefaultFraction = 0.06;
/// Passes of a sweep per vertex before it gives up.
inline constexpr int64_t kPassesPerVertex = 100;

/// What one sweep did.
struct SweepReport {
  size_t vertexCount = 0;         ///< V
  int32_t target = 0;             ///< n = trunc(V * fraction)
  int32_t processed = 0;          ///< vertices moved (embedding) or tested (detection)
  int32_t agreeing = 0;           ///< detection: tested vertices that agree with the key
  int64_t passes = 0;             ///< passes of the sweep
  bool passLimitReached = false;  ///< stopped by the pass bound
  bool allUsed = false;           ///< stopped because every vertex was used
};

/// Number of vertices a sweep aims at: trunc(V * fraction).
int32_t targetCount(size_t vertexCount, double fraction);

/// Embeds the mark of `key` into the mesh of `triangles`.
/// @param level    alpha, the relative radial offset (0.002 .. 0.006 in the programs)
/// @param fraction share of vertices to move (0.06 in the programs)
/// @param moved    out: moved vertices in moving order, input frame, with their ids
/// @param coincident out: for each vertex id, the other ids at the same position
/// @returns kStatusOk, or a failure code with both outputs left empty
int32_t embedMeshWatermark(std::span<const MeshTriangle> triangles, int32_t key, double level, double fraction,
                           std::vector<MeshPoint>& moved, CoincidentTable& coincident,
                           SweepReport* report = nullptr);

/// Detects the mark of `key` in triangles given as 9 doubles each
/// (x1 y1 z1 x2 y2 z2 x3 y3 z3; a trailing incomplete triangle is ignored).
/// @param ratio out: agreeing vertices / trunc(V * fraction), set with kStatusOk only
int32_t detectMeshWatermark(std::span<const double> triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report = nullptr);

/// Embedding on any triangle source (see TriangleSource); the same result as
/// the MeshTriangle form for the same corners and ids.
int32_t embedMeshWatermark(const TriangleSource& triangles, int32_t key, double level, double fraction,
                           std::vector<MeshPoint>& moved, CoincidentTable& coincident,
                           SweepReport* report = nullptr);

/// Detection on any triangle source; ids do not influence the ratio.
int32_t detectMeshWatermark(const TriangleSource& triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report = nullptr);

/// The same on MeshTriangle records (their ids are not used).
int32_t detectMeshWatermark(std::span<const MeshTriangle> triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report = nullptr);

}  // namespace lattica::engine

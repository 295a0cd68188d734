#pragma once
// The indexed triangle mesh that embedding and detection work on, built from a
// plain list of triangles whose corners carry coordinates and a point index.
//
// Construction rules (they decide vertex numbers, and vertex numbers decide
// which vertex a polar-angle draw reaches, so they are part of the mark):
//  - a triangle with two exactly equal corners is dropped, and so is one with
//    a coordinate that is not finite or larger than 1e100 in magnitude;
//  - a triangle is dropped when a triangle kept before it has the same corners
//    in any order, or a centroid that is equivalent under the point order; the
//    centroid is (c1 + c2 + c3) * 0.3333333333333333 per coordinate;
//  - the kept triangles are numbered in ascending centroid order;
//  - walking them and their corners in order, the first corner at a position
//    creates the vertex (and its id); later corners at that position with
//    another id go into the coincident-index table under the vertex's id;
//  - vertices are numbered in ascending point order (smallest r first).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lattica/engine/mesh_input.h"
#include "lattica/engine/mesh_types.h"

namespace lattica::engine {

class WatermarkMesh {
public:
  /// Clears the mesh and builds it from `triangles` (rules above).
  void build(const TriangleSource& triangles);
  void build(std::span<const MeshTriangle> triangles) { build(TriangleSource(triangles)); }

  /// Number of distinct vertices V.
  size_t vertexCount() const { return m_cartesian.size(); }
  /// Number of kept triangles T.
  size_t triangleCount() const { return m_triangles.size(); }

  /// Vertices in Cartesian form, indices 0..V-1 (meaningful while Cartesian).
  std::vector<MeshPoint>& vertices() { return m_cartesian; }
  const std::vector<MeshPoint>& vertices() const { return m_cartesian; }
  /// Vertices in spherical form (meaningful while spherical).
  std::vector<SphericalPoint>& sphericalVertices() { return m_spherical; }
  const std::vector<SphericalPoint>& sphericalVertices() const { return m_spherical; }
  bool isSpherical() const { return m_isSpherical; }
  /// Converts every vertex to spherical form (same index, same id).
  void makeSpherical();
  /// Converts every vertex back to Cartesian form.
  void makeCartesian();

  /// Vertex indices of each kept triangle, in corner order.
  const std::vector<std::array<int32_t, 3>>& triangles() const { return m_triangles; }
  /// Kept triangles that use vertex `v`, ascending, one entry per use.
  std::span<const int32_t> incidentTriangles(int32_t v) const;
  const CoincidentTable& coincidentTable() const { return m_coincident; }

  /// Neighbours of `v`: the vertices that appear in at least two of v's
  /// incident triangles, ascending. Computed on first request and kept; the
  /// span stays valid until a vertex not asked for before is requested.
  std::span<const int32_t> neighbours(int32_t v);

  /// Polar-angle statistics and index over the spherical vertices. Of several
  /// vertices with exactly the same theta only the highest index is indexed.
  void buildPolarIndex();
  /// Vertex of the smallest indexed theta not less than `t`; above the largest
  /// theta, the vertex with the largest theta. -1 on an empty mesh.
  int32_t polarCandidate(double t) const;
  /// Bucket of the polar index that a query `t` searches.
  size_t polarBucket(double t) const { return bucketOf(t); }
  /// polarCandidate(t) for a `t` of bucket `b`.
  int32_t polarCandidateIn(size_t b, double t) const;
  /// False once every vertex that a query of bucket `b` can reach is retired.
  bool polarBucketLive(size_t b) const { return (m_liveBits[b >> 6] >> (b & 63)) & 1; }
  /// False once every indexed vertex is retired: no query reaches a live one.
  bool polarAnyLive() const { return m_liveBuckets != 0; }
  /// Marks vertex `v` as one that no later query needs to reach (a sweep
  /// retires used vertices); repeated calls do nothing. buildPolarIndex()
  /// brings every vertex back.
  void retirePolarVertex(int32_t v);
  /// Number of distinct polar angles in the index.
  size_t polarIndexSize() const { return m_polarKeys.size(); }
  double thetaMean() const { return m_thetaMean; }
  double thetaDeviation() const { return m_thetaDeviation; }

  /// Vertices moved by an embedding, in the order they were moved.
  std::vector<MeshPoint>& movedVertices() { return m_moved; }
  const std::vector<MeshPoint>& movedVertices() const { return m_moved; }

  void clear();

private:
  std::vector<MeshPoint> m_cartesian;
  std::vector<SphericalPoint> m_spherical;
  bool m_isSpherical = false;
  std::vector<std::array<int32_t, 3>> m_triangles;
  std::vector<uint32_t> m_incidentOffsets;
  std::vector<int32_t> m_incident;
  // Neighbour lists computed so far, packed: start in the pool and length per
  // vertex (start kNotComputed until first asked for).
  std::vector<uint32_t> m_neighbourStart;
  std::vector<uint32_t> m_neighbourCount;
  std::vector<int32_t> m_neighbourPool;
  std::vector<int32_t> m_scratch;
  CoincidentTable m_coincident;
  std::vector<double> m_polarKeys;
  std::vector<int32_t> m_polarVertices;
  // Buckets of equal width over the range of the keys: bucket b holds keys
  // m_bucketStart[b] .. m_bucketStart[b + 1] - 1, so a lookup searches one
  // bucket (most hold none or one key) instead of the whole index. Bucket
  // numbers come from one monotone formula, for the keys and for the query.
  std::vector<uint32_t> m_bucketStart;
  // Per bucket, how many vertices its queries can reach are not retired; per
  // vertex, its place in the index (-1: not indexed, -2: retired).
  std::vector<uint32_t> m_bucketLive;
  std::vector<int32_t> m_polarPlace;
  // One bit per bucket, set while its count is not zero: the sweep reads this
  // small array on every pass, the counts only when a vertex is retired.
  std::vector<uint64_t> m_liveBits;
  size_t m_liveBuckets = 0;  // buckets whose count is not zero
  double m_bucketBase = 0.0;
  double m_bucketScale = 0.0;
  size_t bucketOf(double t) const {
    // (t - base) * scale never decreases as t grows, so neither does the
    // bucket; out-of-range and NaN queries go to the first or last bucket.
    const double x = (t - m_bucketBase) * m_bucketScale;
    const size_t last = m_bucketStart.size() - 2;
    if (!(x >= 0.0)) return 0;
    if (x >= static_cast<double>(last)) return last;
    return static_cast<size_t>(x);
  }
  double m_thetaMean = 0.0;
  double m_thetaDeviation = 0.0;
  std::vector<MeshPoint> m_moved;
};

}  // namespace lattica::engine

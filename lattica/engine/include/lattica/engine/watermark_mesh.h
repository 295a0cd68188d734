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

#include "lattica/engine/mesh_types.h"

namespace lattica::engine {

/// For a vertex id, the other point indices that hold exactly the same
/// position. Every vertex id has an entry (often an empty list); an index may
/// be listed several times, once per corner that referred to it.
class CoincidentTable {
public:
  /// Number of ids with an entry.
  size_t size() const { return m_ids.size(); }
  bool empty() const { return m_ids.empty(); }
  /// True when `id` has an entry.
  bool contains(int32_t id) const;
  /// The list of `id` (empty when it has none or no entry).
  std::span<const int32_t> coincident(int32_t id) const;
  /// The ids with an entry, ascending.
  const std::vector<int32_t>& ids() const { return m_ids; }
  void clear();

  /// Builds the table from every vertex id and the (vertex id, other id)
  /// pairs in the order they were met.
  void assign(std::vector<int32_t> vertexIds, const std::vector<std::pair<int32_t, int32_t>>& appends);

private:
  std::vector<int32_t> m_ids;
  std::vector<uint32_t> m_offsets;
  std::vector<int32_t> m_lists;
};

/// Triangles given as MeshTriangle records, as 9 doubles each
/// (x1 y1 z1 x2 y2 z2 x3 y3 z3, ids 0), or as three point indices each into a
/// single-precision point array (x y z per point; ids = point indices). The
/// caller keeps the data alive and, for the indexed form, every index inside
/// the point array.
class TriangleSource {
public:
  explicit TriangleSource(std::span<const MeshTriangle> triangles)
      : m_triangles(triangles.data()), m_count(triangles.size()) {}
  explicit TriangleSource(std::span<const double> coordinates)
      : m_coordinates(coordinates.data()), m_count(coordinates.size() / 9) {}
  TriangleSource(std::span<const float> points, std::span<const int32_t> cornerIndices)
      : m_points(points.data()), m_pointCount(points.size() / 3), m_indices(cornerIndices.data()),
        m_count(cornerIndices.size() / 3) {}

  size_t size() const { return m_count; }
  MeshPoint corner(size_t triangle, int c) const {
    if (m_triangles != nullptr) return m_triangles[triangle].corners[static_cast<size_t>(c)];
    if (m_indices != nullptr) {
      const int32_t i = m_indices[triangle * 3 + static_cast<size_t>(c)];
      const float* p = m_points + static_cast<size_t>(i) * 3;
      return MeshPoint{p[0], p[1], p[2], i};
    }
    const double* p = m_coordinates + triangle * 9 + static_cast<size_t>(c) * 3;
    return MeshPoint{p[0], p[1], p[2], 0};
  }
  /// Indexed form: the point index of a corner and the size of the point array.
  bool indexed() const { return m_indices != nullptr; }
  int32_t pointIndex(size_t triangle, int c) const { return m_indices[triangle * 3 + static_cast<size_t>(c)]; }
  size_t pointCount() const { return m_pointCount; }

private:
  const MeshTriangle* m_triangles = nullptr;
  const double* m_coordinates = nullptr;
  const float* m_points = nullptr;
  size_t m_pointCount = 0;
  const int32_t* m_indices = nullptr;
  size_t m_count = 0;
};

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
  double m_thetaMean = 0.0;
  double m_thetaDeviation = 0.0;
  std::vector<MeshPoint> m_moved;
};

}  // namespace lattica::engine

#pragma once
// What the engine reads and what an embedding hands back besides the moved
// vertices: triangle sources in the three forms callers hold their meshes in,
// and the table of point indices that share a vertex's position.
#include <cstdint>
#include <span>
#include <utility>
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

}  // namespace lattica::engine

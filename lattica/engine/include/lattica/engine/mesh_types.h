#pragma once
// Plain records shared by mesh construction, embedding, detection and the
// scene bridge.
#include <array>
#include <cstdint>

namespace lattica::engine {

/// A corner or vertex in Cartesian form. `id` is the index of the point in the
/// point array of the Coordinate node it came from (0 when unknown).
struct MeshPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  int32_t id = 0;
};

/// A vertex in spherical form about the origin of its frame:
/// r = sqrt(x^2 + y^2 + z^2), theta = acos(z / r) in [0, pi],
/// phi = atan2(y, x) in (-pi, pi]. A point at the origin has theta = phi = 0.
struct SphericalPoint {
  double r = 0.0;
  double theta = 0.0;
  double phi = 0.0;
  int32_t id = 0;
};

/// Three corners in face order.
struct MeshTriangle {
  std::array<MeshPoint, 3> corners{};
};

/// Spherical form of a Cartesian point (same `id`).
SphericalPoint toSpherical(const MeshPoint& p);

/// Cartesian form of a spherical point (same `id`).
MeshPoint toCartesian(const SphericalPoint& s);

/// The (r, theta, phi) triple that orders points. Negative zeros count as
/// positive ones, so that coordinates that compare equal get equal keys.
struct PointKey {
  double r = 0.0;
  double theta = 0.0;
  double phi = 0.0;

  friend bool operator==(const PointKey&, const PointKey&) = default;
};

/// Key of a position.
PointKey pointKey(double x, double y, double z);

/// Lexicographic order on (r, theta, phi).
inline bool keyLess(const PointKey& a, const PointKey& b) {
  if (a.r != b.r) return a.r < b.r;
  if (a.theta != b.theta) return a.theta < b.theta;
  return a.phi < b.phi;
}

/// Point order of mesh construction: exactly equal coordinates are equal,
/// otherwise the points compare by their keys (equal keys: equivalent).
bool pointLess(const MeshPoint& p, const MeshPoint& q);

/// True when x, y and z are exactly equal (the ids are ignored).
inline bool samePosition(const MeshPoint& p, const MeshPoint& q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

}  // namespace lattica::engine

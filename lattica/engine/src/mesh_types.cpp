#include "lattica/engine/mesh_types.h"

#include <algorithm>
#include <cmath>

namespace lattica::engine {

PointKey pointKey(double x, double y, double z) {
  // Adding +0.0 turns -0.0 into +0.0 and leaves every other value alone, so
  // (-1, -0, 0) and (-1, 0, 0), which compare equal, both get phi = pi.
  x += 0.0;
  y += 0.0;
  z += 0.0;
  PointKey key;
  key.r = std::sqrt(x * x + y * y + z * z);
  if (key.r == 0.0) return key;  // no direction: theta = phi = 0
  key.theta = std::acos(std::clamp(z / key.r, -1.0, 1.0));
  key.phi = std::atan2(y, x);
  return key;
}

SphericalPoint toSpherical(const MeshPoint& p) {
  const PointKey key = pointKey(p.x, p.y, p.z);
  return SphericalPoint{key.r, key.theta, key.phi, p.id};
}

MeshPoint toCartesian(const SphericalPoint& s) {
  const double sinTheta = std::sin(s.theta);
  return MeshPoint{s.r * sinTheta * std::cos(s.phi), s.r * sinTheta * std::sin(s.phi), s.r * std::cos(s.theta), s.id};
}

bool pointLess(const MeshPoint& p, const MeshPoint& q) {
  if (samePosition(p, q)) return false;
  return keyLess(pointKey(p.x, p.y, p.z), pointKey(q.x, q.y, q.z));
}

}  // namespace lattica::engine

#pragma once
// Rotation matrix that turns one unit vector onto another, by the method of
// Moeller and Hughes ("Efficiently building a matrix to rotate one vector to
// another", 1999), in double precision.
#include <array>

namespace lattica::engine {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

/// R with R * from = to for unit vectors. When |from . to| > 0.999999 the
/// reflection-based form for nearly parallel vectors is used.
Mat3 fromToRotation(const Vec3& from, const Vec3& to);

/// R * p, each row summed from column 0 to 2.
inline Vec3 apply(const Mat3& m, const Vec3& p) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
  return out;
}

}  // namespace lattica::engine

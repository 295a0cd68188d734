/*
 * Builds the matrix that turns one unit vector onto another from their dot and cross products, or
 * from two reflections when they are nearly parallel or opposite. Neither input is normalised
 * here, so both must arrive with unit length.
 */
#include "rotation.h"

#include <cmath>

namespace lattica::engine {
namespace {

constexpr double kParallelEpsilon = 0.000001;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Mat3 fromToRotation(const Vec3& from, const Vec3& to) {
  Mat3 mtx{};
  const Vec3 v = cross(from, to);
  const double e = dot(from, to);
  const double f = e < 0 ? -e : e;
  if (f > 1.0 - kParallelEpsilon) {
    // Nearly parallel: reflect through the coordinate axis most nearly
    // orthogonal to `from`.
    Vec3 x{from[0] > 0.0 ? from[0] : -from[0], from[1] > 0.0 ? from[1] : -from[1],
           from[2] > 0.0 ? from[2] : -from[2]};
    if (x[0] < x[1]) {
      if (x[0] < x[2]) {
        x = {1.0, 0.0, 0.0};
      } else {
        x = {0.0, 0.0, 1.0};
      }
    } else {
      if (x[1] < x[2]) {
        x = {0.0, 1.0, 0.0};
      } else {
        x = {0.0, 0.0, 1.0};
      }
    }
    // The chosen axis meets the smallest component, at most 0.578 for a unit vector, so neither
    // difference nears zero length.
    const Vec3 u{x[0] - from[0], x[1] - from[1], x[2] - from[2]};
    const Vec3 w{x[0] - to[0], x[1] - to[1], x[2] - to[2]};
    const double c1 = 2.0 / dot(u, u);
    const double c2 = 2.0 / dot(w, w);
    const double c3 = c1 * c2 * dot(u, w);
    // Reflecting from onto x, then x onto to: (0, 0, 1) to (0, 0, -1) takes x = (0, 1, 0) and
    // yields diag(1, -1, -1).
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        mtx[i][j] = -c1 * u[i] * u[j] - c2 * w[i] * w[j] + c3 * w[i] * u[j];
      }
      mtx[i][i] += 1.0;
    }
    return mtx;
  }
  // Equals (1 - e) / dot(v, v) for unit inputs; the branch above keeps opposite vectors from
  // making 1 + e vanish.
  const double h = 1.0 / (1.0 + e);
  const double hvx = h * v[0];
  const double hvz = h * v[2];
  const double hvxy = hvx * v[1];
  const double hvxz = hvx * v[2];
  const double hvyz = hvz * v[1];
  mtx[0][0] = e + hvx * v[0];
  mtx[0][1] = hvxy - v[2];
  mtx[0][2] = hvxz + v[1];
  mtx[1][0] = hvxy + v[2];
  mtx[1][1] = e + h * v[1] * v[1];
  mtx[1][2] = hvyz - v[0];
  mtx[2][0] = hvxz - v[1];
  mtx[2][1] = hvyz + v[0];
  mtx[2][2] = e + hvz * v[2];
  return mtx;
}

}  // namespace lattica::engine

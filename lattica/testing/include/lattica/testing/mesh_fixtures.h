#pragma once
// Generated triangle meshes for tests and benchmarks.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lattica/engine/mesh_types.h"

namespace lattica::fixtures {

struct IndexedMesh {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int32_t, 3>> faces;
};

struct EllipsoidOptions {
  int rings = 40;        ///< latitude bands of the grid
  int segments = 60;     ///< longitude steps of the grid
  double a = 3.0, b = 2.0, c = 1.5;  ///< semi-axes
  double bump = 1.0;     ///< scale of the asymmetric bumps (0: smooth)
  bool tilt = true;      ///< grid poles off the ellipsoid axes
  bool seam = false;     ///< repeat the first longitude as its own points (coincident indices)
};

/// An ellipsoid sampled on a latitude/longitude grid, with asymmetric bumps.
inline IndexedMesh bumpyEllipsoid(const EllipsoidOptions& o = {}) {
  IndexedMesh m;
  const double pi = std::acos(-1.0);
  // Grid frame: rotated about (1, 2, 3) by 0.7 rad when tilted.
  double rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (o.tilt) {
    const double n = std::sqrt(14.0), ux = 1 / n, uy = 2 / n, uz = 3 / n, t = 0.7;
    const double c = std::cos(t), s = std::sin(t), k = 1 - c;
    const double r[3][3] = {{c + ux * ux * k, ux * uy * k - uz * s, ux * uz * k + uy * s},
                            {uy * ux * k + uz * s, c + uy * uy * k, uy * uz * k - ux * s},
                            {uz * ux * k - uy * s, uz * uy * k + ux * s, c + uz * uz * k}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rot[i][j] = r[i][j];
  }
  auto surface = [&](double theta, double phi) -> std::array<double, 3> {
    const double g[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = rot[i][0] * g[0] + rot[i][1] * g[1] + rot[i][2] * g[2];
    const double q = d[0] * d[0] / (o.a * o.a) + d[1] * d[1] / (o.b * o.b) + d[2] * d[2] / (o.c * o.c);
    double r = 1.0 / std::sqrt(q);
    r *= 1.0 + o.bump * (0.04 * std::sin(7 * d[0] + 2 * d[1] * d[1] + 0.3) * std::cos(5 * d[2] + d[1]) +
                         0.03 * std::sin(11 * d[1] + 3 * d[2] - d[0]) + 0.02 * std::cos(13 * d[2] + 0.5 * d[0]));
    return {r * d[0], r * d[1], r * d[2]};
  };
  const int cols = o.segments + (o.seam ? 1 : 0);
  m.points.push_back(surface(0.0, 0.0));
  for (int i = 1; i < o.rings; ++i) {
    for (int j = 0; j < cols; ++j) {
      const int jj = j % o.segments;
      m.points.push_back(surface(pi * i / o.rings, 2 * pi * jj / o.segments));
    }
  }
  m.points.push_back(surface(pi, 0.0));
  const int32_t south = static_cast<int32_t>(m.points.size() - 1);
  auto at = [&](int ring, int j) { return static_cast<int32_t>(1 + (ring - 1) * cols + j); };
  const int span = o.seam ? o.segments : o.segments;
  for (int j = 0; j < span; ++j) {
    const int jn = o.seam ? j + 1 : (j + 1) % o.segments;
    m.faces.push_back({0, at(1, j), at(1, jn)});
    for (int i = 1; i + 1 < o.rings; ++i) {
      m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, jn)});
      m.faces.push_back({at(i, j), at(i + 1, jn), at(i, jn)});
    }
    m.faces.push_back({at(o.rings - 1, j), south, at(o.rings - 1, jn)});
  }
  return m;
}

/// The sample ellipsoid of the demonstration worlds and tests: long, flat,
/// bumpy, 30 x 45 grid (1351 points; with `seam` the first longitude repeated).
inline IndexedMesh sampleEllipsoid(bool seam = false) {
  EllipsoidOptions o;
  o.a = 6.0;
  o.b = 2.0;
  o.c = 1.2;
  o.bump = 0.6;
  o.rings = 30;
  o.segments = 45;
  o.seam = seam;
  return bumpyEllipsoid(o);
}

/// A smooth sphere-like mesh whose points lie on latitude/longitude rings
/// about the z axis (poles on the axis, no tilt, no bumps): the points of a
/// ring share their polar angle up to rounding, the hard case for sweeps that
/// pick vertices by polar angle. `a`, `b`, `c` are the semi-axes.
inline IndexedMesh ringSphere(int rings, int segments, double a = 1.0, double b = 1.0, double c = 1.0) {
  EllipsoidOptions o;
  o.rings = rings;
  o.segments = segments;
  o.a = a;
  o.b = b;
  o.c = c;
  o.bump = 0.0;
  o.tilt = false;
  return bumpyEllipsoid(o);
}

/// A height field over an nx x ny grid with uneven hills.
inline IndexedMesh bumpyTerrain(int nx = 40, int ny = 36) {
  IndexedMesh m;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double x = 2.0 * i / (nx - 1), y = 1.5 * j / (ny - 1);
      const double z = 0.15 * std::sin(3 * x + 1) * std::cos(2 * y) +
                       0.12 * std::exp(-((x - 0.6) * (x - 0.6) + (y - 1.1) * (y - 1.1)) / 0.05) +
                       0.05 * x * x + 0.02 * std::sin(17 * x * y);
      m.points.push_back({x, y, z});
    }
  }
  for (int j = 0; j + 1 < ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const int32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      m.faces.push_back({a, b, d});
      m.faces.push_back({a, d, c});
    }
  }
  return m;
}

/// `count` separate triangles that share no corner.
inline IndexedMesh triangleSoup(int count) {
  IndexedMesh m;
  for (int t = 0; t < count; ++t) {
    const double x = (t % 20) * 1.5, y = (t / 20) * 1.3 + 0.01 * t, z = 0.1 * std::sin(t);
    const auto base = static_cast<int32_t>(m.points.size());
    m.points.push_back({x, y, z});
    m.points.push_back({x + 1.0, y + 0.1, z + 0.2});
    m.points.push_back({x + 0.3, y + 1.0, z - 0.1});
    m.faces.push_back({base, base + 1, base + 2});
  }
  return m;
}

/// The side walls of a box [-2, 2] x [-2, 2] x [-rows/2, rows/2] on the integer
/// lattice: symmetric, so its scatter matrix is exactly diagonal with the
/// largest variance along z.
inline IndexedMesh squareTube(int rows = 81) {
  IndexedMesh m;
  std::vector<std::array<double, 2>> ring;
  for (int k = -2; k < 2; ++k) ring.push_back({double(k), -2.0});
  for (int k = -2; k < 2; ++k) ring.push_back({2.0, double(k)});
  for (int k = 2; k > -2; --k) ring.push_back({double(k), 2.0});
  for (int k = 2; k > -2; --k) ring.push_back({-2.0, double(k)});
  const int n = static_cast<int>(ring.size());
  for (int r = 0; r < rows; ++r) {
    for (const auto& p : ring) m.points.push_back({p[0], p[1], double(r - rows / 2)});
  }
  for (int r = 0; r + 1 < rows; ++r) {
    for (int k = 0; k < n; ++k) {
      const int32_t a = r * n + k, b = r * n + (k + 1) % n, c = a + n, d = b + n;
      m.faces.push_back({a, b, d});
      m.faces.push_back({a, d, c});
    }
  }
  return m;
}

inline std::vector<engine::MeshTriangle> toTriangles(const IndexedMesh& m) {
  std::vector<engine::MeshTriangle> out;
  out.reserve(m.faces.size());
  for (const auto& f : m.faces) {
    engine::MeshTriangle t;
    for (size_t c = 0; c < 3; ++c) {
      const auto& p = m.points[static_cast<size_t>(f[c])];
      t.corners[c] = engine::MeshPoint{p[0], p[1], p[2], f[c]};
    }
    out.push_back(t);
  }
  return out;
}

inline std::vector<double> toCoordinates(const IndexedMesh& m) {
  std::vector<double> out;
  out.reserve(m.faces.size() * 9);
  for (const auto& f : m.faces) {
    for (const int32_t i : f) {
      const auto& p = m.points[static_cast<size_t>(i)];
      out.insert(out.end(), {p[0], p[1], p[2]});
    }
  }
  return out;
}

/// Applies moved vertices (and the coincident indices they carry) to the points.
template <class Table>
inline void applyMoves(IndexedMesh& m, const std::vector<engine::MeshPoint>& moved, const Table& table) {
  for (const auto& p : moved) {
    m.points[static_cast<size_t>(p.id)] = {p.x, p.y, p.z};
    for (const int32_t other : table.coincident(p.id)) m.points[static_cast<size_t>(other)] = {p.x, p.y, p.z};
  }
}

/// One face set as VRML 2.0 node text: Shape { geometry IndexedFaceSet {...} }.
inline std::string shapeText(const IndexedMesh& m) {
  std::string s = "Shape {\n appearance Appearance { material Material { diffuseColor 0.7 0.6 0.5 } }\n"
                  " geometry IndexedFaceSet {\n  coord Coordinate {\n   point [\n";
  char buf[128];
  for (const auto& p : m.points) {
    const int n = std::snprintf(buf, sizeof buf, "    %.9g %.9g %.9g,\n", p[0], p[1], p[2]);
    s.append(buf, static_cast<size_t>(n));
  }
  s += "   ]\n  }\n  coordIndex [\n";
  for (const auto& f : m.faces) {
    const int n = std::snprintf(buf, sizeof buf, "   %d %d %d -1,\n", f[0], f[1], f[2]);
    s.append(buf, static_cast<size_t>(n));
  }
  s += "  ]\n }\n}\n";
  return s;
}

/// A whole world holding the given face sets in order.
inline std::string worldText(const std::vector<IndexedMesh>& meshes) {
  std::string s = "#VRML V2.0 utf8\n";
  for (const auto& m : meshes) s += shapeText(m);
  return s;
}

}  // namespace lattica::fixtures

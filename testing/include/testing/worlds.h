#pragma once
// Generated VRML worlds that several benchmarks load, so they all measure
// the same text.

#include <string>

namespace wmtest {

/// A VRML 2.0 world of one IndexedFaceSet in a Transform: a `grid` × `grid`
/// terrain of points (spacing 0.001, heights up to 0.05) and
/// 2 (grid − 1)² triangles, one point and one pair of triangles a line.
/// grid 1000 gives the 1,000,000-point world of about 50 MB.
std::string terrainWorld(int grid);

}  // namespace wmtest

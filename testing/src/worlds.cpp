/*
 * Builds the mesh text in one string, points row by row and then two triangles per cell; the face
 * indices rely on that point order.
 */
#include "testing/worlds.h"

#include <cstdio>

namespace wmtest {

std::string terrainWorld(int grid) {
  std::string s;
  s.reserve(size_t(grid) * size_t(grid) * 80u + 1024u);
  s += "#VRML V2.0 utf8\n# generated terrain mesh\nTransform {\n children [\n  Shape {\n"
       "   appearance Appearance { material Material { diffuseColor 0.6 0.5 0.4 } }\n"
       "   geometry IndexedFaceSet {\n    coord Coordinate {\n     point [\n";
  char buf[96];
  for (int j = 0; j < grid; ++j)
    for (int i = 0; i < grid; ++i) {
      // Integer arithmetic makes the heights repeatable: i = 1, j = 0 gives 919 and so 0.04595.
      double z = 0.05 * ((i * 7919 + j * 104729) % 1000) / 1000.0;
      int n = std::snprintf(buf, sizeof buf, "%.4f %.4f %.5f,\n", i * 0.001, j * 0.001, z);
      s.append(buf, size_t(n));
    }
  s += "     ]\n    }\n    coordIndex [\n";
  for (int j = 0; j + 1 < grid; ++j)
    for (int i = 0; i + 1 < grid; ++i) {
      // With grid 3, i = 1 and j = 0 the corners are 1, 2, 4, 5, giving triangles 1 2 5 and 1 5 4.
      int a = j * grid + i, b = a + 1, c = a + grid, d = c + 1;
      int n = std::snprintf(buf, sizeof buf, "%d %d %d -1 %d %d %d -1\n", a, b, d, a, d, c);
      s.append(buf, size_t(n));
    }
  s += "    ]\n   }\n  }\n ]\n}\n";
  return s;
}

}  // namespace wmtest

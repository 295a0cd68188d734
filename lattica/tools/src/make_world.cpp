// Writes generated sample worlds for demonstrations and manual checks:
//   lattica_make_world KIND OUT.wrl
// KIND: ellipsoid (bumpy, one face set), terrain (one face set), pair (terrain
// and ellipsoid as two face sets), seam (ellipsoid with repeated seam points),
// small (a 100-point terrain, too small to watermark).
#include <cstdio>
#include <fstream>
#include <string>

#include "lattica/testing/mesh_fixtures.h"

int main(int argc, char** argv) {
  namespace fixtures = lattica::fixtures;
  if (argc != 3) {
    std::fprintf(stderr, "usage: lattica_make_world ellipsoid|terrain|pair|seam|small OUT.wrl\n");
    return 2;
  }
  const std::string kind = argv[1];
  std::string text;
  if (kind == "ellipsoid") {
    text = fixtures::worldText({fixtures::sampleEllipsoid()});
  } else if (kind == "terrain") {
    text = fixtures::worldText({fixtures::bumpyTerrain(60, 50)});
  } else if (kind == "pair") {
    text = fixtures::worldText({fixtures::bumpyTerrain(60, 50), fixtures::sampleEllipsoid()});
  } else if (kind == "seam") {
    text = fixtures::worldText({fixtures::sampleEllipsoid(true)});
  } else if (kind == "small") {
    text = fixtures::worldText({fixtures::bumpyTerrain(10, 10)});
  } else {
    std::fprintf(stderr, "lattica_make_world: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  return out ? 0 : 1;
}

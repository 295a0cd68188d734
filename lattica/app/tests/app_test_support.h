#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lattica/testing/mesh_fixtures.h"
#include "testing/files.h"

namespace lattica::apptest {

namespace fs = std::filesystem;

// Scratch folders, whole-file reads and writes come from the shared test
// helpers; paths inside a scratch folder are spelled dir / "name".
using TempDir = wmtest::ScratchDir;
using wmtest::readFile;
using wmtest::writeFile;
inline fs::path operator/(const TempDir& dir, const std::string& name) { return fs::path(dir.path()) / name; }

inline fixtures::IndexedMesh ellipsoid(bool seam = false) { return fixtures::sampleEllipsoid(seam); }

inline std::string ellipsoidWorld() { return fixtures::worldText({ellipsoid()}); }
inline std::string pairWorld() { return fixtures::worldText({fixtures::bumpyTerrain(60, 50), ellipsoid()}); }
inline std::string smallWorld() { return fixtures::worldText({fixtures::bumpyTerrain(10, 10)}); }
inline const char* brokenWorld() {
  return "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n coord Coordinate { point [ 0 0 0, 1 1 } } }\n";
}

}  // namespace lattica::apptest

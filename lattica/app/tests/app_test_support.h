#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lattica/testing/mesh_fixtures.h"

namespace lattica::apptest {

namespace fs = std::filesystem;

class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lattica_app_XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  fs::path path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return fs::path(m_path) / name; }

private:
  std::string m_path;
};

inline void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline fixtures::IndexedMesh ellipsoid(bool seam = false) {
  fixtures::EllipsoidOptions o;
  o.a = 6.0;
  o.b = 2.0;
  o.c = 1.2;
  o.bump = 0.6;
  o.rings = 30;
  o.segments = 45;
  o.seam = seam;
  return fixtures::bumpyEllipsoid(o);
}

inline std::string ellipsoidWorld() { return fixtures::worldText({ellipsoid()}); }
inline std::string pairWorld() { return fixtures::worldText({fixtures::bumpyTerrain(60, 50), ellipsoid()}); }
inline std::string smallWorld() { return fixtures::worldText({fixtures::bumpyTerrain(10, 10)}); }
inline const char* brokenWorld() {
  return "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n coord Coordinate { point [ 0 0 0, 1 1 } } }\n";
}

}  // namespace lattica::apptest

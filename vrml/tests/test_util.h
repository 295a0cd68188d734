#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "vrml/vrml.h"

namespace vrmltest {

inline std::string dataPath(const std::string& name) {
  const char* root = std::getenv("WM_SOURCE_DIR");
  std::filesystem::path base = root ? std::filesystem::path(root) / "vrml/tests/data"
                                    : std::filesystem::path(__FILE__).parent_path() / "data";
  return (base / name).string();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// A scratch folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("vrml_test_" + std::to_string(getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  static int& counter() {
    static int c = 0;
    return c;
  }
};

inline int parse(vrml::Scene& s, const std::string& text) { return vrml::loadFromMemory(s, text); }

inline size_t countTopLevel(const vrml::Scene& s) {
  size_t n = 0;
  for (const vrml::Node* c = s.firstNode(); c; c = c->nextSibling()) ++n;
  return n;
}

}  // namespace vrmltest

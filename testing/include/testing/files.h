#pragma once
// Scratch folders and whole-file helpers for tests, benchmarks and fuzz
// targets.

#include <string>

namespace wmtest {

/// A private folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "wmtest");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// Empty when the folder could not be made.
  const std::string& path() const { return m_path; }
  /// `path()/name`.
  std::string file(const std::string& name) const;

 private:
  std::string m_path;
};

/// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
/// Replaces the file with @p data; false when it cannot be written.
bool writeFile(const std::string& path, const std::string& data);

}  // namespace wmtest

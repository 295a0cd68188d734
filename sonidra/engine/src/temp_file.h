#pragma once
// A scratch file for a decoded or re-encoded MPEG stream: a unique name in
// the current (program) directory, created empty and removed on every path,
// so two runs never clobber each other or a user's own files.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace sonidra::detail {

class TempFile {
 public:
  explicit TempFile(const char* role) {
    std::string pattern = std::string("sonidra-") + role + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
      ::close(fd);
      m_path = name.data();
    }
  }
  ~TempFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  /// True when the file was made and its name fits a path field of
  /// @p capacity bytes (terminator included).
  bool fits(size_t capacity) const { return !m_path.empty() && m_path.size() < capacity; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace sonidra::detail

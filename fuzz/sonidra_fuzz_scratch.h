#pragma once
// Shared by the audio fuzz targets: one scratch folder per process for the
// files the engine must read from disk, and a guard that undoes the engine's
// change of working directory so the corpus replay's relative paths keep
// working.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sonidra_fuzz {

class Scratch {
public:
  Scratch() {
    char pattern[] = "/tmp/sdrfuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    m_dir = made ? made : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
  }
  const std::string& dir() const { return m_dir; }

private:
  std::string m_dir;
};

inline std::string scratchDir() {
  static Scratch scratch;
  return scratch.dir().empty() ? "/tmp" : scratch.dir();
}

struct ReturnHere {
  int fd = open(".", O_RDONLY);
  ~ReturnHere() {
    if (fd >= 0) {
      if (fchdir(fd) != 0) std::abort();
      close(fd);
    }
  }
};

}  // namespace sonidra_fuzz

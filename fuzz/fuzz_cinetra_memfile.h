#pragma once
// The video readers take paths; an anonymous in-memory file gives them one
// without touching the disk (the FFmpeg file protocol opens /proc/self/fd/N
// like any other path).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class CinetraFuzzFile {
 public:
  CinetraFuzzFile(const uint8_t* data, size_t size) {
    m_fd = memfd_create("fuzz_cinetra", 0);
    if (m_fd < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(m_fd, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  ~CinetraFuzzFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CinetraFuzzFile(const CinetraFuzzFile&) = delete;
  CinetraFuzzFile& operator=(const CinetraFuzzFile&) = delete;
  bool ok() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
};

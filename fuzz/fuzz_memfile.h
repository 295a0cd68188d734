#pragma once
// The MPEG audio and video readers take paths; an anonymous in-memory file
// gives them one without touching the disk (/proc/self/fd/N opens like any
// other path, FFmpeg's file protocol included).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class FuzzMemFile {
 public:
  FuzzMemFile(const uint8_t* data, size_t size) {
    m_fd = memfd_create("fuzz_input", 0);
    if (m_fd < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(m_fd, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  ~FuzzMemFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FuzzMemFile(const FuzzMemFile&) = delete;
  FuzzMemFile& operator=(const FuzzMemFile&) = delete;
  bool ok() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
};

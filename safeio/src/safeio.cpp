/*
 * Identifies files by device and inode rather than by name, and replaces a target only through a
 * finished temporary file beside it. ScratchFile owns its stream and its temporary name until
 * commit renames it or discard removes it; m_done marks that either has happened.
 */
#include "safeio/safeio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace safeio {

namespace {

// Resolves links in the part of the path that exists and tidies the rest as text, so
// "sub/../new.wav" equals "new.wav" before the file is created.
std::string normalised(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::absolute(path, ec).lexically_normal();
  return p.lexically_normal().string();
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  const bool haveA = ::stat(a.c_str(), &sa) == 0;
  const bool haveB = ::stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return normalised(a) == normalised(b);
}

std::string fileIdentity(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::string();
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool exists(const std::string& path) {
  // lstat looks at the link itself, where stat would fail on a dangling one.
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

ScratchFile::ScratchFile(const std::string& target) : m_target(target) {
  fs::path t(target);
  fs::path folder = t.parent_path();
  std::string name = "." + t.filename().string() + ".XXXXXX";
  std::string templ = (folder.empty() ? fs::path(name) : folder / name).string();
  // mkstemp writes the chosen name over the X characters, so it needs a writable, terminated
  // buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return;
  m_path.assign(buf.data());
  // mkstemp creates 0600; a finished output gets the usual mode for new files.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  m_file = ::fdopen(fd, "wb");
  if (!m_file) {
    ::close(fd);
    ::unlink(m_path.c_str());
    m_path.clear();
  }
}

ScratchFile::~ScratchFile() { discard(); }

bool ScratchFile::commit() {
  if (m_done || m_path.empty()) return false;
  bool good = true;
  if (m_file) {
    good = std::fflush(m_file) == 0 && !std::ferror(m_file);
    // The stream is closed even after a failed flush; the earlier error is kept.
    good = (std::fclose(m_file) == 0) && good;
    m_file = nullptr;
  }
  // The scratch file shares the target's folder, because rename cannot cross file systems.
  if (good && std::rename(m_path.c_str(), m_target.c_str()) == 0) {
    m_done = true;
    return true;
  }
  discard();
  return false;
}

void ScratchFile::discard() {
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  // After a commit the name is no longer ours, so nothing is unlinked.
  if (!m_done && !m_path.empty()) ::unlink(m_path.c_str());
  m_done = true;
}

}  // namespace safeio

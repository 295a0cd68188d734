#pragma once
// Guards for the one thing a watermarking tool must never do: write over the
// media it was asked to read.

#include <cstdio>
#include <string>

namespace safeio {

/// True when @p a and @p b name the same file: the same path, the same path
/// through `./`, `..` or a symbolic link, or two hard links of one file.
/// Files that do not exist (yet) are compared by their normalised absolute
/// paths, so an output that is about to be created at an input's place is
/// caught as well.
bool sameFile(const std::string& a, const std::string& b);

/// A key of the file @p path names, equal for two paths exactly when they
/// reach one existing file (through any spelling, symbolic or hard link), so
/// many paths can be matched against many others through a set. Empty when
/// nothing exists there.
std::string fileIdentity(const std::string& path);

/// True when @p path names an existing file system entry (a dangling symbolic
/// link counts: writing through it would create a file somewhere else).
bool exists(const std::string& path);

/// A uniquely named file in the folder of a final output. Write to `path()`
/// (or the open `file()`), then `commit()` renames it over the target in one
/// step; if `commit()` is never reached the scratch file is removed, so an
/// interrupted write leaves neither a half-written target nor litter.
class ScratchFile {
 public:
  /// Creates `<folder of target>/.<name of target>.XXXXXX` with mkstemp.
  /// `ok()` is false when the folder cannot take a new file.
  explicit ScratchFile(const std::string& target);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool ok() const { return m_file != nullptr; }
  const std::string& path() const { return m_path; }
  /// The scratch file opened for binary writing ("wb").
  std::FILE* file() const { return m_file; }
  /// Flushes and closes the stream (if still open) and renames the scratch
  /// file onto the target. Returns false (and removes the scratch file) when
  /// the data could not be written completely or the rename failed.
  bool commit();
  /// Closes and removes the scratch file without touching the target.
  void discard();

 private:
  std::string m_target;
  std::string m_path;
  std::FILE* m_file = nullptr;
  bool m_done = false;
};

}  // namespace safeio

#pragma once
// Helpers shared by the format readers and writers: a bounds-checked input
// file, plane and rectangle checks, and the diagnostic hook.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "image_engine/formats.h"

namespace image_engine::formats_detail {

/// Sends one diagnostic line to the installed sink (nothing when none is set).
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// Sequential reader over a file whose size is known up front, so every
/// length and offset taken from the file can be checked before it is used.
class InputFile {
public:
  /// @returns false when the file cannot be opened or is not a regular file.
  bool open(const std::string& path);
  uint64_t size() const { return m_size; }
  uint64_t tell() const { return m_position; }
  uint64_t remaining() const { return m_size - m_position; }
  /// Reads exactly n bytes; false (and nothing consumed) when fewer remain.
  bool read(void* buffer, size_t n);
  bool skip(uint64_t n);
  bool seek(uint64_t position);
  bool readU8(uint8_t& value);
  bool readU16(uint16_t& value);  ///< little-endian
  bool readU32(uint32_t& value);  ///< little-endian

private:
  FilePtr m_file;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
};

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/// True when rows x columns is positive and within the process-wide limit.
bool withinLimit(int64_t rows, int64_t columns);

/// Checks the planes a reader fills: red always, green and blue when colour;
/// each must be exactly rows x columns.
/// @returns kFormatOk, kMissingArgument or kOutsideLimits.
int checkReadPlanes(const PlaneSet& planes, bool colour, int rows, int columns);

/// Checks a writer's planes (red always, green and blue when colour) and its
/// rectangle: non-empty, inside every plane, within the size limit.
int checkWriteArguments(const PlaneSet& planes, bool colour, const WriteRect& rect);

/// The last three characters of the path, lower-cased ("" when shorter).
std::string lastThreeLower(const std::string& path);

}  // namespace image_engine::formats_detail

// Process-wide format settings and the helpers shared by every reader and
// writer.
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "format_internal.h"

namespace image_engine {

namespace {
// Keeps the size limits and the message sink in process-wide atomics, which withinLimit and
// diagnostic read afresh on each call. The input file takes its size once at open and tracks its
// own position, so read, seek and skip can refuse a request past the end before touching the
// stream. The argument checks give readers and writers a status code before pixels are touched.
std::atomic<int> g_rowLimit{4096};
std::atomic<int> g_columnLimit{4096};
std::atomic<FormatDiagnosticSink> g_sink{nullptr};
}  // namespace

// Zero or a negative value is stored as 0, and as withinLimit wants at least one row and column, a
// limit of 0 refuses every size; it does not mean unlimited.
void setImageSizeLimit(int maxRows, int maxColumns) {
  g_rowLimit = maxRows > 0 ? maxRows : 0;
  g_columnLimit = maxColumns > 0 ? maxColumns : 0;
}
int imageRowLimit() { return g_rowLimit; }
int imageColumnLimit() { return g_columnLimit; }

void setFormatDiagnosticSink(FormatDiagnosticSink sink) { g_sink = sink; }

namespace formats_detail {

void diagnostic(const char* format, ...) {
  // One copy serves both the test and the call, so a sink cleared by another thread in between
  // cannot turn the call into one through null.
  FormatDiagnosticSink sink = g_sink;
  if (!sink) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

bool InputFile::open(const std::string& path) {
  m_file.reset(std::fopen(path.c_str(), "rb"));
  if (!m_file) return false;
  // The size is taken from the open handle, not the path, so it belongs to the very file being
  // read. Directories and pipes are refused because they have no fixed length for remaining() to
  // rest on.
  struct stat info {};
  if (fstat(fileno(m_file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    m_file.reset();
    return false;
  }
  m_size = static_cast<uint64_t>(info.st_size);
  m_position = 0;
  return true;
}

bool InputFile::read(void* buffer, size_t n) {
  if (n > remaining()) return false;
  // An empty read succeeds even at the end of the file; the GIF sub-block reader relies on this
  // when it meets a zero length.
  if (n == 0) return true;
  if (std::fread(buffer, 1, n, m_file.get()) != n) {
    // The file shrank under us: treat what is left as missing.
    m_size = m_position;
    return false;
  }
  m_position += n;
  return true;
}

bool InputFile::seek(uint64_t position) {
  // The end itself is a valid position; the next non-empty read from there fails.
  if (position > m_size) return false;
  if (::fseeko(m_file.get(), static_cast<off_t>(position), SEEK_SET) != 0) return false;
  m_position = position;
  return true;
}

bool InputFile::skip(uint64_t n) {
  // Comparing with what remains, not adding first, keeps a huge n from wrapping the sum.
  if (n > remaining()) return false;
  return seek(m_position + n);
}

bool InputFile::readU8(uint8_t& value) { return read(&value, 1); }

bool InputFile::readU16(uint16_t& value) {
  uint8_t b[2];
  if (!read(b, 2)) return false;
  value = le16(b);
  return true;
}

bool InputFile::readU32(uint32_t& value) {
  uint8_t b[4];
  if (!read(b, 4)) return false;
  value = le32(b);
  return true;
}

bool withinLimit(int64_t rows, int64_t columns) {
  return rows > 0 && columns > 0 && rows <= imageRowLimit() && columns <= imageColumnLimit();
}

namespace {
bool planeFits(const ByteMatrix* plane, int rows, int columns) {
  return plane->rows() == rows && plane->columns() == columns;
}
}  // namespace

int checkReadPlanes(const PlaneSet& planes, bool colour, int rows, int columns) {
  if (!planes.red || (colour && (!planes.green || !planes.blue))) return kMissingArgument;
  if (!planeFits(planes.red, rows, columns)) return kOutsideLimits;
  if (colour && (!planeFits(planes.green, rows, columns) || !planeFits(planes.blue, rows, columns)))
    return kOutsideLimits;
  return kFormatOk;
}

int checkWriteArguments(const PlaneSet& planes, bool colour, const WriteRect& rect) {
  if (!planes.red || (colour && (!planes.green || !planes.blue))) return kMissingArgument;
  if (rect.firstRow < 0 || rect.firstColumn < 0 || rect.endRow <= rect.firstRow ||
      rect.endColumn <= rect.firstColumn)
    return kOutsideLimits;
  // The limit applies to the rectangle, so a larger plane can still be written in parts.
  if (!withinLimit(static_cast<int64_t>(rect.endRow) - rect.firstRow,
                   static_cast<int64_t>(rect.endColumn) - rect.firstColumn))
    return kOutsideLimits;
  const ByteMatrix* used[3] = {planes.red, colour ? planes.green : nullptr,
                               colour ? planes.blue : nullptr};
  for (const ByteMatrix* plane : used) {
    if (plane && (rect.endRow > plane->rows() || rect.endColumn > plane->columns()))
      return kOutsideLimits;
  }
  return kFormatOk;
}

std::string lastThreeLower(const std::string& path) {
  // No dot is looked for: "photo.JPG" gives "jpg", but "photo.jpeg" gives "peg", which matches no
  // known format.
  if (path.size() < 3) return {};
  std::string tail = path.substr(path.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

}  // namespace formats_detail
}  // namespace image_engine

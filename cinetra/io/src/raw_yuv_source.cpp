/*
 * Reads video kept as one headerless file per plane and frame, named by base, frame number and
 * plane letter. Such files say nothing about their size, so it all comes from m_format, which
 * checkFormat() tests before readInfo() and open() use it. open() compares it with the run's
 * picture size and the first luminance file; read() then loads planes into the volume and fills up
 * chroma edges of odd-sized pictures. The naming and chroma size helpers define the file layout.
 */
#include "cinetra/io/raw_yuv_source.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cinetra/engine/status.h"

namespace cinetra {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads a rows x cols plane from @p name into @p dst (row stride @p stride).
int32_t readPlane(const std::string& name, uint8_t* dst, int32_t rows, int32_t cols, int32_t stride) {
  if (!dst) return kStatusNullBuffer;
  File f(std::fopen(name.c_str(), "rb"));
  if (!f) return kRawFileError;
  // The file is packed without gaps while rows in the volume lie stride bytes apart, so each row
  // is read to its own place.
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + static_cast<size_t>(r) * stride;
    // A file shorter than a frame is refused, not padded.
    if (std::fread(row, 1, static_cast<size_t>(cols), f.get()) != static_cast<size_t>(cols)) return kRawFileError;
  }
  return kStatusOk;
}

// Odd sizes: the files hold rows/2 x cols/2 (or cols/2) samples, while the
// coded sources deliver, and the sinks read, one chroma sample for every
// started pair of rows and columns. The missing last row and column repeat
// their neighbours, as encoders pad a picture's edge.
void padChroma(uint8_t* plane, int32_t rows, int32_t cols, int32_t stride, int32_t fullRows, int32_t fullCols) {
  // With no sample to repeat, the plane is left as it is.
  if (rows < 1 || cols < 1) return;
  // Columns come first, so that the rows copied below already carry their padded right edge. For a
  // picture 5 wide the file has 2 samples a row and column 2 repeats column 1.
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = plane + static_cast<size_t>(r) * stride;
    for (int32_t c = cols; c < fullCols; ++c) row[c] = row[cols - 1];
  }
  for (int32_t r = rows; r < fullRows; ++r)
    std::memcpy(plane + static_cast<size_t>(r) * stride, plane + static_cast<size_t>(rows - 1) * stride,
                static_cast<size_t>(fullCols));
}

}  // namespace

// Gives the chroma plane size as stored in the files: mode 0 has none, 1 halves both directions, 2
// halves the columns only and 3 keeps full size. Halves round down, so 145 rows in mode 1 give 72.
// For another mode it returns false and leaves the outputs untouched.
bool chromaSize(int32_t uvMode, int32_t rows, int32_t cols, int32_t& chromaRows, int32_t& chromaCols) {
  switch (uvMode) {
    case 0: chromaRows = chromaCols = 0; return true;
    case 1: chromaRows = rows / 2; chromaCols = cols / 2; return true;
    case 2: chromaRows = rows; chromaCols = cols / 2; return true;
    case 3: chromaRows = rows; chromaCols = cols; return true;
    default: return false;
  }
}

// The number is not padded with zeros: base "clip", frame 7 and "Y" give "clip7.Y".
std::string rawFrameName(const std::string& base, int32_t n, const char* ext) {
  return base + std::to_string(n) + "." + ext;
}

// Cuts the name at the first dot or digit from 1 to 9. A zero does not end it, so "clip012.Y"
// gives "clip0", and frame 12 of that base is the same file again.
std::string proposeBaseName(const std::string& fileName) {
  if (fileName.size() > 252) return std::string();
  size_t i = 0;
  while (i < fileName.size() && fileName[i] != '.' && !(fileName[i] >= '1' && fileName[i] <= '9')) ++i;
  return fileName.substr(0, i);
}

// Counts up from first until a luminance file is missing or limit files were found. With files 1
// to 3 and first 1 it stops at 4 and returns 3; if the first file is missing it returns first - 1.
// The INT32_MAX test keeps n from overflowing.
int32_t probeLastFrame(const std::string& base, int32_t first, int32_t limit) {
  int32_t n = first;
  for (int32_t i = 0; i < limit && n < INT32_MAX; ++i, ++n) {
    File f(std::fopen(rawFrameName(base, n, "Y").c_str(), "rb"));
    if (!f) break;
  }
  return n - 1;
}

int32_t RawYuvSource::checkFormat() const {
  int32_t cr = 0, cc = 0;
  if (!chromaSize(m_format.uvMode, m_format.height, m_format.width, cr, cc)) return kCodeBadChromaFormat;
  if (m_format.width > kRawMaxDimension || m_format.height > kRawMaxDimension) return kRawTooLarge;
  if (m_format.width < 1 || m_format.height < 1) return kRawTooLarge;
  return kStatusOk;
}

// Answers from the stated format alone and opens no file. Both ends count: first 5 and last 10 are
// 6 frames.
int32_t RawYuvSource::readInfo(const std::string& /*path*/, FileInfo& info) {
  const int32_t status = checkFormat();
  if (status != kStatusOk) return status;
  info = FileInfo{};
  info.firstFrame = m_format.first;
  info.lastFrame = m_format.last;
  info.frames = m_format.last - m_format.first + 1;
  info.width = m_format.width;
  info.height = m_format.height;
  info.gopLength = 12;
  info.uvMode = m_format.uvMode;
  return kStatusOk;
}

// A path that is not empty replaces the base name. The state must already hold the picture size
// and start frame, and it is changed only after all checks have passed.
int32_t RawYuvSource::open(const std::string& path, RunState& state) {
  if (!path.empty()) m_format.base = path;
  const int32_t status = checkFormat();
  if (status != kStatusOk) return status;
  if (state.cols != m_format.width || state.rows != m_format.height) return kRawBadOffset;
  // The first frame must be there in full before any buffer is sized from
  // the stated picture size, so a wrong size cannot claim gigabytes for a
  // few small files.
  std::error_code ec;
  // The overload with an error code reports a missing file through ec and does not throw.
  const auto bytes = std::filesystem::file_size(rawFrameName(m_format.base, state.start, "Y"), ec);
  if (ec || bytes < static_cast<uintmax_t>(m_format.width) * static_cast<uintmax_t>(m_format.height))
    return kRawFileError;
  state.chunkLength = 12;
  state.chromaFormat = m_format.uvMode;
  return kStatusOk;
}

// Loads count frames from firstFrame on into places 0 onwards of the volume. With lumaOnly the
// chroma planes are not touched. On an error the frames read so far remain in the volume.
int32_t RawYuvSource::read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) {
  const int32_t rows = m_format.height, cols = m_format.width;
  if (count < 0 || volume.frames() < count) return kStatusNullBuffer;
  if (volume.rows() != rows || volume.cols() != cols || volume.sampleSize() != 1) return kRawBadOffset;
  int32_t cr = 0, cc = 0;
  if (!chromaSize(m_format.uvMode, rows, cols, cr, cc)) return kCodeBadChromaFormat;
  const bool withChroma = !lumaOnly && m_format.uvMode != 0;
  for (int32_t j = 0; j < count; ++j) {
    // Added in 64 bits, as a start near INT32_MAX plus j would overflow 32.
    const int64_t n64 = static_cast<int64_t>(firstFrame) + j;
    if (n64 < 0 || n64 > INT32_MAX) return kRawFileError;
    const int32_t n = static_cast<int32_t>(n64);
    int32_t status = readPlane(rawFrameName(m_format.base, n, "Y"), volume.frame(FrameVolume::kY, j), rows, cols, cols);
    if (status != kStatusOk) return status;
    if (!withChroma) continue;
    status = readPlane(rawFrameName(m_format.base, n, "U"), volume.frame(FrameVolume::kU, j), cr, cc, cols);
    if (status != kStatusOk) return status;
    status = readPlane(rawFrameName(m_format.base, n, "V"), volume.frame(FrameVolume::kV, j), cr, cc, cols);
    if (status != kStatusOk) return status;
    // Sizes rounded up, to compare with the rounded down ones in the files: 145 rows in mode 1 are
    // 72 in the file and 73 in the volume. Mode 2 halves only columns and mode 3 nothing, so there
    // the undivided sizes stay.
    const int32_t fullRows = m_format.uvMode == 1 ? (rows + 1) / 2 : cr;
    const int32_t fullCols = m_format.uvMode == 3 ? cc : (cols + 1) / 2;
    if (fullRows != cr || fullCols != cc) {
      padChroma(volume.frame(FrameVolume::kU, j), cr, cc, cols, fullRows, fullCols);
      padChroma(volume.frame(FrameVolume::kV, j), cr, cc, cols, fullRows, fullCols);
    }
  }
  return kStatusOk;
}

}  // namespace cinetra

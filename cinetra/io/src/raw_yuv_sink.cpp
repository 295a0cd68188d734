/*
 * Writes a frame volume as headerless planes, one file per plane and frame. open() only notes the
 * base name and asks for chunks of 12 frames; each write() then numbers its files from state.start
 * and stores Y, followed by U and V unless the format is luminance only. An error stops the chunk,
 * and files written before it stay on disk.
 */
#include "cinetra/io/raw_yuv_sink.h"

#include <cstdio>
#include <memory>

#include "cinetra/engine/status.h"
#include "cinetra/io/raw_yuv_source.h"

namespace cinetra {
namespace {


struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

int32_t writePlane(const std::string& name, const uint8_t* src, int32_t rows, int32_t cols, int32_t stride) {
  if (!src) return kCodeNullBuffer;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(name.c_str(), "wb"));
  if (!f) return kRawFileError;
  // Rows are written one at a time because chroma rows are shorter than the stride, and the gap
  // must not reach the file.
  for (int32_t r = 0; r < rows; ++r) {
    if (std::fwrite(src + static_cast<size_t>(r) * stride, 1, static_cast<size_t>(cols), f.get()) !=
        static_cast<size_t>(cols))
      return kRawFileError;
  }
  // Buffered data may only hit a full disk when the file is closed, so the result of fclose
  // counts. release() gives up ownership first, otherwise the file would be closed twice.
  if (std::fclose(f.release()) != 0) return kRawFileError;
  return kStatusOk;
}

}  // namespace

int32_t RawYuvSink::open(const std::string& base, RunState& state) {
  m_base = base;
  state.chunkLength = 12;
  return kStatusOk;
}

int32_t RawYuvSink::write(const FrameVolume& volume, const RunState& state) {
  const int32_t rows = state.rows, cols = state.cols;
  if (rows > kRawMaxDimension || cols > kRawMaxDimension) return kRawTooLarge;
  if (rows < 1 || cols < 1) return kRawBadOffset;
  int32_t cr = 0, cc = 0;
  if (!chromaSize(state.chromaFormat, rows, cols, cr, cc)) return kCodeBadChromaFormat;
  if (volume.rows() != rows || volume.cols() != cols || volume.frames() < state.chunkLength) return kCodeNullBuffer;
  for (int32_t j = 0; j < state.chunkLength; ++j) {
    const int32_t n = state.start + j;
    int32_t status = writePlane(rawFrameName(m_base, n, "Y"), volume.frame(FrameVolume::kY, j), rows, cols, cols);
    if (status != kStatusOk) return status;
    if (state.chromaFormat == 0) continue;
    // Chroma planes lie in the volume with the luminance stride, hence cols as the last argument
    // while only cc samples a row are stored.
    status = writePlane(rawFrameName(m_base, n, "U"), volume.frame(FrameVolume::kU, j), cr, cc, cols);
    if (status != kStatusOk) return status;
    status = writePlane(rawFrameName(m_base, n, "V"), volume.frame(FrameVolume::kV, j), cr, cc, cols);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

}  // namespace cinetra

/*
 * Reads frames from a file and converts them to RGB or to picture files on disk. readFrames() is
 * the common path: it checks the range, opens the source and passes one frame at a time to a
 * callback, which can end the run by returning false. The frames of a run share one volume, so a
 * callback has to use or copy the samples before it returns. decodeToFiles() first reads the file
 * information to settle the last frame, then writes its files from such a callback.
 */
#include "cinetra/gui/frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"
#include "cinetra/run/run_state.h"

namespace cinetra::gui {
namespace {

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Sample of a chroma plane at the picture position (r, c) for the layout.
uint8_t chromaAt(const uint8_t* plane, int32_t cols, int32_t chromaFormat, int32_t r, int32_t c) {
  // Rows are spaced by the full picture width in every layout, even where the chroma has half as
  // many columns. With layout 1 and cols 352, position (5, 7) reads index 2 * 352 + 3 = 707.
  switch (chromaFormat) {
    case 1: return plane[static_cast<size_t>(r / 2) * cols + c / 2];
    case 2: return plane[static_cast<size_t>(r) * cols + c / 2];
    default: return plane[static_cast<size_t>(r) * cols + c];
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writeAll(const std::string& path, const std::string& head, const uint8_t* data, size_t size) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (!head.empty() && std::fwrite(head.data(), 1, head.size(), f.get()) != head.size()) return false;
  if (size > 0 && std::fwrite(data, 1, size, f.get()) != size) return false;
  // Buffered bytes may be written only on closing, so the fclose result counts as part of the
  // write. release() keeps the deleter from closing the file a second time.
  return std::fclose(f.release()) == 0;
}

}  // namespace

std::vector<uint8_t> frameRgb(const Frame& frame) {
  const int32_t rows = frame.rows, cols = frame.cols;
  std::vector<uint8_t> rgb(static_cast<size_t>(rows) * cols * 3);
  const uint8_t* y = frame.volume->frame(FrameVolume::kY, 0);
  const uint8_t* u = frame.chromaFormat != 0 ? frame.volume->frame(FrameVolume::kU, 0) : nullptr;
  const uint8_t* v = frame.chromaFormat != 0 ? frame.volume->frame(FrameVolume::kV, 0) : nullptr;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const double yy = y[static_cast<size_t>(r) * cols + c];
      uint8_t* out = &rgb[(static_cast<size_t>(r) * cols + c) * 3];
      if (!u || !v) {
        out[0] = out[1] = out[2] = static_cast<uint8_t>(yy);
        continue;
      }
      const double cb = chromaAt(u, cols, frame.chromaFormat, r, c) - 128.0;
      const double cr = chromaAt(v, cols, frame.chromaFormat, r, c) - 128.0;
      // For y 100, cb 0 and cr 100, red 240.2 becomes 240, green 28.586 becomes 29 and blue stays
      // 100. Sums outside 0 to 255 are clamped.
      out[0] = clamp8(yy + 1.402 * cr);
      out[1] = clamp8(yy - 0.34414 * cb - 0.71414 * cr);
      out[2] = clamp8(yy + 1.772 * cb);
    }
  }
  return rgb;
}

MpegDecoding mpegDecoding(const DecoderSettings& decoder) {
  MpegDecoding m;
  m.floatIdct = decoder.doublePrecisionIdct;
  m.verificationLevel = decoder.verificationLevel;
  return m;
}

int32_t readFrames(int32_t type, const std::string& path, const RawFormat& raw, int32_t from, int32_t to,
                   const std::function<bool(const Frame&)>& onFrame, const MpegDecoding& mpeg) {
  const SourceEntry* entry = findSource(type);
  if (!entry) return kCodeInputType;
  SourceConfig config;
  config.raw = raw;
  config.mpeg = mpeg;
  if (type == kTypeYuv) config.raw.base = path;
  std::unique_ptr<FrameSource> source = entry->create(config);
  FileInfo info;
  int32_t status = source->readInfo(path, info);
  if (status != 0) return status;
  // Both ends are inclusive and have to lie within the file: with frames 0 to 99, a range of 90 to
  // 100 is refused rather than shortened.
  if (from < info.firstFrame || to > info.lastFrame || from > to) return kCodeBadRange;
  RunState state;
  state.start = from;
  state.from = from;
  state.to = to;
  state.rows = info.height;
  state.cols = info.width;
  status = source->open(path, state);
  if (status != 0) return status;
  FrameVolume volume;
  status = volume.allocate(1, 2, 1, info.height, info.width);
  if (status != 0) {
    source->close();
    return kCodeNoMemory;
  }
  Frame frame;
  frame.rows = info.height;
  frame.cols = info.width;
  frame.chromaFormat = state.chromaFormat;
  frame.volume = &volume;
  for (int32_t n = from; n <= to; ++n) {
    status = source->read(volume, n, 1, false);
    // A failed read leaves the loop instead of returning, so that close() still runs. A stop by
    // the callback leaves status at 0.
    if (status != 0) break;
    frame.number = n;
    if (!onFrame(frame)) break;
  }
  source->close();
  return status;
}

DecodeToFilesResult decodeToFiles(const DecoderSettings& d) {
  DecodeToFilesResult result;
  FileInfo info;
  {
    SourceConfig config;
    config.mpeg = mpegDecoding(d);
    std::unique_ptr<FrameSource> probe = findSource(kTypeMpeg)->create(config);
    result.status = probe->readInfo(d.bitstream, info);
    if (result.status != 0) return result;
  }
  // A negative last frame means the end of the file, and a larger one is cut to it: for a file
  // ending at 99, both -1 and 150 give 99. The first frame is not adjusted, so readFrames()
  // refuses it when it is out of range.
  const int32_t last = d.lastFrame < 0 ? info.lastFrame : std::min(d.lastFrame, info.lastFrame);
  std::string base = d.outputFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  base += d.baseName;
  auto name = [&](int32_t n, const char* ext) {
    std::string s = base + std::to_string(n) + "." + ext;
    // Listed before the write is tried, so the result also names a file that could not be written.
    result.files.push_back(s);
    return s;
  };
  bool writeFailed = false;
  const int32_t status = readFrames(kTypeMpeg, d.bitstream, RawFormat{}, d.firstFrame, last, [&](const Frame& f) {
    const size_t pixels = static_cast<size_t>(f.rows) * f.cols;
    bool ok = true;
    switch (d.output) {
      case DecodeOutput::kYuvFiles: {
        ok = writeAll(name(f.number, "Y"), {}, f.volume->frame(FrameVolume::kY, 0), pixels);
        int32_t cr = 0, cc = 0;
        if (ok && f.chromaFormat != 0 && chromaSize(f.chromaFormat, f.rows, f.cols, cr, cc)) {
          for (int plane : {FrameVolume::kU, FrameVolume::kV}) {
            // Packs the rows without the gap between them: with cols 352 and cc 176, row 1 is read
            // from offset 352 and stored at 176.
            std::vector<uint8_t> samples(static_cast<size_t>(cr) * cc);
            const uint8_t* src = f.volume->frame(plane, 0);
            for (int32_t r = 0; r < cr; ++r)
              std::copy_n(src + static_cast<size_t>(r) * f.cols, cc, samples.begin() + static_cast<ptrdiff_t>(r) * cc);
            ok = ok && writeAll(name(f.number, plane == FrameVolume::kU ? "U" : "V"), {}, samples.data(), samples.size());
          }
        }
        break;
      }
      case DecodeOutput::kSif: {
        // CCIR 601 4:2:2 interleaved as Cb Y Cr Y, rows top to bottom.
        std::vector<uint8_t> sif(pixels * 2);
        const uint8_t* y = f.volume->frame(FrameVolume::kY, 0);
        const uint8_t* u = f.volume->frame(FrameVolume::kU, 0);
        const uint8_t* v = f.volume->frame(FrameVolume::kV, 0);
        size_t k = 0;
        for (int32_t r = 0; r < f.rows; ++r) {
          // Two pixels share the chroma taken at the left one, giving four bytes per pair. An
          // unpaired last column is left out, so 5 columns give 8 bytes per row, and k is the
          // length written, not the buffer size.
          for (int32_t c = 0; c + 1 < f.cols; c += 2) {
            const bool colour = f.chromaFormat != 0;
            sif[k++] = colour ? chromaAt(u, f.cols, f.chromaFormat, r, c) : 128;
            sif[k++] = y[static_cast<size_t>(r) * f.cols + c];
            sif[k++] = colour ? chromaAt(v, f.cols, f.chromaFormat, r, c) : 128;
            sif[k++] = y[static_cast<size_t>(r) * f.cols + c + 1];
          }
        }
        ok = writeAll(name(f.number, "SIF"), {}, sif.data(), k);
        break;
      }
      case DecodeOutput::kTga: {
        const std::vector<uint8_t> rgb = frameRgb(f);
        std::string head(18, '\0');
        head[2] = 2;  // uncompressed true colour
        // Width and height are stored low byte first: 352 becomes 0x60, 0x01. The descriptor in
        // byte 17 stays zero, which in TGA puts the origin at the bottom left, so the rows are
        // written from the last one up.
        head[12] = static_cast<char>(f.cols & 0xff);
        head[13] = static_cast<char>(f.cols >> 8);
        head[14] = static_cast<char>(f.rows & 0xff);
        head[15] = static_cast<char>(f.rows >> 8);
        head[16] = 24;
        std::vector<uint8_t> bgr(pixels * 3);
        size_t k = 0;
        for (int32_t r = f.rows - 1; r >= 0; --r)
          for (int32_t c = 0; c < f.cols; ++c) {
            const uint8_t* p = &rgb[(static_cast<size_t>(r) * f.cols + c) * 3];
            bgr[k++] = p[2];
            bgr[k++] = p[1];
            bgr[k++] = p[0];
          }
        ok = writeAll(name(f.number, "tga"), head, bgr.data(), bgr.size());
        break;
      }
      case DecodeOutput::kPpm: {
        const std::vector<uint8_t> rgb = frameRgb(f);
        char head[64];
        std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", f.cols, f.rows);
        ok = writeAll(name(f.number, "ppm"), head, rgb.data(), rgb.size());
        break;
      }
    }
    if (!ok) {
      // Stopping through the callback makes readFrames() return 0, so this flag carries the write
      // failure to the final status.
      writeFailed = true;
      return false;
    }
    ++result.frames;
    return true;
  }, mpegDecoding(d));
  result.status = writeFailed ? kRawFileError : status;
  return result;
}

}  // namespace cinetra::gui

// JPEG through libjpeg: a setjmp error manager turns every library error into
// kJpegError, and the library's messages go to the diagnostic hook only.
//
// The functions that run between setjmp and a possible longjmp keep no C++
// objects with destructors: a longjmp must not skip any. Their buffers come
// from libjpeg's own pools, which jpeg_destroy releases.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "format_internal.h"
#include "image_engine/watermark_colour.h"

namespace image_engine {

namespace {

// Progressive files can repeat scans without limit, each one a full pass over
// the coefficients; real encoders stay far below this.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void outputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  formats_detail::diagnostic("libjpeg: %s", text);
}

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void limitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    formats_detail::diagnostic("libjpeg: more than %d scans", kMaxScans);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
  }
}

void installErrorManager(jpeg_common_struct& common, ErrorManager& errors) {
  common.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = errorExit;
  errors.pub.output_message = outputMessage;
}

/// Reads the header; the caller has called setjmp.
int readHeader(jpeg_decompress_struct& cinfo, std::FILE* file) {
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return kJpegError;
  if (!formats_detail::withinLimit(cinfo.image_height, cinfo.image_width)) return kOutsideLimits;
  return kFormatOk;
}

/// Decodes into the planes; the caller has called setjmp. With `luminance`
/// set, a colour picture goes to planes.red as its luminance, one group of
/// scanlines at a time, and the other planes are not used.
int decode(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress, std::FILE* file, const PlaneSet& planes,
           bool colour, bool luminance = false) {
  int status = readHeader(cinfo, file);
  if (status != kFormatOk) return status;
  const int rows = static_cast<int>(cinfo.image_height);
  const int columns = static_cast<int>(cinfo.image_width);
  status = formats_detail::checkReadPlanes(planes, colour, rows, columns);
  if (status != kFormatOk) return status;
  // CMYK and YCCK come out as CMYK: not decoded, the planes stay zero.
  if (cinfo.out_color_space != JCS_RGB && cinfo.out_color_space != JCS_GRAYSCALE) return kFormatOk;
  if (!colour && !luminance) cinfo.out_color_space = JCS_GRAYSCALE;
  // The luminance reads four-byte pixels straight from libjpeg's rows: the
  // same R, G and B as JCS_RGB, laid out for whole-register loads.
  const bool rgbx = luminance && cinfo.out_color_space == JCS_RGB;
  if (rgbx) cinfo.out_color_space = JCS_EXT_RGBX;
  progress.progress_monitor = limitScans;
  cinfo.progress = &progress;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_height) != rows || static_cast<int>(cinfo.output_width) != columns)
    return kJpegError;

  if (cinfo.out_color_space == JCS_GRAYSCALE) {
    // Grey scanlines go straight into the plane.
    while (cinfo.output_scanline < cinfo.output_height) {
      const int r = static_cast<int>(cinfo.output_scanline);
      JSAMPROW row = (*planes.red)[r];
      jpeg_read_scanlines(&cinfo, &row, 1);
      if (colour) {
        std::memcpy((*planes.green)[r], row, static_cast<size_t>(columns));
        std::memcpy((*planes.blue)[r], row, static_cast<size_t>(columns));
      }
    }
  } else {
    const int lines = cinfo.rec_outbuf_height > 0 ? cinfo.rec_outbuf_height : 1;
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                   cinfo.output_width * (rgbx ? 4 : 3), static_cast<JDIMENSION>(lines));
    if (rgbx) {
      // Each group of scanlines becomes luminance while it is still in cache.
      while (cinfo.output_scanline < cinfo.output_height) {
        const int first = static_cast<int>(cinfo.output_scanline);
        const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, buffer, static_cast<JDIMENSION>(lines)));
        for (int i = 0; i < got; ++i) colour::luminanceRowRgbx(buffer[i], (*planes.red)[first + i], columns);
      }
      jpeg_finish_decompress(&cinfo);
      return kFormatOk;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
      const int first = static_cast<int>(cinfo.output_scanline);
      const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, buffer, static_cast<JDIMENSION>(lines)));
      for (int i = 0; i < got; ++i) {
        const JSAMPLE* in = buffer[i];
        uint8_t* red = (*planes.red)[first + i];
        uint8_t* green = (*planes.green)[first + i];
        uint8_t* blue = (*planes.blue)[first + i];
        for (int c = 0; c < columns; ++c, in += 3) {
          red[c] = in[0];
          green[c] = in[1];
          blue[c] = in[2];
        }
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return kFormatOk;
}

/// Compresses the rectangle; the caller has called setjmp.
int encode(jpeg_compress_struct& cinfo, std::FILE* file, const PlaneSet& planes, bool colour, const WriteRect& rect,
           const JpegOptions& options, uint8_t* line) {
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(rect.endColumn - rect.firstColumn);
  cinfo.image_height = static_cast<JDIMENSION>(rect.endRow - rect.firstRow);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  if (colour && !options.chromaSubsampling) {
    for (int i = 0; i < 3; ++i) {
      cinfo.comp_info[i].h_samp_factor = 1;
      cinfo.comp_info[i].v_samp_factor = 1;
    }
  }
  jpeg_set_quality(&cinfo, std::clamp(options.quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int r = rect.firstRow; r < rect.endRow; ++r) {
    JSAMPROW row;
    if (colour) {
      const uint8_t* red = (*planes.red)[r];
      const uint8_t* green = (*planes.green)[r];
      const uint8_t* blue = (*planes.blue)[r];
      uint8_t* out = line;
      for (int c = rect.firstColumn; c < rect.endColumn; ++c) {
        *out++ = red[c];
        *out++ = green[c];
        *out++ = blue[c];
      }
      row = line;
    } else {
      row = (*planes.red)[r] + rect.firstColumn;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return kFormatOk;
}

}  // namespace

int jpegReadHeader(const std::string& path, ImageHeader& header) {
  formats_detail::FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return kCannotOpen;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager errors;
  installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegError;
  }
  const int status = readHeader(cinfo, file.get());
  if (status == kFormatOk) {
    header.rows = static_cast<int>(cinfo.image_height);
    header.columns = static_cast<int>(cinfo.image_width);
    header.layout = cinfo.jpeg_color_space;
    header.colour = cinfo.jpeg_color_space != JCS_GRAYSCALE;
  }
  jpeg_destroy_decompress(&cinfo);
  return status;
}

namespace {

// Opens the file and decodes it with libjpeg's error exits caught here, where
// the setjmp must be.
int readFile(const std::string& path, const PlaneSet& planes, bool colour, bool luminance) {
  formats_detail::FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return kCannotOpen;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_progress_mgr progress;
  std::memset(&progress, 0, sizeof progress);
  ErrorManager errors;
  installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegError;
  }
  const int status = decode(cinfo, progress, file.get(), planes, colour, luminance);
  jpeg_destroy_decompress(&cinfo);
  return status;
}

}  // namespace

int jpegRead(const std::string& path, const PlaneSet& planes, bool colour) {
  return readFile(path, planes, colour, false);
}

int jpegReadLuminance(const std::string& path, ByteMatrix& plane, bool colour) {
  // The plane check of a grey read: one plane of the picture's size.
  return readFile(path, {&plane, nullptr, nullptr}, false, colour);
}

int jpegWrite(const std::string& path, const PlaneSet& planes, bool colour, const WriteRect& rect,
              const JpegOptions& options) {
  const int status = formats_detail::checkWriteArguments(planes, colour, rect);
  if (status != kFormatOk) return status;
  const size_t lineBytes = static_cast<size_t>(rect.endColumn - rect.firstColumn) * 3;
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[lineBytes]);
  if (!line) return kWriterNoMemory;
  formats_detail::FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return kCannotOpen;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  ErrorManager errors;
  installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return kJpegError;
  }
  encode(cinfo, file.get(), planes, colour, rect, options, line.get());
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(file.release()) != 0) return kJpegError;
  return kFormatOk;
}

}  // namespace image_engine

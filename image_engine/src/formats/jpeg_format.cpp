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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Four-byte RGBX pixels to three planes and back. libjpeg hands out and
// takes the same R, G and B samples in this layout as in three-byte pixels;
// four bytes a pixel let sixteen of them move through registers at once.
void splitRgbx(const uint8_t* in, uint8_t* red, uint8_t* green, uint8_t* blue, int columns) {
  int c = 0;
#if defined(__SSE2__)
  for (; c + 16 <= columns; c += 16) {
    const uint8_t* p = in + 4 * c;
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // Three rounds of byte interleaving sort pixels 0-7 and 8-15 by channel.
    const __m128i t0 = _mm_unpacklo_epi8(a0, a1);  // r0 r4 g0 g4 b0 b4 x0 x4 r1 r5 ...
    const __m128i t1 = _mm_unpackhi_epi8(a0, a1);  // r2 r6 g2 g6 ...
    const __m128i t2 = _mm_unpacklo_epi8(a2, a3);
    const __m128i t3 = _mm_unpackhi_epi8(a2, a3);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1);  // r0 r2 r4 r6 g0 g2 g4 g6 b0 .. x0 ..
    const __m128i u1 = _mm_unpackhi_epi8(t0, t1);  // r1 r3 r5 r7 g1 ..
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i rg0 = _mm_unpacklo_epi8(u0, u1);  // r0 .. r7 g0 .. g7
    const __m128i bx0 = _mm_unpackhi_epi8(u0, u1);  // b0 .. b7 x0 .. x7
    const __m128i rg1 = _mm_unpacklo_epi8(u2, u3);  // r8 .. r15 g8 .. g15
    const __m128i bx1 = _mm_unpackhi_epi8(u2, u3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(red + c), _mm_unpacklo_epi64(rg0, rg1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(green + c), _mm_unpackhi_epi64(rg0, rg1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + c), _mm_unpacklo_epi64(bx0, bx1));
  }
#endif
  for (; c < columns; ++c) {
    red[c] = in[4 * c];
    green[c] = in[4 * c + 1];
    blue[c] = in[4 * c + 2];
  }
}

void joinRgbx(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* out, int columns) {
  int c = 0;
#if defined(__SSE2__)
  const __m128i filler = _mm_set1_epi8(static_cast<char>(0xff));
  for (; c + 16 <= columns; c += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + c));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + c));
    const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
    const __m128i bxLo = _mm_unpacklo_epi8(b, filler), bxHi = _mm_unpackhi_epi8(b, filler);
    uint8_t* p = out + 4 * c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(rgLo, bxLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(rgLo, bxLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_unpacklo_epi16(rgHi, bxHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_unpackhi_epi16(rgHi, bxHi));
  }
#endif
  for (; c < columns; ++c) {
    out[4 * c] = red[c];
    out[4 * c + 1] = green[c];
    out[4 * c + 2] = blue[c];
    out[4 * c + 3] = 0xff;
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
  // Colour rows come as four-byte pixels: the same R, G and B as JCS_RGB,
  // laid out for whole-register loads.
  if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_RGBX;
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
                                                   cinfo.output_width * 4, static_cast<JDIMENSION>(lines));
    if (luminance) {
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
      for (int i = 0; i < got; ++i)
        splitRgbx(buffer[i], (*planes.red)[first + i], (*planes.green)[first + i], (*planes.blue)[first + i], columns);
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
  cinfo.input_components = colour ? 4 : 1;
  cinfo.in_color_space = colour ? JCS_EXT_RGBX : JCS_GRAYSCALE;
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
      const int c = rect.firstColumn;
      joinRgbx((*planes.red)[r] + c, (*planes.green)[r] + c, (*planes.blue)[r] + c, line, rect.endColumn - c);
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
  const size_t lineBytes = static_cast<size_t>(rect.endColumn - rect.firstColumn) * 4;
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

// TIFF through libtiff: reading with the RGBA image interface, writing 8-bit
// RGB or grey strips. libtiff's warnings and errors go to the diagnostic
// hook, never to the standard streams.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "format_internal.h"

namespace image_engine {

namespace {

// The largest single allocation libtiff may make for one file; generous for
// any image within the size limit, small enough to stop hostile strip and
// tile sizes.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// Formats into a fixed buffer; longer messages are cut at 399 characters and stay terminated. The
// argument list is used up here, so callers must not read it again.
void forward(const char* kind, const char* module, const char* format, va_list args) {
  char text[400];
  std::vsnprintf(text, sizeof text, format, args);
  formats_detail::diagnostic("libtiff %s: %s: %s", kind, module ? module : "", text);
}

int fileError(TIFF*, void*, const char* module, const char* format, va_list args) {
  forward("error", module, format, args);
  return 1;  // handled: libtiff does not pass it on
}
int fileWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
  forward("warning", module, format, args);
  return 1;
}
// The process-wide handlers have a different signature from the per-file ones: no handle, no user
// data and no return value.
void globalError(const char* module, const char* format, va_list args) { forward("error", module, format, args); }
void globalWarning(const char* module, const char* format, va_list args) {
  forward("warning", module, format, args);
}

// Closes the handle on every return path, which the many early exits in the functions below depend
// on.
struct TiffCloser {
  void operator()(TIFF* tif) const {
    if (tif) TIFFClose(tif);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Returns null both when the options cannot be allocated and when the open fails; callers report
// either as kTiffError. The options are needed only during the open call, so they are freed on
// return while the handle lives on.
TiffPtr openTiff(const std::string& path, const char* mode) {
  // Messages that libtiff reports before a file handle exists go through the
  // process-wide handlers, so those are silenced too.
  static std::once_flag once;
  // The handlers belong to the whole process, so they are installed once, even if several threads
  // open their first file together.
  std::call_once(once, [] {
    TIFFSetErrorHandler(globalError);
    TIFFSetWarningHandler(globalWarning);
  });
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), fileError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), fileWarning, nullptr);
  return TiffPtr(TIFFOpenExt(path.c_str(), mode, options.get()));
}

// The field types must match what TIFFGetField writes through its untyped arguments: 32 bits for
// the sizes, 16 for the photometric value. Another width would corrupt neighbouring memory or
// leave part of a field unset.
struct TiffSize {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t photometric = 0;
};

// Width and length are required tags, while a missing photometric value is tolerated. The size
// limit is tested on the unsigned values, before the callers cast them to int.
int readSize(TIFF* tif, TiffSize& size) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &size.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &size.length))
    return kTiffError;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &size.photometric)) {
    // libtiff's RGBA reader guesses a missing photometric value the same way.
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    size.photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (!formats_detail::withinLimit(size.length, size.width)) return kTiffError;
  return kFormatOk;
}

}  // namespace

int tiffReadHeader(const std::string& path, ImageHeader& header) {
  TiffPtr tif = openTiff(path, "r");
  if (!tif) return kTiffError;
  TiffSize size;
  const int status = readSize(tif.get(), size);
  if (status != kFormatOk) return status;
  header.rows = static_cast<int>(size.length);
  header.columns = static_cast<int>(size.width);
  header.layout = size.photometric;
  // Values 0 and 1 are the two grey kinds; RGB is 2, and palette and the other kinds above it
  // count as colour.
  header.colour = size.photometric >= 2;
  return kFormatOk;
}

// Lets libtiff convert the file's layout to packed 8-bit RGBA, then splits that into planes. The
// full raster is held in memory, four bytes per pixel, and the planes are written only after
// decoding has succeeded.
int tiffRead(const std::string& path, const PlaneSet& planes, bool colour) {
  TiffPtr tif = openTiff(path, "r");
  if (!tif) return kTiffError;
  TiffSize size;
  int status = readSize(tif.get(), size);
  if (status != kFormatOk) return status;
  const int rows = static_cast<int>(size.length);
  const int columns = static_cast<int>(size.width);
  status = formats_detail::checkReadPlanes(planes, colour, rows, columns);
  if (status != kFormatOk) return status;

  char message[1024];
  // Asks first whether the RGBA interface can handle this layout, before the raster is allocated.
  // The message is filled in only when the answer is no.
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    formats_detail::diagnostic("libtiff: %s", message);
    return kTiffError;
  }
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[count]);
  if (!raster) return kTiffError;
  // The raster's first row is the bottom of the picture.
  if (!TIFFReadRGBAImage(tif.get(), size.width, size.length, raster.get(), 1)) return kTiffError;
  // Flips the raster: with 3 rows, picture row 0 comes from raster row 2.
  for (int r = 0; r < rows; ++r) {
    const uint32_t* source = raster.get() + static_cast<size_t>(rows - 1 - r) * columns;
    uint8_t* red = (*planes.red)[r];
    if (colour) {
      uint8_t* green = (*planes.green)[r];
      uint8_t* blue = (*planes.blue)[r];
      for (int c = 0; c < columns; ++c) {
        red[c] = static_cast<uint8_t>(TIFFGetR(source[c]));
        green[c] = static_cast<uint8_t>(TIFFGetG(source[c]));
        blue[c] = static_cast<uint8_t>(TIFFGetB(source[c]));
      }
    } else {
      // Only red is taken, with no grey weighting; for a grey file the three components are equal
      // anyway.
      for (int c = 0; c < columns; ++c) red[c] = static_cast<uint8_t>(TIFFGetR(source[c]));
    }
  }
  return kFormatOk;
}

// The photometric option decides the file layout and the colour flag says which planes exist, so
// all combinations are accepted: colour planes can be written as grey, and a single plane as RGB.
int tiffWrite(const std::string& path, const PlaneSet& planes, bool colour, const WriteRect& rect,
              const TiffOptions& options) {
  const int photometric = options.photometric;
  const int compression = options.compression;
  if (photometric != kMinWhite && photometric != kMinBlack && photometric != kRgb) return kUnsupportedLayout;
  if (compression != kNoCompression && compression != kLzw && compression != kPackBits) return kUnsupportedLayout;
  int status = formats_detail::checkWriteArguments(planes, colour, rect);
  if (status != kFormatOk) return status;
  const int rows = rect.endRow - rect.firstRow;
  const int columns = rect.endColumn - rect.firstColumn;
  constexpr int kRowsPerStrip = 32;
  const bool rgb = photometric == kRgb;
  const size_t samples = rgb ? 3 : 1;
  // RGB is gathered into whole strips and grey goes out one scanline at a time. For 100 columns
  // that means 9600 bytes against 100.
  const size_t bufferRows = rgb ? kRowsPerStrip : 1;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferRows * columns * samples]);
  if (!buffer) return kWriterNoMemory;

  // Mode "w" truncates an existing file, so this comes after the argument checks and the buffer
  // allocation.
  TiffPtr tif = openTiff(path, "w");
  if (!tif) return kTiffError;
  TIFF* t = tif.get();
  // TIFFSetField takes untyped arguments, hence the casts: a size_t passed for the sample count
  // would not match the int that libtiff fetches.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(columns));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<int>(samples));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);

  const ByteMatrix& red = *planes.red;
  // Without colour, all three names refer to the red plane, so the loops below need no special
  // case.
  const ByteMatrix& green = colour ? *planes.green : red;
  const ByteMatrix& blue = colour ? *planes.blue : red;
  if (rgb) {
    // The last strip may be short: 70 rows give strips of 32, 32 and 6.
    for (int stripStart = 0, strip = 0; stripStart < rows; stripStart += kRowsPerStrip, ++strip) {
      const int stripRows = std::min(kRowsPerStrip, rows - stripStart);
      uint8_t* out = buffer.get();
      for (int i = 0; i < stripRows; ++i) {
        const int r = rect.firstRow + stripStart + i;
        for (int c = rect.firstColumn; c < rect.endColumn; ++c) {
          *out++ = red[r][c];
          *out++ = green[r][c];
          *out++ = blue[r][c];
        }
      }
      // Counts the rows really filled, so leftovers from the previous strip are not written after
      // a short last one.
      const tmsize_t bytes = static_cast<tmsize_t>(stripRows) * columns * 3;
      if (TIFFWriteEncodedStrip(t, static_cast<uint32_t>(strip), buffer.get(), bytes) != bytes) return kTiffError;
    }
  } else {
    // The same grey values for min-is-white and min-is-black: only the tag
    // tells them apart.
    for (int i = 0; i < rows; ++i) {
      const int r = rect.firstRow + i;
      uint8_t* out = buffer.get();
      // The weights add up to 1000, so white stays 255 and a single plane used three times comes
      // out unchanged. Fractions are cut off.
      for (int c = rect.firstColumn; c < rect.endColumn; ++c)
        *out++ = static_cast<uint8_t>((299u * red[r][c] + 587u * green[r][c] + 114u * blue[r][c]) / 1000u);
      if (TIFFWriteScanline(t, buffer.get(), static_cast<uint32_t>(i), 0) < 0) return kTiffError;
    }
  }
  // Closing flushes the last strip and the directory.
  if (!TIFFFlush(t)) return kTiffError;
  // The flush was checked explicitly because TIFFClose, which runs as the pointer goes out of
  // scope, returns no result.
  return kFormatOk;
}

}  // namespace image_engine

// Fuzz target for one image reader, chosen at build time by
// WM_FUZZ_FORMAT (1 BMP, 2 TGA, 3 GIF, 4 TIFF, 5 JPEG). The readers take
// paths, so each input is written to a scratch file first; the header step
// runs, and when it accepts the file the read step runs into planes of the
// announced size, once as colour and once as grey where the format allows.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_engine/formats.h"

using namespace image_engine;

namespace {

#if WM_FUZZ_FORMAT == 1
const char* const kSuffix = ".bmp";
int readHeader(const std::string& p, ImageHeader& h) { return bmpReadHeader(p, h); }
int readPlanes(const std::string& p, const PlaneSet& s, bool colour) { return bmpRead(p, s, colour); }
#elif WM_FUZZ_FORMAT == 2
const char* const kSuffix = ".tga";
int readHeader(const std::string& p, ImageHeader& h) { return tgaReadHeader(p, h); }
int readPlanes(const std::string& p, const PlaneSet& s, bool colour) { return tgaRead(p, s, colour); }
#elif WM_FUZZ_FORMAT == 3
const char* const kSuffix = ".gif";
int readHeader(const std::string& p, ImageHeader& h) { return gifReadHeader(p, h); }
int readPlanes(const std::string& p, const PlaneSet& s, bool colour) { return colour ? gifRead(p, s) : 0; }
#elif WM_FUZZ_FORMAT == 4
const char* const kSuffix = ".tif";
int readHeader(const std::string& p, ImageHeader& h) { return tiffReadHeader(p, h); }
int readPlanes(const std::string& p, const PlaneSet& s, bool colour) { return tiffRead(p, s, colour); }
#elif WM_FUZZ_FORMAT == 5
const char* const kSuffix = ".jpg";
int readHeader(const std::string& p, ImageHeader& h) { return jpegReadHeader(p, h); }
int readPlanes(const std::string& p, const PlaneSet& s, bool colour) { return jpegRead(p, s, colour); }
#else
#error "WM_FUZZ_FORMAT must name a format"
#endif

/// One scratch file per process, removed at exit.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/wm_fuzz_" + std::to_string(getpid()) + kSuffix;
    std::atexit([] { std::remove(scratchPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller limit keeps each run quick; the checks are the same.
  static const bool limited = [] {
    setImageSizeLimit(1024, 1024);
    return true;
  }();
  (void)limited;
  const std::string& path = scratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  ImageHeader header;
  if (readHeader(path, header) != kFormatOk) return 0;
  if (header.rows <= 0 || header.columns <= 0 || header.rows > 1024 || header.columns > 1024) __builtin_trap();
  for (bool colour : {true, false}) {
    Image image;
    if (allocateImage(image, header.rows, header.columns, colour) != kFormatOk) return 0;
    readPlanes(path, image.planes(), colour);
  }
  return 0;
}

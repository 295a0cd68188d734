// Fuzz target for one image reader, chosen at build time by
// WM_FUZZ_FORMAT (1 BMP, 2 TGA, 3 GIF, 4 TIFF, 5 JPEG). The readers take
// paths, so each input is written to a scratch file first; the header step
// runs, and when it accepts the file the read step runs into planes of the
// announced size, once as colour and once as grey where the format allows.
#include <cstdint>
#include <string>

#include "image_engine/formats.h"
#include "testing/files.h"

using namespace image_engine;

namespace {

#if WM_FUZZ_FORMAT == 1
const char* const kExtension = "bmp";
#elif WM_FUZZ_FORMAT == 2
const char* const kExtension = "tga";
#elif WM_FUZZ_FORMAT == 3
const char* const kExtension = "gif";
#elif WM_FUZZ_FORMAT == 4
const char* const kExtension = "tif";
#elif WM_FUZZ_FORMAT == 5
const char* const kExtension = "jpg";
#else
#error "WM_FUZZ_FORMAT must name a format"
#endif

// GIF is read in colour only.
constexpr bool kReadsGrey = WM_FUZZ_FORMAT != 3;

/// One scratch file per process, in a folder removed at exit.
const std::string& scratchPath() {
  static const wmtest::ScratchDir dir("wm_fuzz");
  static const std::string path = dir.file(std::string("input.") + kExtension);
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
  static const ImageFormat* const format = findImageFormat(kExtension);
  const std::string& path = scratchPath();
  if (!wmtest::writeFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;

  ImageHeader header;
  if (format->readHeader(path, header) != kFormatOk) return 0;
  if (header.rows <= 0 || header.columns <= 0 || header.rows > 1024 || header.columns > 1024) __builtin_trap();
  for (bool colour : {true, false}) {
    if (!colour && !kReadsGrey) break;
    Image image;
    if (allocateImage(image, header.rows, header.columns, colour) != kFormatOk) return 0;
    format->read(path, image.planes(), colour);
  }
  return 0;
}

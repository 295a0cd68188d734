#include "pictora_cli/console_detector.h"

#include <cstdio>
#include <memory>

#include "pictora_cli/detection_request.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"

namespace pictora_cli {
namespace {

using image_engine::ByteMatrix;
using image_engine::Image;
using image_engine::ImageFormat;
using image_engine::ImageHeader;

// The first of these strings found anywhere in the path picks the reader,
// so "scan.tif.bmp" is a TIFF and "photo.JPG" matches nothing.
const ImageFormat* chooseReader(const std::string& path) {
  static const struct {
    const char* text;
    const char* extension;  ///< the catalogue's name of the format
  } kPatterns[] = {{".tif", "tif"}, {".jpg", "jpg"}, {".jpeg", "jpg"},
                   {".gif", "gif"}, {".tga", "tga"}, {".bmp", "bmp"}};
  for (const auto& p : kPatterns)
    if (path.find(p.text) != std::string::npos) return image_engine::findImageFormat(p.extension);
  return nullptr;
}

// libjpeg's J_COLOR_SPACE values of the file's colour space.
constexpr int kJpegGrayscale = 1;
constexpr int kJpegYCbCr = 3;
// TGA image types the console tool takes: uncompressed true-colour and grey.
constexpr int kTgaTrueColour = 2;
constexpr int kTgaGrey = 3;

// The tool's own grey/colour decision from a header: TIFF by its photometric
// interpretation, JPEG and TGA only in the layouts it takes, GIF and BMP
// always in colour. False for a layout the tool refuses.
bool colourOf(const std::string& extension, const ImageHeader& header, bool& colour) {
  if (extension == "tif") {
    colour = header.layout >= 2;
  } else if (extension == "jpg") {
    if (header.layout == kJpegYCbCr) colour = true;
    else if (header.layout == kJpegGrayscale) colour = false;
    else return false;
  } else if (extension == "tga") {
    if (header.layout == kTgaTrueColour) colour = true;
    else if (header.layout == kTgaGrey) colour = false;
    else return false;
  } else {
    colour = true;
  }
  return true;
}

// Header, plane layout and pixels; false on any reader error or a layout
// the tool does not take.
bool loadForDetection(const ImageFormat& format, const std::string& path, Image& image) {
  ImageHeader header;
  if (format.readHeader(path, header) != image_engine::kFormatOk) return false;
  bool colour = false;
  if (!colourOf(format.extension, header, colour)) return false;
  if (header.rows <= 0 || header.columns <= 0 || header.rows > image_engine::imageRowLimit() ||
      header.columns > image_engine::imageColumnLimit())
    return false;
  if (image_engine::allocateImage(image, header.rows, header.columns, colour) != image_engine::kFormatOk) return false;
  return format.read(path, image.planes(), colour) == image_engine::kFormatOk;
}

std::string inFolder(const std::string& folder, const char* name) {
  if (folder.empty() || folder == ".") return name;
  return folder + "/" + name;
}

}  // namespace

int runConsoleDetection(const std::string& folder, const std::string& imagePath, int32_t detectionKey) {
  DetectionRequest request;
  if (!readDetectionRequest(inFolder(folder, "watermark.par"), request)) return kRunFailed;

  std::unique_ptr<FILE, int (*)(FILE*)> result(std::fopen(inFolder(folder, "watermarkResult.txt").c_str(), "w+"),
                                               &std::fclose);
  if (!result) return kRunFailed;

  const ImageFormat* format = chooseReader(imagePath);
  if (format == nullptr) return 0;  // unknown type: empty result file, not a failure

  image_engine::setImageSizeLimit(2048, 2048);
  Image image;
  if (!loadForDetection(*format, imagePath, image)) return kRunFailed;

  auto tamperMap = ByteMatrix::create(image.rows, image.columns);
  auto regionMap = ByteMatrix::create(image.rows, image.columns);
  if (!tamperMap || !regionMap) return kRunFailed;

  int verdict = -1;
  // A key-generated logo (type 1) needs only an output of the side the key
  // gives it; a given logo (type 2) needs a logo image the tool does not have.
  image_engine::ByteMatrixPtr logoOut;
  if (request.patternType == 1) {
    const int side = image_engine::generatedLogoSide(image.rows, image.columns);
    if (side > 0) {
      logoOut = ByteMatrix::create(side, side);
      if (!logoOut) return kRunFailed;
    }
  }
  if (request.patternType == 0 || request.patternType == 1) {
    double log10Probability = 0.0;
    float ratio = 0.0f;
    const image_engine::WatermarkKey key{detectionKey, request.level};
    verdict = image_engine::detectWatermark(
        key, image.red.get(), image.green.get(), image.blue.get(), tamperMap.get(), image.rows, image.columns,
        image.colour, &log10Probability, &ratio, request.usage, regionMap.get(), request.patternType, logoOut.get(),
        nullptr, request.logoHeight, request.logoWidth, request.geometrySearch, request.firstAngle,
        request.lastAngle, request.angleStep, request.smallestScale, request.largestScale, request.scaleStep);
  }
  std::fprintf(result.get(), "%d\n", verdict);
  return 0;
}

}  // namespace pictora_cli

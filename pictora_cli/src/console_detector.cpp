#include "console_detector.h"

#include <cstdio>
#include <memory>

#include "detection_request.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"

namespace pictora_cli {
namespace {

using image_engine::ByteMatrix;
using image_engine::ImageHeader;
using image_engine::PlaneSet;

enum class Reader { None, Tiff, Jpeg, Gif, Tga, Bmp };

// The first of these strings found anywhere in the path picks the reader,
// so "scan.tif.bmp" is a TIFF and "photo.JPG" matches nothing.
Reader chooseReader(const std::string& path) {
  static const struct {
    const char* text;
    Reader reader;
  } kPatterns[] = {{".tif", Reader::Tiff}, {".jpg", Reader::Jpeg}, {".jpeg", Reader::Jpeg},
                   {".gif", Reader::Gif},  {".tga", Reader::Tga},  {".bmp", Reader::Bmp}};
  for (const auto& p : kPatterns)
    if (path.find(p.text) != std::string::npos) return p.reader;
  return Reader::None;
}

// libjpeg's J_COLOR_SPACE values of the file's colour space.
constexpr int kJpegGrayscale = 1;
constexpr int kJpegYCbCr = 3;
// TGA image types the console tool takes: uncompressed true-colour and grey.
constexpr int kTgaTrueColour = 2;
constexpr int kTgaGrey = 3;

struct LoadedImage {
  int rows = 0;
  int columns = 0;
  bool colour = false;
  image_engine::ByteMatrixPtr red, green, blue;
};

// Header, plane layout and pixels; false on any reader error or a layout
// the tool does not take.
bool loadForDetection(Reader reader, const std::string& path, LoadedImage& image) {
  ImageHeader header;
  int code = 0;
  switch (reader) {
    case Reader::Tiff: code = image_engine::tiffReadHeader(path, header); break;
    case Reader::Jpeg: code = image_engine::jpegReadHeader(path, header); break;
    case Reader::Gif: code = image_engine::gifReadHeader(path, header); break;
    case Reader::Tga: code = image_engine::tgaReadHeader(path, header); break;
    case Reader::Bmp: code = image_engine::bmpReadHeader(path, header); break;
    case Reader::None: return false;
  }
  if (code != 0) return false;
  switch (reader) {
    case Reader::Tiff: image.colour = header.layout >= 2; break;
    case Reader::Jpeg:
      if (header.layout == kJpegYCbCr) image.colour = true;
      else if (header.layout == kJpegGrayscale) image.colour = false;
      else return false;
      break;
    case Reader::Tga:
      if (header.layout == kTgaTrueColour) image.colour = true;
      else if (header.layout == kTgaGrey) image.colour = false;
      else return false;
      break;
    case Reader::Gif:
    case Reader::Bmp: image.colour = true; break;
    case Reader::None: return false;
  }
  if (header.rows <= 0 || header.columns <= 0 || header.rows > image_engine::imageRowLimit() ||
      header.columns > image_engine::imageColumnLimit())
    return false;
  image.rows = header.rows;
  image.columns = header.columns;
  image.red = ByteMatrix::create(image.rows, image.columns);
  if (!image.red) return false;
  if (image.colour) {
    image.green = ByteMatrix::create(image.rows, image.columns);
    image.blue = ByteMatrix::create(image.rows, image.columns);
    if (!image.green || !image.blue) return false;
  }
  const PlaneSet planes{image.red.get(), image.green.get(), image.blue.get()};
  switch (reader) {
    case Reader::Tiff: code = image_engine::tiffRead(path, planes, image.colour); break;
    case Reader::Jpeg: code = image_engine::jpegRead(path, planes, image.colour); break;
    case Reader::Gif: code = image_engine::gifRead(path, planes); break;
    case Reader::Tga: code = image_engine::tgaRead(path, planes, image.colour); break;
    case Reader::Bmp: code = image_engine::bmpRead(path, planes, true); break;
    case Reader::None: return false;
  }
  return code == 0;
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

  const Reader reader = chooseReader(imagePath);
  if (reader == Reader::None) return 0;  // unknown type: empty result file, not a failure

  image_engine::setImageSizeLimit(2048, 2048);
  LoadedImage image;
  if (!loadForDetection(reader, imagePath, image)) return kRunFailed;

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

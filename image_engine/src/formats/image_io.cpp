// Whole-image loading and saving, and the catalogue that picks the format by
// the last three characters of the path.
#include <cctype>
#include <iterator>

#include "format_internal.h"
#include "image_engine/watermark_colour.h"

namespace image_engine {
namespace {

// Connects Image objects to the format functions through kFormats, a table of one reader and
// writer set per file ending. Loading picks an entry, reads the header, allocates planes of that
// size and then has the reader fill them. The work is done on a local Image that is moved to the
// caller's only on success, so a failed load leaves the result empty. Saving checks the planes
// first, then calls a wrapper that passes the whole image as the rectangle.
int writeTiff(const std::string& path, const Image& image, const SaveOptions& options) {
  return tiffWrite(path, image.planes(), image.colour, {0, image.rows, 0, image.columns}, options.tiff);
}

int writeJpeg(const std::string& path, const Image& image, const SaveOptions& options) {
  return jpegWrite(path, image.planes(), image.colour, {0, image.rows, 0, image.columns}, options.jpeg);
}

int writeTga(const std::string& path, const Image& image, const SaveOptions& options) {
  const WriteRect rect{0, image.rows, 0, image.columns};
  // Depth 8 is for grey images only; a colour image is refused, not converted.
  if (options.tgaDepth == 8) {
    if (image.colour) return kUnsupportedLayout;
    return tgaWrite(path, image.planes(), rect, 8);
  }
  if (image.colour) return tgaWrite(path, image.planes(), rect, options.tgaDepth);
  // Deeper pixels need three channels, so the one grey plane is passed for all of them and each
  // pixel gets equal red, green and blue.
  const PlaneSet grey{image.red.get(), image.red.get(), image.red.get()};
  return tgaWrite(path, grey, rect, options.tgaDepth);
}

// Drops the colour flag to fit the table's reader signature; gifReadHeader reports colour for
// every file, so three planes are there.
int readGif(const std::string& path, const PlaneSet& planes, bool) { return gifRead(path, planes); }

// A null writer marks a format that can only be loaded, which saveImage tests for. The endings
// must be lower case, as lookups compare lower-cased text.
const ImageFormat kFormats[] = {
    {"tif", tiffReadHeader, tiffRead, writeTiff},
    {"jpg", jpegReadHeader, jpegRead, writeJpeg},
    {"bmp", bmpReadHeader, bmpRead, nullptr},
    {"tga", tgaReadHeader, tgaRead, writeTga},
    {"gif", gifReadHeader, readGif, nullptr},
};

}  // namespace

const ImageFormat* imageFormatsBegin() { return std::begin(kFormats); }
const ImageFormat* imageFormatsEnd() { return std::end(kFormats); }

// The whole text must match: "TIF" is found, ".tif" and "tiff" are not. The result points into the
// static table and must not be freed.
const ImageFormat* findImageFormat(const std::string& extension) {
  std::string lower = extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ImageFormat& f : kFormats)
    if (lower == f.extension) return &f;
  return nullptr;
}

int allocateImage(Image& image, int rows, int columns, bool colour) {
  // The old contents go first, and the new planes stay in locals until all exist, so a failed
  // allocation leaves an empty image and not a partial one.
  image = Image{};
  ByteMatrixPtr red = ByteMatrix::create(rows, columns);
  if (!red) return kMissingArgument;
  ByteMatrixPtr green, blue;
  if (colour) {
    green = ByteMatrix::create(rows, columns);
    blue = ByteMatrix::create(rows, columns);
    if (!green || !blue) return kMissingArgument;
  }
  image.rows = rows;
  image.columns = columns;
  image.colour = colour;
  image.red = std::move(red);
  image.green = std::move(green);
  image.blue = std::move(blue);
  return kFormatOk;
}

int loadImage(const std::string& path, Image& image) {
  image = Image{};
  const std::string kind = formats_detail::lastThreeLower(path);
  const ImageFormat* format = kind.empty() ? nullptr : findImageFormat(kind);
  if (format == nullptr) return kCannotOpen;

  ImageHeader header;
  int status = format->readHeader(path, header);
  if (status != kFormatOk) return status;
  // The program opens 8-bit (grey) and 24-bit (colour) bitmaps only.
  if (kind == "bmp" && header.layout != 8 && header.layout != 24) return kBmpUnsupported;

  Image loaded;
  status = allocateImage(loaded, header.rows, header.columns, header.colour);
  if (status != kFormatOk) return status;
  status = format->read(path, loaded.planes(), header.colour);
  if (status != kFormatOk) return status;
  image = std::move(loaded);
  return kFormatOk;
}

int loadLuminance(const std::string& path, Image& image) {
  image = Image{};
  const std::string kind = formats_detail::lastThreeLower(path);
  // Other formats are loaded whole and reduced afterwards. A JPEG goes through jpegReadLuminance,
  // which converts scanlines as they are decoded, so only one plane is allocated.
  if (kind != "jpg") {
    Image whole;
    if (const int status = loadImage(path, whole); status != kFormatOk) return status;
    // The luminance overwrites the red plane row by row, so no further plane is needed; a grey
    // image passes through unchanged.
    if (whole.colour) {
      for (int i = 0; i < whole.rows; ++i)
        colour::luminanceRow((*whole.red)[i], (*whole.green)[i], (*whole.blue)[i], (*whole.red)[i], whole.columns);
      whole.green.reset();
      whole.blue.reset();
      whole.colour = false;
    }
    image = std::move(whole);
    return kFormatOk;
  }
  ImageHeader header;
  int status = jpegReadHeader(path, header);
  if (status != kFormatOk) return status;
  Image loaded;
  // Allocated as grey even for a colour file; header.colour only tells the reader whether it has
  // to convert.
  status = allocateImage(loaded, header.rows, header.columns, false);
  if (status != kFormatOk) return status;
  status = jpegReadLuminance(path, *loaded.red, header.colour);
  if (status != kFormatOk) return status;
  image = std::move(loaded);
  return kFormatOk;
}

SaveOptions defaultSaveOptions(bool colour) {
  SaveOptions options;
  options.tiff.compression = kLzw;
  options.tiff.photometric = colour ? kRgb : kMinBlack;
  options.jpeg.quality = 95;
  // False makes the JPEG encoder set all sampling factors to 1, keeping colour at full resolution.
  options.jpeg.chromaSubsampling = false;
  options.tgaDepth = colour ? 24 : 8;
  return options;
}

int saveImage(const std::string& path, const Image& image, const SaveOptions& options) {
  if (!image.red || (image.colour && (!image.green || !image.blue))) return kMissingArgument;
  const std::string kind = formats_detail::lastThreeLower(path);
  const ImageFormat* format = kind.empty() ? nullptr : findImageFormat(kind);
  // BMP and GIF have no writer, so saving to them gives the same status as an unknown ending.
  if (format == nullptr || format->write == nullptr) return kUnsupportedLayout;
  return format->write(path, image, options);
}

}  // namespace image_engine

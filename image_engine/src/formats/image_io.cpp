// Whole-image loading and saving, choosing the format by the last three
// characters of the path.
#include "format_internal.h"

namespace image_engine {

int allocateImage(Image& image, int rows, int columns, bool colour) {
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
  using HeaderFn = int (*)(const std::string&, ImageHeader&);
  HeaderFn readHeader = nullptr;
  if (kind == "tif") readHeader = tiffReadHeader;
  else if (kind == "jpg") readHeader = jpegReadHeader;
  else if (kind == "bmp") readHeader = bmpReadHeader;
  else if (kind == "tga") readHeader = tgaReadHeader;
  else if (kind == "gif") readHeader = gifReadHeader;
  else return kCannotOpen;

  ImageHeader header;
  int status = readHeader(path, header);
  if (status != kFormatOk) return status;
  // The program opens 8-bit (grey) and 24-bit (colour) bitmaps only.
  if (kind == "bmp" && header.layout != 8 && header.layout != 24) return kBmpUnsupported;

  Image loaded;
  status = allocateImage(loaded, header.rows, header.columns, header.colour);
  if (status != kFormatOk) return status;
  const PlaneSet planes = loaded.planes();
  if (kind == "tif") status = tiffRead(path, planes, header.colour);
  else if (kind == "jpg") status = jpegRead(path, planes, header.colour);
  else if (kind == "bmp") status = bmpRead(path, planes, header.colour);
  else if (kind == "tga") status = tgaRead(path, planes, header.colour);
  else status = gifRead(path, planes);
  if (status != kFormatOk) return status;
  image = std::move(loaded);
  return kFormatOk;
}

SaveOptions defaultSaveOptions(bool colour) {
  SaveOptions options;
  options.tiff.compression = kLzw;
  options.tiff.photometric = colour ? kRgb : kMinBlack;
  options.jpeg.quality = 95;
  options.jpeg.chromaSubsampling = false;
  options.tgaDepth = colour ? 24 : 8;
  return options;
}

int saveImage(const std::string& path, const Image& image, const SaveOptions& options) {
  if (!image.red || (image.colour && (!image.green || !image.blue))) return kMissingArgument;
  const WriteRect rect{0, image.rows, 0, image.columns};
  const std::string kind = formats_detail::lastThreeLower(path);
  if (kind == "tif") return tiffWrite(path, image.planes(), image.colour, rect, options.tiff);
  if (kind == "jpg") return jpegWrite(path, image.planes(), image.colour, rect, options.jpeg);
  if (kind == "tga") {
    if (options.tgaDepth == 8) {
      if (image.colour) return kUnsupportedLayout;
      return tgaWrite(path, image.planes(), rect, 8);
    }
    if (image.colour) return tgaWrite(path, image.planes(), rect, options.tgaDepth);
    const PlaneSet grey{image.red.get(), image.red.get(), image.red.get()};
    return tgaWrite(path, grey, rect, options.tgaDepth);
  }
  return kUnsupportedLayout;
}

}  // namespace image_engine

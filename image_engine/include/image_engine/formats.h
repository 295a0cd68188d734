#pragma once
// Image files to and from ByteMatrix planes: TIFF and JPEG through libtiff
// and libjpeg, BMP, TGA and GIF with readers of their own. Writers exist for
// TIFF, JPEG and TGA.
//
// Every reader has a header step (path -> size and a layout value) and a
// read step into planes the caller allocated from that size. A colour image
// fills red, green and blue; a grey image fills only the first plane.
// Nothing here prints, throws or leaves a file open.
#include <string>

#include "image_engine/byte_matrix.h"
#include "image_engine/status.h"

namespace image_engine {

// Readers and writers return the codes of image_engine/status.h.


/// Process-wide largest image: 4096 x 4096 in the GUI program (the default),
/// 2048 x 2048 in the console tool. Readers refuse larger headers before
/// allocating anything (kTiffError for TIFF, kOutsideLimits for the other
/// formats); writers refuse larger rectangles with kOutsideLimits.
void setImageSizeLimit(int maxRows, int maxColumns);
/// Current limits (rows, columns).
int imageRowLimit();
int imageColumnLimit();

/// Receives reader diagnostics (libtiff and libjpeg warnings and errors,
/// skipped GIF extensions). None is installed by default, so nothing is
/// printed; install one only for debugging.
using FormatDiagnosticSink = void (*)(const char* message);
void setFormatDiagnosticSink(FormatDiagnosticSink sink);

struct ImageHeader {
  int rows = 0;
  int columns = 0;
  /// TIFF: photometric interpretation; JPEG: libjpeg's J_COLOR_SPACE of the
  /// file; BMP: bits per pixel; TGA: image type; GIF: 0.
  int layout = 0;
  bool colour = false;  ///< the GUI program's grey/colour decision for this file
};

// Every read function checks that the planes it fills exist (kMissingArgument)
// and are exactly the header's size (kOutsideLimits), so a file that changed
// between the two steps cannot write outside them.

/// The planes of one image. Grey images use red only.
struct PlaneSet {
  ByteMatrix* red = nullptr;
  ByteMatrix* green = nullptr;
  ByteMatrix* blue = nullptr;
};

/// [firstRow, endRow) x [firstColumn, endColumn) of the planes to write.
struct WriteRect {
  int firstRow = 0;
  int endRow = 0;
  int firstColumn = 0;
  int endColumn = 0;
};

// --- TIFF -------------------------------------------------------------------
enum TiffPhotometric : int { kMinWhite = 0, kMinBlack = 1, kRgb = 2 };
enum TiffCompression : int { kNoCompression = 1, kLzw = 5, kPackBits = 32773 };
struct TiffOptions {
  int photometric = kRgb;
  int compression = kLzw;
};
/// @returns kFormatOk or kTiffError (cannot open, no size, over the limit).
int tiffReadHeader(const std::string& path, ImageHeader& header);
/// Reads through libtiff's RGBA interface; colour fills red, green and blue,
/// grey fills red with the raster's first byte. kTiffError on any failure.
int tiffRead(const std::string& path, const PlaneSet& planes, bool colour);
/// RGB writes red, green, blue triples; min-is-white and min-is-black write
/// floor((299 R + 587 G + 114 B) / 1000) (grey image: R = G = B = red plane).
int tiffWrite(const std::string& path, const PlaneSet& planes, bool colour, const WriteRect& rect,
              const TiffOptions& options);

// --- JPEG -------------------------------------------------------------------
struct JpegOptions {
  int quality = 95;
  bool chromaSubsampling = false;  ///< false: 1x1 sampling on every component
};
/// @returns kFormatOk, kCannotOpen, kJpegError or kOutsideLimits (checked
/// before anything is decompressed).
int jpegReadHeader(const std::string& path, ImageHeader& header);
/// CMYK and YCCK files are not decoded: their planes stay zero. A colour
/// file read with colour = false is decoded to grey by the library.
int jpegRead(const std::string& path, const PlaneSet& planes, bool colour);
/// Reads into one plane: with `colour` the luminance of the decoded RGB
/// (watermark_colour.h), converted as the lines arrive; otherwise grey.
int jpegReadLuminance(const std::string& path, ByteMatrix& plane, bool colour);
/// Quality is clamped to 1..100 and baseline is forced. kJpegError when the
/// library fails (for example on a write error).
int jpegWrite(const std::string& path, const PlaneSet& planes, bool colour, const WriteRect& rect,
              const JpegOptions& options);

// --- BMP (reader only) --------------------------------------------------------
/// Uncompressed 1, 4, 8 and 24 bits per pixel, bottom row first. colour is
/// false for 8 bits (the GUI's grey image) and true otherwise; the GUI
/// loader opens only 8 and 24 bits (loadImage refuses the others).
int bmpReadHeader(const std::string& path, ImageHeader& header);
/// colour = false reads an 8-bit file's palette red component into red only;
/// colour = true reads 1, 4, 8 or 24 bits into three planes.
int bmpRead(const std::string& path, const PlaneSet& planes, bool colour);

// --- TGA --------------------------------------------------------------------
/// Types 1, 2, 3, 9, 10, 11; colour is false for the grey types 3 and 11.
int tgaReadHeader(const std::string& path, ImageHeader& header);
/// colour = false fills red only (grey types: the grey value; others: red).
int tgaRead(const std::string& path, const PlaneSet& planes, bool colour);
/// Bottom-left origin, uncompressed: type 3 for depth 8 (the red plane),
/// type 2 otherwise (red, green and blue planes).
/// depth 8 (grey plane), 16, 24 or 32; anything else is kUnsupportedLayout.
int tgaWrite(const std::string& path, const PlaneSet& planes, const WriteRect& rect, int depth);

// --- GIF (reader only) --------------------------------------------------------
/// The logical screen size is the image size; always colour.
int gifReadHeader(const std::string& path, ImageHeader& header);
/// Stores the first image at its position on the screen (parts outside the
/// screen are cut off, uncovered pixels keep their value); later images
/// are skipped.
int gifRead(const std::string& path, const PlaneSet& planes);

// --- Whole images -------------------------------------------------------------
/// An image in memory with the planes it owns.
struct Image {
  int rows = 0;
  int columns = 0;
  bool colour = false;
  ByteMatrixPtr red, green, blue;  ///< grey images: red only
  PlaneSet planes() const { return {red.get(), green.get(), blue.get()}; }
};

/// Allocates zero-filled planes for rows x columns (three when colour).
/// @returns kFormatOk or kMissingArgument when memory is short.
int allocateImage(Image& image, int rows, int columns, bool colour);

/// Loads by the format of the last three characters of the path, lower-cased:
/// "tif", "jpg", "bmp", "tga", "gif" (photo.TIF loads, photo.tiff does not).
/// @returns kFormatOk, a reader's code, or kCannotOpen for any other name.
int loadImage(const std::string& path, Image& image);

/// Loads as the one plane every detection reads: a colour picture becomes
/// its luminance (the engine's value of each pixel, watermark_colour.h), a
/// grey one stays as it is; the image comes back grey (red only). A JPEG is
/// converted while it decodes, so its colour planes are never held.
/// @returns the codes of loadImage.
int loadLuminance(const std::string& path, Image& image);

struct SaveOptions {
  TiffOptions tiff;
  JpegOptions jpeg;
  int tgaDepth = 24;  ///< 8 for grey images
};
/// The batch saving defaults: TIFF LZW with RGB (colour) or min-is-black
/// (grey); JPEG quality 95 without chroma subsampling; TGA 24 or 8 bits.
SaveOptions defaultSaveOptions(bool colour);

/// Saves the whole image by the last three characters of the path: "tif",
/// "jpg" or "tga"; anything else is kUnsupportedLayout. A grey image saved
/// as 16, 24 or 32-bit TGA repeats its plane in every channel; a colour
/// image cannot be saved as 8-bit TGA (kUnsupportedLayout).
int saveImage(const std::string& path, const Image& image, const SaveOptions& options);

// --- The catalogue -------------------------------------------------------------
/// One file format: the extension that names it and its whole-file steps.
struct ImageFormat {
  const char* extension;  ///< lower case, without the dot: "tif"
  /// The header step of the format's reader.
  int (*readHeader)(const std::string& path, ImageHeader& header);
  /// The read step; `colour` picks three planes or the first (GIF always
  /// fills three).
  int (*read)(const std::string& path, const PlaneSet& planes, bool colour);
  /// Writes a whole image as saveImage does; nullptr for a format without a
  /// writer.
  int (*write)(const std::string& path, const Image& image, const SaveOptions& options);
};

/// Every format, in the order a folder's images are listed: tif, jpg, bmp,
/// tga, gif. loadImage and saveImage choose from this table.
const ImageFormat* imageFormatsBegin();
const ImageFormat* imageFormatsEnd();

/// The format of an extension without the dot, compared without case
/// ("TIF" finds tif); nullptr for any other text.
const ImageFormat* findImageFormat(const std::string& extension);

}  // namespace image_engine

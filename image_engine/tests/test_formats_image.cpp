// Whole-image loading and saving, and the process-wide size limit applied
// by every reader and writer.
#include <functional>

#include "image_engine/sample_image.h"
#include "image_engine/watermark_colour.h"
#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

/// Restores the default limit when a test ends.
struct LimitGuard {
  // The limit is shared by the whole process, so a guard has to outlive every call that is meant
  // to see it. The destructor sets 4096 by 4096 instead of the values it found, so guards do not
  // nest: when an inner one ends, the outer one's limit is gone too.
  explicit LimitGuard(int rows, int columns) { setImageSizeLimit(rows, columns); }
  ~LimitGuard() { setImageSizeLimit(4096, 4096); }
};

// The pixels depend only on position, so two calls with the same size give the same picture. A
// grey image gets the first channel of the colour pattern, which makes its red plane equal to that
// of the colour image.
Image filledImage(int rows, int columns, bool colour) {
  Image image;
  EXPECT_EQ(allocateImage(image, rows, columns, colour), kFormatOk);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const Rgb v = colourAt(r, c, 5);
      image.red->at(r, c) = v[0];
      if (colour) {
        image.green->at(r, c) = v[1];
        image.blue->at(r, c) = v[2];
      }
    }
  return image;
}

/// Writes rows x columns files of all five formats (named size.ext) while
/// the limit is raised, returning their paths.
std::vector<std::string> makeAllFormats(const TempDir& dir, int rows, int columns) {
  // The writers obey the limit as well, so a 4097-row file could not be produced under the default
  // of 4096. The guard ends with this function and leaves 4096 in force, whatever the caller had
  // set before.
  LimitGuard wide(16384, 16384);
  const std::string stem = dir.path(std::to_string(rows) + "x" + std::to_string(columns));
  const Image image = filledImage(rows, columns, true);
  const WriteRect all{0, rows, 0, columns};
  EXPECT_EQ(tiffWrite(stem + ".tif", image.planes(), true, all, {kRgb, kLzw}), kFormatOk);
  EXPECT_EQ(jpegWrite(stem + ".jpg", image.planes(), true, all, {80, true}), kFormatOk);
  EXPECT_EQ(tgaWrite(stem + ".tga", image.planes(), all, 24), kFormatOk);
  // saveImage refuses .bmp and .gif, so these two files are assembled by the fixtures. Both are
  // filled with palette index 1.
  BmpSpec bmp;
  bmp.rows = rows;
  bmp.columns = columns;
  bmp.bits = 8;
  bmp.palette = {{0, 0, 0}, {9, 9, 9}};
  bmp.coloursUsed = 2;
  bmp.indices.assign(rows, std::vector<int>(columns, 1));
  writeFile(stem + ".bmp", makeBmp(bmp));
  GifFrame frame;
  frame.width = columns;
  frame.height = rows;
  frame.indices.assign(static_cast<size_t>(rows) * columns, 1);
  writeFile(stem + ".gif", makeGif("GIF89a", columns, rows, {{0, 0, 0}, {1, 2, 3}}, {frame}));
  return {stem + ".tif", stem + ".jpg", stem + ".tga", stem + ".bmp", stem + ".gif"};
}

// An oversized TIFF is reported as kTiffError, while the other four formats give kOutsideLimits.
// The path needs at least three characters; with fewer, the subtraction wraps round and substr
// throws.
int expectedRefusal(const std::string& path) {
  return path.substr(path.size() - 3) == "tif" ? kTiffError : kOutsideLimits;
}

TEST(ImageSizeLimit, EveryReaderRefusesLargerHeaders) {
  TempDir dir;
  struct Case {
    int limit;
    int rows, columns;
    bool accepted;
  };
  // Each limit is tried at its exact value, then one row over and one column over. The other
  // dimension stays at 10, so a refusal can come from just one of the two checks.
  const Case cases[] = {
      {4096, 4096, 10, true},  {4096, 4097, 10, false}, {4096, 10, 4097, false},
      {2048, 2048, 10, true},  {2048, 2049, 10, false}, {2048, 10, 2049, false},
  };
  for (const Case& k : cases) {
    // The files must exist before the guard on the next line is built. In the other order the
    // guard inside makeAllFormats would reset the limit to 4096 as it ended, and the 2049-row
    // files would be accepted in the 2048 cases.
    const std::vector<std::string> paths = makeAllFormats(dir, k.rows, k.columns);
    LimitGuard limit(k.limit, k.limit);
    EXPECT_EQ(imageRowLimit(), k.limit);
    EXPECT_EQ(imageColumnLimit(), k.limit);
    for (const std::string& path : paths) {
      SCOPED_TRACE(testing::Message() << path << " limit " << k.limit);
      // A fresh image for each file keeps planes from an earlier load out of the null check below.
      Image image;
      const int status = loadImage(path, image);
      if (k.accepted) {
        EXPECT_EQ(status, kFormatOk);
        EXPECT_EQ(image.rows, k.rows);
        EXPECT_EQ(image.columns, k.columns);
      } else {
        EXPECT_EQ(status, expectedRefusal(path));
        EXPECT_EQ(image.red, nullptr);
      }
    }
  }
}

TEST(ImageSizeLimit, EveryWriterRefusesLargerRectangles) {
  TempDir dir;
  LimitGuard limit(2048, 2048);
  // Allocation is expected to succeed although 2049 rows exceed the limit of 2048 just set,
  // because the test needs an oversized image in memory to hand to the writers.
  const Image image = filledImage(2049, 4, true);
  const WriteRect tooTall{0, 2049, 0, 4};
  // End rows are exclusive, so this covers 2049 - 1 = 2048 rows, exactly the limit. The same image
  // can thus be written in part: the writers measure the rectangle and not the planes behind it.
  const WriteRect fits{1, 2049, 0, 4};
  EXPECT_EQ(tiffWrite(dir.path("a.tif"), image.planes(), true, tooTall, {}), kOutsideLimits);
  EXPECT_EQ(jpegWrite(dir.path("a.jpg"), image.planes(), true, tooTall, {}), kOutsideLimits);
  EXPECT_EQ(tgaWrite(dir.path("a.tga"), image.planes(), tooTall, 24), kOutsideLimits);
  // The refusal comes before the file is created, so nothing is left on disk.
  EXPECT_FALSE(std::filesystem::exists(dir.path("a.tif")));
  EXPECT_EQ(tiffWrite(dir.path("b.tif"), image.planes(), true, fits, {}), kFormatOk);
  EXPECT_EQ(jpegWrite(dir.path("b.jpg"), image.planes(), true, fits, {}), kFormatOk);
  EXPECT_EQ(tgaWrite(dir.path("b.tga"), image.planes(), fits, 24), kFormatOk);
  // saveImage takes no rectangle, so all 2049 rows count and the limit applies.
  EXPECT_EQ(saveImage(dir.path("c.tif"), image, defaultSaveOptions(true)), kOutsideLimits);
}

TEST(LoadImage, ChoosesTheReaderByTheLastThreeCharacters) {
  TempDir dir;
  const Image image = filledImage(6, 5, true);
  ASSERT_EQ(tiffWrite(dir.path("photo.TIF"), image.planes(), true, {0, 6, 0, 5}, {}), kFormatOk);
  ASSERT_EQ(jpegWrite(dir.path("photo.JpG"), image.planes(), true, {0, 6, 0, 5}, {}), kFormatOk);
  // The copies hold valid TIFF and JPEG data, so a refusal can only come from the name:
  // "photo.tiff" ends in "iff" and "photo.jpeg" in "peg", and neither ending selects a reader.
  std::filesystem::copy_file(dir.path("photo.TIF"), dir.path("photo.tiff"));
  std::filesystem::copy_file(dir.path("photo.JpG"), dir.path("photo.jpeg"));
  std::filesystem::copy_file(dir.path("photo.TIF"), dir.path("photo.png"));
  Image loaded;
  EXPECT_EQ(loadImage(dir.path("photo.TIF"), loaded), kFormatOk);
  EXPECT_TRUE(loaded.colour);
  EXPECT_EQ(loaded.red->at(3, 2), image.red->at(3, 2));
  EXPECT_EQ(loadImage(dir.path("photo.JpG"), loaded), kFormatOk);
  // On entry, loaded still holds the JPEG read just above. The null check in the loop therefore
  // also shows that a failed load drops the planes of an earlier success.
  for (const char* name : {"photo.tiff", "photo.jpeg", "photo.png", "ab", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loadImage(dir.path(name), loaded), kCannotOpen);
    EXPECT_EQ(loaded.red, nullptr);
  }
  // A TIFF named .bmp goes to the BMP reader and fails there.
  std::filesystem::copy_file(dir.path("photo.TIF"), dir.path("photo.bmp"));
  EXPECT_EQ(loadImage(dir.path("photo.bmp"), loaded), kBmpUnsupported);
}

TEST(LoadImage, DecidesGreyOrColourPerFormat) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    int status;
    bool colour;
  };
  // Builds a 4 x 3 bitmap. At 24 bits the pixels carry the colour themselves; at lower depths the
  // palette has 2^bits entries, such as 16 for 4 bits, and each pixel uses index 0.
  auto bmp = [](int bits) {
    BmpSpec s;
    s.rows = 3;
    s.columns = 4;
    s.bits = bits;
    if (bits == 24) {
      s.pixels.assign(3, std::vector<Rgb>(4, Rgb{1, 2, 3}));
    } else {
      s.palette.assign(size_t{1} << bits, Rgb{7, 8, 9});
      s.indices.assign(3, std::vector<int>(4, 0));
    }
    return makeBmp(s);
  };
  // The data length is rows x columns x bytes per pixel: 2 x 2 x 1 = 4 for type 3 at 8 bits, and 2
  // x 2 x 3 = 12 for type 2 at 24 bits.
  auto tga = [](int type) {
    TgaSpec s;
    s.type = type;
    s.depth = type == 3 ? 8 : 24;
    s.rows = 2;
    s.columns = 2;
    s.data.assign(type == 3 ? 4 : 12, 77);
    return makeTga(s);
  };
  // The outcome follows the format and depth, not the colours present. The 8-bit bitmap counts as
  // grey although its palette entry {7, 8, 9} has unequal channels, and the GIF counts as colour
  // although it holds just black and white.
  const Case cases[] = {
      {"grey8.bmp", [&] { return bmp(8); }, kFormatOk, false},
      {"colour24.bmp", [&] { return bmp(24); }, kFormatOk, true},
      {"four.bmp", [&] { return bmp(4); }, kBmpUnsupported, false},
      {"one.bmp", [&] { return bmp(1); }, kBmpUnsupported, false},
      {"grey.tga", [&] { return tga(3); }, kFormatOk, false},
      {"colour.tga", [&] { return tga(2); }, kFormatOk, true},
      {"any.gif", [] {
         GifFrame f;
         f.width = 2;
         f.height = 2;
         f.indices = {0, 1, 1, 0};
         return makeGif("GIF87a", 2, 2, {{0, 0, 0}, {255, 255, 255}}, {f});
       }, kFormatOk, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    writeFile(dir.path(k.name), k.make());
    Image image;
    EXPECT_EQ(loadImage(dir.path(k.name), image), k.status);
    // A refused file has no planes or colour flag worth comparing.
    if (k.status != kFormatOk) continue;
    EXPECT_EQ(image.colour, k.colour);
    EXPECT_NE(image.red, nullptr);
    // The green and blue planes exist exactly when the image is in colour, so callers may test
    // either the flag or the pointers.
    EXPECT_EQ(image.green != nullptr, k.colour);
    EXPECT_EQ(image.blue != nullptr, k.colour);
  }
}

TEST(SaveImage, WritesByExtensionWithTheDefaults) {
  TempDir dir;
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    const Image image = filledImage(9, 7, colour);
    // The defaults depend on the image kind: photometric and TGA depth change with it, while
    // compression, quality and chroma sampling stay the same.
    const SaveOptions defaults = defaultSaveOptions(colour);
    EXPECT_EQ(defaults.tiff.compression, kLzw);
    EXPECT_EQ(defaults.tiff.photometric, colour ? kRgb : kMinBlack);
    EXPECT_EQ(defaults.jpeg.quality, 95);
    EXPECT_FALSE(defaults.jpeg.chromaSubsampling);
    EXPECT_EQ(defaults.tgaDepth, colour ? 24 : 8);
    for (const char* name : {"out.tif", "out.TGA", "out.jpg"}) {
      SCOPED_TRACE(name);
      const std::string path = dir.path(name);
      ASSERT_EQ(saveImage(path, image, defaults), kFormatOk);
      Image back;
      ASSERT_EQ(loadImage(path, back), kFormatOk);
      EXPECT_EQ(back.colour, colour);
      EXPECT_EQ(back.rows, 9);
      EXPECT_EQ(back.columns, 7);
      // JPEG is lossy, so its samples may differ slightly after a round trip; the TIFF and TGA
      // files must give back identical values.
      if (std::string(name) != "out.jpg") {
        for (int r = 0; r < 9; ++r)
          for (int c = 0; c < 7; ++c) ASSERT_EQ(back.red->at(r, c), image.red->at(r, c));
      }
    }
  }
}

TEST(SaveImage, TgaDepthFollowsTheImage) {
  TempDir dir;
  const Image grey = filledImage(3, 4, false);
  const Image colour = filledImage(3, 4, true);
  SaveOptions options;
  // Asking for 24 bits with a grey image is allowed. The one plane is repeated in all three
  // channels, so the file loads as colour and its green sample equals the grey source.
  options.tgaDepth = 24;
  const std::string path = dir.path("g.tga");
  ASSERT_EQ(saveImage(path, grey, options), kFormatOk);
  Image back;
  ASSERT_EQ(loadImage(path, back), kFormatOk);
  EXPECT_TRUE(back.colour);
  EXPECT_EQ(back.green->at(1, 2), grey.red->at(1, 2));
  // The reverse is refused, since an 8-bit file cannot hold three channels. Depth 15 is refused
  // for the same colour image.
  options.tgaDepth = 8;
  EXPECT_EQ(saveImage(path, colour, options), kUnsupportedLayout);
  options.tgaDepth = 15;
  EXPECT_EQ(saveImage(path, colour, options), kUnsupportedLayout);
  EXPECT_EQ(saveImage(dir.path("x.bmp"), colour, defaultSaveOptions(true)), kUnsupportedLayout);
  EXPECT_EQ(saveImage(dir.path("x.gif"), colour, defaultSaveOptions(true)), kUnsupportedLayout);
  // A default-constructed image has no planes, which counts as a missing argument and not as an
  // unsupported layout.
  EXPECT_EQ(saveImage(dir.path("x.tif"), Image{}, defaultSaveOptions(true)), kMissingArgument);
  EXPECT_FALSE(std::filesystem::exists(dir.path("x.bmp")));
}

TEST(AllocateImage, RefusesEmptySizes) {
  Image image;
  EXPECT_EQ(allocateImage(image, 0, 5, true), kMissingArgument);
  EXPECT_EQ(allocateImage(image, 5, -1, false), kMissingArgument);
  ASSERT_EQ(allocateImage(image, 2, 3, false), kFormatOk);
  EXPECT_EQ(image.green, nullptr);
  // The last element of the 2 x 3 plane is read to show that new planes start at zero.
  EXPECT_EQ(image.red->at(1, 2), 0);
}

// Detection reads one luminance plane; it must hold exactly what loading the
// whole picture and converting it gives, for every format and layout.
TEST(LoadLuminance, EqualsTheLuminanceOfTheWholePicture) {
  TempDir dir;
  // Odd sizes exercise the eight-pixel steps' tails.
  const int rows = 37, columns = 45;
  // Both images come from the same pattern: 37 = 4 x 8 + 5 rows and 45 = 5 x 8 + 5 columns leave a
  // tail of five each way.
  const Image rgb = filledImage(rows, columns, true);
  const Image grey = filledImage(rows, columns, false);
  const WriteRect all{0, rows, 0, columns};
  // A busier, larger picture: many colours, several scanline groups per
  // libjpeg call, and a width that is no multiple of eight.
  Image photo;
  ASSERT_EQ(makeSampleImage(photo, 161, 203, true, 11), kFormatOk);
  const WriteRect photoAll{0, 161, 0, 203};
  struct Case {
    const char* name;
    std::function<int(const std::string&)> write;
  };
  const Case cases[] = {
      {"c444.jpg", [&](const std::string& p) { return jpegWrite(p, rgb.planes(), true, all, {90, false}); }},
      {"c420.jpg", [&](const std::string& p) { return jpegWrite(p, rgb.planes(), true, all, {75, true}); }},
      {"grey.jpg", [&](const std::string& p) { return jpegWrite(p, grey.planes(), false, all, {90, false}); }},
      {"photo444.jpg", [&](const std::string& p) { return jpegWrite(p, photo.planes(), true, photoAll, {90, false}); }},
      {"photo420.jpg", [&](const std::string& p) { return jpegWrite(p, photo.planes(), true, photoAll, {97, true}); }},
      {"colour.tif", [&](const std::string& p) { return tiffWrite(p, rgb.planes(), true, all, {kRgb, kLzw}); }},
      {"grey.tif", [&](const std::string& p) { return tiffWrite(p, grey.planes(), false, all, {kMinBlack, kLzw}); }},
      {"colour.tga", [&](const std::string& p) { return tgaWrite(p, rgb.planes(), all, 24); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    ASSERT_EQ(c.write(path), kFormatOk);
    Image whole, plane;
    ASSERT_EQ(loadImage(path, whole), kFormatOk);
    ASSERT_EQ(loadLuminance(path, plane), kFormatOk);
    EXPECT_FALSE(plane.colour);
    EXPECT_EQ(plane.green, nullptr);
    ASSERT_EQ(plane.rows, whole.rows);
    ASSERT_EQ(plane.columns, whole.columns);
    for (int r = 0; r < whole.rows; ++r)
      for (int col = 0; col < whole.columns; ++col) {
        // The expected value is worked out from the loaded RGB samples, rounding and clamping
        // included. Equality is exact even for JPEG, so a plane taken from the file's own Y
        // channel would fail wherever its rounding differs from this conversion.
        const int expected = whole.colour ? colour::clampByte(colour::fastY(whole.red->at(r, col), whole.green->at(r, col),
                                                                            whole.blue->at(r, col)))
                                          : whole.red->at(r, col);
        ASSERT_EQ(plane.red->at(r, col), expected) << r << "," << col;
      }
  }
  // A file that cannot be read gives loadImage's code.
  for (const char* name : {"missing.jpg", "missing.tif", "missing.xyz"}) {
    // The two codes are compared with each other and not with a constant, so the test holds
    // whichever code loadImage picks, provided both functions agree.
    Image none, whole;
    EXPECT_EQ(loadLuminance(dir.path(name), none), loadImage(dir.path(name), whole)) << name;
  }
}

}  // namespace

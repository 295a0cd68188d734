// TIFF through libtiff: writer tags and values for every photometric and
// compression choice, reading the layouts libtiff's RGBA interface covers,
// and refusals without any output.
#include <tiffio.h>

#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

// Seed 2 has to match the `colourAt` call that rebuilds the expected rectangle further down. A
// grey image gets only its red plane filled, which then holds the grey values.
Image testImage(int rows, int columns, bool colour) {
  Image image;
  EXPECT_EQ(allocateImage(image, rows, columns, colour), kFormatOk);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const Rgb v = colourAt(r, c, 2);
      image.red->at(r, c) = v[0];
      if (colour) {
        image.green->at(r, c) = v[1];
        image.blue->at(r, c) = v[2];
      }
    }
  return image;
}

// Closing matters for more than the handle: for a file opened for writing, `TIFFClose` also writes
// out pending data and the directory. `unique_ptr` skips the deleter for null, so a failed open
// needs no special care.
struct TiffDeleter {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

// Integer luma with weights adding up to 1000, truncated: (10, 20, 30) gives 18150 / 1000 = 18. A
// grey image uses red for the three channels and gets exactly its own value back. The writer has
// to truncate in the same way, as the comparison is exact.
uint8_t greyOf(const Image& image, int r, int c) {
  const unsigned red = image.red->at(r, c);
  const unsigned green = image.colour ? image.green->at(r, c) : red;
  const unsigned blue = image.colour ? image.blue->at(r, c) : red;
  return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue) / 1000);
}

Loaded readTiff(const std::string& path, bool forceColour = false) {
  return readWith(path, tiffReadHeader, tiffRead, forceColour);
}

TEST(TiffWriter, WritesTheStatedTagsAndValuesForEveryChoice) {
  TempDir dir;
  const int rows = 70, columns = 9;  // three strips, the last one short
  for (bool colour : {true, false})
    for (int photometric : {kMinWhite, kMinBlack, kRgb})
      for (int compression : {kNoCompression, kLzw, kPackBits}) {
        SCOPED_TRACE(testing::Message() << "colour " << colour << " photometric " << photometric
                                        << " compression " << compression);
        const Image source = testImage(rows, columns, colour);
        const std::string path = dir.path("w.tif");
        // A grey source is also written as RGB and a colour source as grey, so the file's layout
        // follows `photometric` and not the source.
        ASSERT_EQ(tiffWrite(path, source.planes(), colour, {0, rows, 0, columns}, {photometric, compression}),
                  kFormatOk);
        Tiff tif(TIFFOpen(path.c_str(), "r"));
        ASSERT_TRUE(tif);
        // `TIFFGetField` is variadic and the compiler cannot check its pointers: sizes and rows
        // per strip need 32-bit variables, the other tags here 16-bit ones. The zeros make an
        // absent tag fail the comparison instead of leaving the value undefined.
        uint32_t width = 0, length = 0, rowsPerStrip = 0;
        uint16_t bits = 0, samples = 0, photo = 0, planar = 0, comp = 0, orientation = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        EXPECT_EQ(width, static_cast<uint32_t>(columns));
        EXPECT_EQ(length, static_cast<uint32_t>(rows));
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(samples, photometric == kRgb ? 3 : 1);
        // The constants passed to the writer are compared directly with the tag values in the
        // file, here and for the compression, so they must stay equal to libtiff's numbers.
        EXPECT_EQ(photo, photometric);
        EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(comp, compression);
        EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
        // With 32 rows per strip the 70 rows split into 32, 32 and 6.
        EXPECT_EQ(rowsPerStrip, 32u);
        // Holds one row of interleaved samples: 27 bytes for RGB, 9 for grey.
        std::vector<uint8_t> line(TIFFScanlineSize(tif.get()));
        // Mismatches are summed over the picture and tested once, so a failure reports how many
        // samples differ and not a message for each.
        int wrong = 0;
        for (int r = 0; r < rows; ++r) {
          // Rows are read in ascending order, which suits compressed strips, as they decode from
          // their start. The call returns 1 on success and -1 on error.
          ASSERT_EQ(TIFFReadScanline(tif.get(), line.data(), static_cast<uint32_t>(r), 0), 1);
          for (int c = 0; c < columns; ++c) {
            if (photometric == kRgb) {
              const uint8_t red = source.red->at(r, c);
              wrong += line[3 * c] != red;
              // A grey source saved as RGB repeats its red plane in all three samples.
              wrong += line[3 * c + 1] != (colour ? source.green->at(r, c) : red);
              wrong += line[3 * c + 2] != (colour ? source.blue->at(r, c) : red);
            } else {
              // Not inverted for min-is-white.
              wrong += line[c] != greyOf(source, r, c);
            }
          }
        }
        EXPECT_EQ(wrong, 0);

        // And back through the reader; min-is-white is inverted by libtiff.
        Loaded l = readTiff(path);
        ASSERT_EQ(l.status, kFormatOk);
        EXPECT_EQ(l.header.layout, photometric);
        // Whether the result has colour depends on the file alone: a colour source saved as grey
        // comes back grey.
        EXPECT_EQ(l.header.colour, photometric == kRgb);
        Picture expected(rows, std::vector<Rgb>(columns));
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < columns; ++c) {
            if (photometric == kRgb) {
              const uint8_t red = source.red->at(r, c);
              expected[r][c] = {red, colour ? source.green->at(r, c) : red, colour ? source.blue->at(r, c) : red};
            } else {
              const uint8_t g = greyOf(source, r, c);
              // The writer stores the grey value as it is, even under min-is-white, so the reader
              // returns the negative: a stored 18 comes back as 237.
              const uint8_t shown = photometric == kMinWhite ? static_cast<uint8_t>(255 - g) : g;
              expected[r][c] = {shown, shown, shown};
            }
          }
        expectPlanes(l.image.planes(), l.header.colour, expected);
      }
}

TEST(TiffWriter, MinWhiteAndMinBlackHoldTheSameBytes) {
  TempDir dir;
  // Without compression both files have the same layout, which allows a comparison byte by byte.
  const Image source = testImage(40, 13, true);
  const std::string white = dir.path("white.tif"), black = dir.path("black.tif");
  ASSERT_EQ(tiffWrite(white, source.planes(), true, {0, 40, 0, 13}, {kMinWhite, kNoCompression}), kFormatOk);
  ASSERT_EQ(tiffWrite(black, source.planes(), true, {0, 40, 0, 13}, {kMinBlack, kNoCompression}), kFormatOk);
  Bytes a = readFile(white), b = readFile(black);
  ASSERT_EQ(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  // Only the photometric tag's value differs.
  EXPECT_EQ(differing, 1u);
}

TEST(TiffWriter, WritesTheRectangleAndRefusesBadRequests) {
  TempDir dir;
  const Image source = testImage(10, 12, true);
  const std::string path = dir.path("r.tif");
  // Rows 3 to 7 and columns 2 to 10, so the file has 5 rows of 9 pixels and starts at source pixel
  // (3, 2).
  ASSERT_EQ(tiffWrite(path, source.planes(), true, {3, 8, 2, 11}, {kRgb, kLzw}), kFormatOk);
  Loaded l = readTiff(path);
  ASSERT_EQ(l.status, kFormatOk);
  Picture expected(5, std::vector<Rgb>(9));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 9; ++c) expected[r][c] = colourAt(r + 3, c + 2, 2);
  expectPlanes(l.image.planes(), true, expected);

  const std::string untouched = dir.path("keep.tif");
  // As in the TGA test, the two bytes show that a request is checked before the file is opened for
  // writing.
  writeFile(untouched, {9, 9});
  // The first two requests name a photometric and a compression outside the three of each that the
  // writer test uses. The third ends one row past the 10-row source, and the fourth asks for
  // colour with only a red plane.
  EXPECT_EQ(tiffWrite(untouched, source.planes(), true, {0, 10, 0, 12}, {3, kLzw}), kUnsupportedLayout);
  EXPECT_EQ(tiffWrite(untouched, source.planes(), true, {0, 10, 0, 12}, {kRgb, 7}), kUnsupportedLayout);
  EXPECT_EQ(tiffWrite(untouched, source.planes(), true, {0, 11, 0, 12}, {kRgb, kLzw}), kOutsideLimits);
  EXPECT_EQ(tiffWrite(untouched, PlaneSet{source.red.get()}, true, {0, 10, 0, 12}, {kRgb, kLzw}),
            kMissingArgument);
  EXPECT_EQ(readFile(untouched), (Bytes{9, 9}));
  // The request itself is valid here and the open fails. This writer reports that as `kTiffError`,
  // where the TGA writer returns `kCannotOpen`.
  EXPECT_EQ(tiffWrite(dir.path("no/folder.tif"), source.planes(), true, {0, 10, 0, 12}, {kRgb, kLzw}), kTiffError);
}

/// Writes a TIFF with libtiff directly: the tags, then rows of raw bytes
/// through the strip or tile interface the layout needs.
using TagSetter = std::function<void(TIFF*)>;
// Tags go first because libtiff needs the dimensions and sample format before it accepts pixel
// data. The file is complete only once `tif` is closed on return, so callers may read it
// afterwards. The ASSERT leaves just this helper, not the calling test.
void writeRawTiff(const std::string& path, const TagSetter& tags, const std::function<void(TIFF*)>& data) {
  Tiff tif(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(tif);
  tags(tif.get());
  data(tif.get());
}

// Sets up a strip layout with interleaved samples. Callers may set further tags afterwards, and a
// later value replaces the one given here, as the separate planes case does.
void basicTags(TIFF* t, uint32_t width, uint32_t length, int bits, int samples, int photometric) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Four rows per strip split the six-row pictures into strips of 4 and 2 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
}

TEST(TiffReader, ReadsLayoutsOfTheRgbaInterface) {
  TempDir dir;
  const std::string path = dir.path("in.tif");
  const int rows = 6, columns = 5;
  // `tags` and `data` are handed to `writeRawTiff`, while `expected` gives the colour at a picture
  // position, counted from the top left whatever the storage order.
  struct Case {
    const char* name;
    TagSetter tags;
    std::function<void(TIFF*)> data;
    bool colour;
    std::function<Rgb(int, int)> expected;
  };
  // Makes a `data` function that asks `byte` for each byte of each stored row. The inner lambda
  // captures by copy because it is called after this one has returned.
  auto scanlines = [](int bytesPerRow, std::function<uint8_t(int, int)> byte) {
    return [=](TIFF* t) {
      std::vector<uint8_t> line(bytesPerRow);
      for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < bytesPerRow; ++i) line[i] = byte(r, i);
        TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), 0);
      }
    };
  };
  // TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte in both halves, so
  // 200 becomes 0xc8c8 and 255 becomes 65535, and scaling down to 8 bits gives the original back.
  uint16_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = static_cast<uint16_t>(i * 257);
    green[i] = static_cast<uint16_t>((255 - i) * 257);
    blue[i] = static_cast<uint16_t>(((i * 3) & 255) * 257);
  }
  const Case cases[] = {
      {"16-bit RGB", [](TIFF* t) { basicTags(t, columns, rows, 16, 3, PHOTOMETRIC_RGB); },
       [](TIFF* t) {
         std::vector<uint16_t> line(3 * columns);
         for (int r = 0; r < rows; ++r) {
           for (int c = 0; c < columns; ++c) {
             const Rgb v = colourAt(r, c);
             // The same factor of 257 widens each sample, so the 8-bit result should equal
             // `colourAt` exactly.
             for (int k = 0; k < 3; ++k) line[3 * c + k] = static_cast<uint16_t>(v[k] * 257);
           }
           TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), 0);
         }
       },
       true, [](int r, int c) { return colourAt(r, c); }},
      {"palette", [&](TIFF* t) {
         basicTags(t, columns, rows, 8, 1, PHOTOMETRIC_PALETTE);
         // Has to follow `basicTags`: libtiff takes the length of the three arrays from the bits
         // per sample, here 2^8 = 256 entries each.
         TIFFSetField(t, TIFFTAG_COLORMAP, red, green, blue);
       },
       scanlines(columns, [](int r, int i) { return static_cast<uint8_t>(r * 40 + i); }), true,
       [](int r, int c) {
         // The highest index is 5 * 40 + 4 = 204, so it fits in a byte. Row 2, column 3 uses entry
         // 83 and expects (83, 172, 249).
         const int i = r * 40 + c;
         return Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 3) & 255)};
       }},
      {"separate planes", [](TIFF* t) {
         basicTags(t, columns, rows, 8, 3, PHOTOMETRIC_RGB);
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
       },
       [](TIFF* t) {
         std::vector<uint8_t> line(columns);
         // The last argument of the scanline call selects the plane, so each plane is written with
         // all its rows before the next one begins.
         for (uint16_t s = 0; s < 3; ++s)
           for (int r = 0; r < rows; ++r) {
             for (int c = 0; c < columns; ++c) line[c] = colourAt(r, c)[s];
             TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), s);
           }
       },
       true, [](int r, int c) { return colourAt(r, c); }},
      {"tiles", [](TIFF* t) {
         basicTags(t, columns, rows, 8, 3, PHOTOMETRIC_RGB);
         TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
         TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
       },
       [](TIFF* t) {
         std::vector<uint8_t> tile(16 * 16 * 3, 0);
         // One 16 x 16 tile holds the whole 5 x 6 picture. Rows inside it are 16 pixels apart, not
         // 5, so pixel (1, 0) starts at byte 48. The rest stays zero and must not show up in the
         // result.
         for (int r = 0; r < rows; ++r)
           for (int c = 0; c < columns; ++c)
             for (int k = 0; k < 3; ++k) tile[(r * 16 + c) * 3 + k] = colourAt(r, c)[k];
         TIFFWriteTile(t, tile.data(), 0, 0, 0, 0);
       },
       true, [](int r, int c) { return colourAt(r, c); }},
      {"1-bit min-is-black", [](TIFF* t) { basicTags(t, columns, rows, 1, 1, PHOTOMETRIC_MINISBLACK); },
       scanlines(1, [](int r, int) { return static_cast<uint8_t>(r % 2 ? 0xa8 : 0x50); }), false,
       [](int r, int c) {
         // The leftmost pixel is the highest bit. 0xa8 begins 10101 and 0x50 begins 01010, so odd
         // rows start white, even rows start black, and the last three bits are padding.
         const uint8_t v = ((r % 2 ? 0xa8 : 0x50) >> (7 - c)) & 1 ? 255 : 0;
         return Rgb{v, v, v};
       }},
      {"4-bit min-is-white", [](TIFF* t) { basicTags(t, columns, rows, 4, 1, PHOTOMETRIC_MINISWHITE); },
       scanlines(3, [](int r, int i) { return static_cast<uint8_t>(((r + 2 * i) & 15) << 4 | ((r + 2 * i + 1) & 15)); }),
       false,
       [](int r, int c) {
         // Each byte holds two pixels, the left one in the high half, so sample c of row r is (r +
         // c) & 15. Multiplying by 17 stretches 0 to 15 over 0 to 255, and min-is-white inverts
         // it: row 2, column 3 holds 5, giving 255 - 85 = 170.
         const uint8_t v = static_cast<uint8_t>(255 - ((r + c) & 15) * 17);
         return Rgb{v, v, v};
       }},
      {"bottom-left orientation", [](TIFF* t) {
         basicTags(t, columns, rows, 8, 3, PHOTOMETRIC_RGB);
         // The first stored row is now the bottom of the picture, so the data function writes
         // picture row 5 first. The reader has to turn the rows round to match `expected`.
         TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
       },
       scanlines(3 * columns, [](int r, int i) { return colourAt(rows - 1 - r, i / 3)[i % 3]; }), true,
       [](int r, int c) { return colourAt(r, c); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    writeRawTiff(path, k.tags, k.data);
    Loaded l = readTiff(path);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.colour, k.colour);
    EXPECT_EQ(l.header.rows, rows);
    EXPECT_EQ(l.header.columns, columns);
    Picture expected(rows, std::vector<Rgb>(columns));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) expected[r][c] = k.expected(r, c);
    expectPlanes(l.image.planes(), k.colour, expected);
  }
}

TEST(TiffReader, RefusesBadFilesWithoutPrintingAnything) {
  TempDir dir;
  const Image source = testImage(20, 16, true);
  const std::string good = dir.path("good.tif");
  ASSERT_EQ(tiffWrite(good, source.planes(), true, {0, 20, 0, 16}, {kRgb, kNoCompression}), kFormatOk);
  const Bytes whole = readFile(good);

  // libtiff's default handlers print errors and warnings to stderr. Capturing starts only after
  // the good file is written, so the empty output expected below concerns the reader alone.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ImageHeader h;
  EXPECT_EQ(tiffReadHeader(dir.path("missing.tif"), h), kTiffError);
  const std::string bad = dir.path("bad.tif");
  // The bytes 0x42 0x42 are neither of the byte order marks, II and MM, that a TIFF begins with.
  writeFile(bad, Bytes(200, 0x42));
  EXPECT_EQ(tiffReadHeader(bad, h), kTiffError);
  Image image;
  ASSERT_EQ(allocateImage(image, 20, 16, true), kFormatOk);
  EXPECT_EQ(tiffRead(bad, image.planes(), true), kTiffError);
  writeFile(bad, Bytes());
  EXPECT_EQ(tiffRead(bad, image.planes(), true), kTiffError);
  // Cut inside the pixel data, before libtiff's directory.
  writeFile(bad, Bytes(whole.begin(), whole.begin() + 100));
  EXPECT_EQ(tiffRead(bad, image.planes(), true), kTiffError);
  Image wrong;
  // Rows and columns are swapped against the 20 x 16 file, so the pixel count agrees and only the
  // separate dimensions reveal the mismatch.
  ASSERT_EQ(allocateImage(wrong, 16, 20, true), kFormatOk);
  EXPECT_EQ(tiffRead(good, wrong.planes(), true), kOutsideLimits);
  EXPECT_EQ(tiffRead(good, PlaneSet{}, true), kMissingArgument);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

/// A little-endian TIFF of 10 x 10 RGB pixels built by hand, with one
/// entry's value replaced; pixel data are 300 bytes at offset 8.
Bytes handMadeTiff(uint16_t tagToChange, uint32_t value, bool tiled = false) {
  Bytes b{'I', 'I', 42, 0};
  // The 8-byte header is followed by 10 * 10 * 3 = 300 pixel bytes, which puts the directory at
  // offset 308.
  const uint32_t dataOffset = 8, ifdOffset = 8 + 300;
  put32(b, ifdOffset);
  for (int i = 0; i < 300; ++i) put8(b, static_cast<unsigned>(i));
  // TIFF wants directory entries in ascending tag order, so the strip and tile entries are added
  // at the places their numbers demand and not grouped together.
  std::vector<std::array<uint32_t, 3>> entries;  // tag, type, value
  entries.push_back({256, 3, 10});
  entries.push_back({257, 3, 10});
  entries.push_back({258, 3, 8});
  entries.push_back({259, 3, 1});
  entries.push_back({262, 3, 2});
  if (!tiled) entries.push_back({273, 4, dataOffset});
  entries.push_back({277, 3, 3});
  if (!tiled) {
    entries.push_back({278, 3, 10});
    entries.push_back({279, 4, 300});
  } else {
    entries.push_back({322, 4, 16});
    entries.push_back({323, 4, 16});
    entries.push_back({324, 4, dataOffset});
    entries.push_back({325, 4, 300});
  }
  put16(b, static_cast<unsigned>(entries.size()));
  for (auto e : entries) {
    if (e[0] == tagToChange) e[2] = value;
    put16(b, e[0]);
    put16(b, e[1]);
    // A count of 1 lets the value sit inside the entry itself, so no entry refers to data
    // elsewhere except through the offsets meant to.
    put32(b, 1);
    // A type 3 value fills the first two of the four value bytes and zeros fill the rest, so a
    // replacement for such an entry has to stay below 65536. Type 4 entries take the full 32 bits.
    if (e[1] == 3) {
      put16(b, e[2]);
      put16(b, 0);
    } else {
      put32(b, e[2]);
    }
  }
  // A next-directory offset of 0 ends the chain after this one directory.
  put32(b, 0);
  return b;
}

TEST(TiffReader, RefusesHostileSizesAndOffsets) {
  TempDir dir;
  const std::string path = dir.path("hostile.tif");
  Image image;
  ASSERT_EQ(allocateImage(image, 10, 10, true), kFormatOk);
  // This read is the control: since the unmodified strip file is accepted, a refusal of its
  // altered copies below is due to the one changed value.
  writeFile(path, handMadeTiff(0, 0));
  ASSERT_EQ(tiffRead(path, image.planes(), true), kFormatOk);  // the unchanged file is fine
  // Pixel data count upwards from 0, so the second pixel's red sample is byte 3.
  EXPECT_EQ(image.red->at(0, 1), 3);
  // An uncompressed strip claiming more bytes than the file holds is read
  // for the bytes it needs, without a matching allocation.
  writeFile(path, handMadeTiff(279, 0x7fffffffu));
  EXPECT_EQ(tiffRead(path, image.planes(), true), kFormatOk);
  struct Case {
    const char* name;
    uint16_t tag;
    uint32_t value;
    bool tiled;
  };
  // Each case replaces one entry, and `tiled` has to fit the tag, because 322 and 324 exist only
  // in the tiled form and 273 only in the strip form. The 4097 rows give `kTiffError` here, where
  // the TGA reader answers `kOutsideLimits`.
  const Case cases[] = {
      {"strip past the end", 273, 0x7ffffff0u, false},
      {"tiles of 65536 x 65536", 322, 65536, true},
      {"tile past the end", 324, 0x7ffffff0u, true},
      {"4097 rows", 257, 4097, false},
      {"width 0", 256, 0, false},
      {"16 samples", 277, 16, false},
      {"bits per sample 3", 258, 3, false},
  };
  // One capture spans the whole loop, so a message from libtiff in any case makes the final check
  // fail.
  testing::internal::CaptureStderr();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    writeFile(path, handMadeTiff(k.tag, k.value, k.tiled));
    EXPECT_EQ(tiffRead(path, image.planes(), true), kTiffError);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

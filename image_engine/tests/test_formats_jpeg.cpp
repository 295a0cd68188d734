// JPEG through libjpeg: saving options checked with libjpeg itself, round
// trips, colour spaces, and refusals that print nothing.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image_engine/sample_image.h"

#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

// Gentle gradients keep the JPEG error small enough for the tolerances used below. Sizes must stay
// modest or the bytes wrap and create sharp edges: at 64 x 64 the largest red is 40 + 126 + 63 =
// 229 and the smallest green is 200 - 63 - 63 = 74.
Image smoothImage(int rows, int columns, bool colour) {
  Image image;
  EXPECT_EQ(allocateImage(image, rows, columns, colour), kFormatOk);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      image.red->at(r, c) = static_cast<uint8_t>(40 + r * 2 + c);
      if (colour) {
        image.green->at(r, c) = static_cast<uint8_t>(200 - r - c);
        image.blue->at(r, c) = static_cast<uint8_t>(90 + 40 * std::sin(r * 0.1) + c / 2);
      }
    }
  return image;
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

/// What libjpeg itself says about a (valid) file.
struct JpegFacts {
  int components = 0;
  int colourSpace = 0;
  // Four entries cover the largest component count used here, CMYK and YCCK; inspect stops at four
  // even if a header declares more.
  int samplingH[4] = {};
  int samplingV[4] = {};
  bool progressive = false;
  // Starts true and is and-ed with each table entry, so one value above 255 makes it false for
  // good.
  bool baselineTables = true;
  // The first entry of quantisation table 0, or 0 if the file defines no such table. It shows
  // which quality the file was written with.
  int firstLuminanceQuant = 0;
};

// A file opened with libjpeg itself and its header read.
struct LibjpegReader {
  // The decompressor is created even when the file did not open, so the destructor has a valid
  // object to destroy in both cases; users must test file before touching cinfo. The standard
  // error manager exits the process on a fatal error, so this is for well-formed files.
  explicit LibjpegReader(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {
    EXPECT_TRUE(file);
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    if (!file) return;
    jpeg_stdio_src(&cinfo, file.get());
    jpeg_read_header(&cinfo, TRUE);
  }
  ~LibjpegReader() { jpeg_destroy_decompress(&cinfo); }
  // cinfo.err points at the errors member of the same object, and cinfo owns libjpeg's memory. A
  // copy would refer to the other object's error manager and release that memory twice.
  LibjpegReader(const LibjpegReader&) = delete;
  LibjpegReader& operator=(const LibjpegReader&) = delete;

  std::unique_ptr<std::FILE, FileCloser> file;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
};

// Reads the header without decoding any pixels. If the file cannot be opened the facts keep their
// defaults, and components of 0 then fails the comparisons in the tests.
JpegFacts inspect(const std::string& path) {
  JpegFacts facts;
  LibjpegReader reader(path);
  if (!reader.file) return facts;
  jpeg_decompress_struct& cinfo = reader.cinfo;
  facts.components = cinfo.num_components;
  facts.colourSpace = cinfo.jpeg_color_space;
  for (int i = 0; i < cinfo.num_components && i < 4; ++i) {
    facts.samplingH[i] = cinfo.comp_info[i].h_samp_factor;
    facts.samplingV[i] = cinfo.comp_info[i].v_samp_factor;
  }
  facts.progressive = cinfo.progressive_mode;
  // libjpeg leaves the pointer null for a table slot the file has not defined, so each slot is
  // tested before its 64 entries are read.
  for (int t = 0; t < NUM_QUANT_TBLS; ++t)
    if (cinfo.quant_tbl_ptrs[t])
      for (int k = 0; k < DCTSIZE2; ++k) facts.baselineTables &= cinfo.quant_tbl_ptrs[t]->quantval[k] <= 255;
  facts.firstLuminanceQuant = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : 0;
  return facts;
}

Loaded readJpeg(const std::string& path, bool forceColour = false) {
  return readWith(path, jpegReadHeader, jpegRead, forceColour);
}

// Walks the size of the first matrix, so the second must be at least as large. The bytes are
// promoted to int before subtracting, so 3 - 5 gives -2 and not a wrapped 254.
int maxDifference(const ByteMatrix& a, const ByteMatrix& b) {
  int worst = 0;
  for (int r = 0; r < a.rows(); ++r)
    for (int c = 0; c < a.columns(); ++c) worst = std::max(worst, std::abs(a.at(r, c) - b.at(r, c)));
  return worst;
}

// libjpeg's own decoding to interleaved RGB (or grey) rows, one sample a
// byte: what the reader's planes must hold.
std::vector<uint8_t> libjpegSamples(const std::string& path, bool grey, int& rows, int& columns) {
  std::vector<uint8_t> samples;
  LibjpegReader reader(path);
  if (!reader.file) return samples;
  jpeg_decompress_struct& cinfo = reader.cinfo;
  // Has to come after the header is read, which resets this field to libjpeg's own choice, and
  // before decompression starts, which fixes it. The output size and component count used below
  // are settled by that start call.
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  rows = static_cast<int>(cinfo.output_height);
  columns = static_cast<int>(cinfo.output_width);
  const size_t stride = static_cast<size_t>(columns) * static_cast<size_t>(cinfo.output_components);
  samples.resize(stride * static_cast<size_t>(rows));
  // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter. Every row
  // must be read before jpeg_finish_decompress, which treats an early call as an error.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = samples.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return samples;
}

// libjpeg's own encoding of interleaved RGB (or grey) rows with the writer's
// settings: what the writer's files must be, byte for byte.
std::vector<uint8_t> libjpegFile(const Image& image, bool colour, const WriteRect& rect, int quality,
                                 bool subsampled) {
  // With a null buffer and zero size, jpeg_mem_dest allocates the memory with malloc and leaves it
  // to the caller, hence the free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which clears the rest of the
  // structure but keeps this pointer.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  // Rectangle ends are exclusive: {5, 70, 3, 142} gives 142 - 3 = 139 columns and 70 - 5 = 65
  // rows.
  cinfo.image_width = static_cast<JDIMENSION>(rect.endColumn - rect.firstColumn);
  cinfo.image_height = static_cast<JDIMENSION>(rect.endRow - rect.firstRow);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults are derived from in_color_space, so that is set first. For colour input they
  // choose 2 x 2 luminance sampling, which the next step brings down to 1 x 1 when no subsampling
  // is wanted; changing it before this call would be undone.
  jpeg_set_defaults(&cinfo);
  if (colour && !subsampled)
    for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Sized for three bytes a pixel in both cases. A grey row fills just the first third, and
  // libjpeg reads no further because input_components is 1.
  std::vector<uint8_t> line(static_cast<size_t>(rect.endColumn - rect.firstColumn) * 3);
  for (int r = rect.firstRow; r < rect.endRow; ++r) {
    size_t k = 0;
    for (int c = rect.firstColumn; c < rect.endColumn; ++c) {
      line[k++] = image.red->at(r, c);
      if (colour) {
        line[k++] = image.green->at(r, c);
        line[k++] = image.blue->at(r, c);
      }
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // buffer and size are final only after jpeg_finish_compress, as the library may swap in a larger
  // block while it writes. The bytes are copied out before that block is freed.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers need
// to know that the bytes they compare with are not empty.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return bytes;
  uint8_t chunk[4096];
  // The last chunk is usually short, so the number of bytes actually read decides how many are
  // appended.
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

// A busy picture whose width is no multiple of 16 or 8.
Image busyPicture(int rows, int columns) {
  Image image;
  EXPECT_EQ(makeSampleImage(image, rows, columns, true, 23), kFormatOk);
  return image;
}

TEST(JpegReader, PlanesHoldLibjpegsOwnSamples) {
  TempDir dir;
  // 157 = 9 x 16 + 13 and 83 = 5 x 16 + 3, so the right and bottom edges end in partly filled
  // blocks with and without subsampling.
  const Image picture = busyPicture(83, 157);
  struct Case {
    const char* name;
    int quality;
    bool subsampled;
  } cases[] = {{"c444.jpg", 90, false}, {"c420.jpg", 75, true}, {"c444q100.jpg", 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    ASSERT_EQ(jpegWrite(path, picture.planes(), true, {0, 83, 0, 157}, {c.quality, c.subsampled}), kFormatOk);
    int rows = 0, columns = 0;
    const std::vector<uint8_t> rgb = libjpegSamples(path, false, rows, columns);
    ASSERT_EQ(rows, 83);
    ASSERT_EQ(columns, 157);
    Image loaded;
    ASSERT_EQ(loadImage(path, loaded), kFormatOk);
    ASSERT_TRUE(loaded.colour);
    // Mismatches are counted and checked once, so a wrong decoder gives one number instead of
    // thousands of failures. No tolerance is needed: the reference is decoded from the same file,
    // so the coding loss is the same on both sides.
    long mismatches = 0;
    for (int r = 0; r < rows; ++r)
      for (int col = 0; col < columns; ++col) {
        // Three interleaved bytes a pixel: row 1, column 2 starts at (157 + 2) x 3 = 477.
        const uint8_t* p = rgb.data() + (static_cast<size_t>(r) * columns + col) * 3;
        if (loaded.red->at(r, col) != p[0] || loaded.green->at(r, col) != p[1] || loaded.blue->at(r, col) != p[2])
          ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(JpegWriter, FilesAreLibjpegsOwnEncodingOfTheRgbRows) {
  TempDir dir;
  const Image picture = busyPicture(83, 157);
  struct Case {
    const char* name;
    bool colour;
    WriteRect rect;
    int quality;
    bool subsampled;
  } cases[] = {{"all444.jpg", true, {0, 83, 0, 157}, 90, false},
               {"all420.jpg", true, {0, 83, 0, 157}, 90, true},
               {"part.jpg", true, {5, 70, 3, 142}, 60, false},
               {"grey.jpg", false, {2, 81, 1, 150}, 95, false}};
  // The rectangles include ones that start away from the origin, which catches a writer that
  // ignores the first row or column. The grey case passes the colour picture, so both encoders
  // must take the red plane alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    ASSERT_EQ(jpegWrite(path, picture.planes(), c.colour, c.rect, {c.quality, c.subsampled}), kFormatOk);
    const std::vector<uint8_t> expected = libjpegFile(picture, c.colour, c.rect, c.quality, c.subsampled);
    // If both encodings failed, two empty vectors would compare equal; this check rules that out.
    ASSERT_FALSE(expected.empty());
    // Compared as a plain bool so that a failure does not print both files.
    EXPECT_TRUE(fileBytes(path) == expected);
  }
}

TEST(JpegWriter, QualityAndSamplingAreThoseAskedFor) {
  TempDir dir;
  const std::string path = dir.path("q.jpg");
  const Image colour = smoothImage(40, 48, true);
  ASSERT_EQ(jpegWrite(path, colour.planes(), true, {0, 40, 0, 48}, {100, false}), kFormatOk);
  JpegFacts f = inspect(path);
  EXPECT_EQ(f.components, 3);
  EXPECT_EQ(f.colourSpace, JCS_YCbCr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.samplingH[i], 1) << i;
    EXPECT_EQ(f.samplingV[i], 1) << i;
  }
  EXPECT_FALSE(f.progressive);
  EXPECT_EQ(f.firstLuminanceQuant, 1);  // quality 100

  ASSERT_EQ(jpegWrite(path, colour.planes(), true, {0, 40, 0, 48}, {75, true}), kFormatOk);
  // Luminance sampled 2 x 2 against 1 x 1 for chroma means one chroma sample for every four
  // pixels.
  f = inspect(path);
  EXPECT_EQ(f.samplingH[0], 2);
  EXPECT_EQ(f.samplingV[0], 2);
  EXPECT_EQ(f.samplingH[1], 1);
  EXPECT_EQ(f.firstLuminanceQuant, 8);  // the standard table's 16 at quality 75

  // Quality 1 would need table values above 255 unless baseline is forced.
  ASSERT_EQ(jpegWrite(path, colour.planes(), true, {0, 40, 0, 48}, {1, false}), kFormatOk);
  f = inspect(path);
  EXPECT_TRUE(f.baselineTables);
  // Quality 1 scales the tables by 5000 percent, so the standard 16 would become 800; forcing
  // baseline caps it at 255.
  EXPECT_EQ(f.firstLuminanceQuant, 255);
  // Out-of-range qualities are clamped rather than refused.
  EXPECT_EQ(jpegWrite(path, colour.planes(), true, {0, 40, 0, 48}, {0, false}), kFormatOk);
  EXPECT_EQ(jpegWrite(path, colour.planes(), true, {0, 40, 0, 48}, {500, false}), kFormatOk);
  // This looks at the file from quality 500, the last one written to the path. A first entry of 1
  // is what quality 100 gave above, so 500 was clamped to 100.
  EXPECT_EQ(inspect(path).firstLuminanceQuant, 1);

  const Image grey = smoothImage(16, 24, false);
  ASSERT_EQ(jpegWrite(path, grey.planes(), false, {0, 16, 0, 24}, {90, false}), kFormatOk);
  f = inspect(path);
  EXPECT_EQ(f.components, 1);
  EXPECT_EQ(f.colourSpace, JCS_GRAYSCALE);
}

TEST(JpegReadWrite, RoundTripsColourAndGrey) {
  TempDir dir;
  const std::string path = dir.path("rt.jpg");
  struct Case {
    bool colour;
    int rows, columns;
    JpegOptions options;
    // The largest difference allowed for any single sample. Subsampled chroma loses more detail,
    // so that case gets 12 where full sampling at quality 100 gets 3 or less.
    int tolerance;
  };
  const Case cases[] = {
      {true, 37, 53, {100, false}, 3},
      {true, 64, 64, {95, true}, 12},
      {false, 31, 17, {100, false}, 2},
      {false, 1, 1, {90, false}, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << k.colour << " " << k.rows << "x" << k.columns);
    const Image source = smoothImage(k.rows, k.columns, k.colour);
    ASSERT_EQ(jpegWrite(path, source.planes(), k.colour, {0, k.rows, 0, k.columns}, k.options), kFormatOk);
    Loaded l = readJpeg(path);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.rows, k.rows);
    EXPECT_EQ(l.header.columns, k.columns);
    EXPECT_EQ(l.header.colour, k.colour);
    // The header's layout carries libjpeg's own colour space value, here that of the file and not
    // of the decoded output.
    EXPECT_EQ(l.header.layout, k.colour ? JCS_YCbCr : JCS_GRAYSCALE);
    EXPECT_LE(maxDifference(*l.image.red, *source.red), k.tolerance);
    if (k.colour) {
      EXPECT_LE(maxDifference(*l.image.green, *source.green), k.tolerance);
      EXPECT_LE(maxDifference(*l.image.blue, *source.blue), k.tolerance);
    }
  }
}

TEST(JpegReader, ColourFileReadAsGreyAndGreyFileReadAsColour) {
  TempDir dir;
  const std::string path = dir.path("c.jpg");
  const Image colour = smoothImage(16, 16, true);
  ASSERT_EQ(jpegWrite(path, colour.planes(), true, {0, 16, 0, 16}, {100, false}), kFormatOk);
  Image grey;
  ASSERT_EQ(allocateImage(grey, 16, 16, false), kFormatOk);
  // Grey planes with the colour flag off make the reader deliver luminance from a colour file.
  ASSERT_EQ(jpegRead(path, grey.planes(), false), kFormatOk);
  int worst = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      // The usual JPEG luminance weights applied to the source. Pixel (0, 0) is {40, 200, 90},
      // giving 11.96 + 117.4 + 10.26 = 139.62; the bound of 2 below leaves room for rounding and
      // coding loss.
      const double y = 0.299 * colour.red->at(r, c) + 0.587 * colour.green->at(r, c) + 0.114 * colour.blue->at(r, c);
      worst = std::max(worst, static_cast<int>(std::lround(std::abs(y - grey.red->at(r, c)))));
    }
  EXPECT_LE(worst, 2);

  const Image greySource = smoothImage(8, 8, false);
  ASSERT_EQ(jpegWrite(path, greySource.planes(), false, {0, 8, 0, 8}, {100, false}), kFormatOk);
  Image three;
  ASSERT_EQ(allocateImage(three, 8, 8, true), kFormatOk);
  ASSERT_EQ(jpegRead(path, three.planes(), true), kFormatOk);
  // A grey file read as colour must repeat its one channel in all three planes, so the differences
  // are exactly zero.
  EXPECT_EQ(maxDifference(*three.red, *three.green), 0);
  EXPECT_EQ(maxDifference(*three.red, *three.blue), 0);
}

/// Writes a file with libjpeg directly in a colour space the writer does not
/// offer.
void writeSpecial(const std::string& path, J_COLOR_SPACE space, int components, bool progressive, int rows,
                  int columns) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  // The assertion returns from this helper alone, and the calling test carries on. ASSERT macros
  // also require the function to return void.
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = static_cast<JDIMENSION>(columns);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // Chooses the file's colour space from the input: CMYK is stored as it is, while RGB becomes
  // YCbCr. The progressive script is added afterwards because it depends on the components set up
  // here.
  jpeg_set_defaults(&cinfo);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> line(static_cast<size_t>(columns) * components);
  for (int r = 0; r < rows; ++r) {
    // A ramp along the row that shifts by 9 each row and wraps at 256: row 2, byte 5 holds 23.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(r * 9 + i);
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

TEST(JpegReader, CmykAndYcckAreNotDecoded) {
  TempDir dir;
  const std::string path = dir.path("cmyk.jpg");
  for (J_COLOR_SPACE space : {JCS_CMYK}) {
    writeSpecial(path, space, 4, false, 8, 8);
    // The order matters: the first pass reads the CMYK file made above, and the second overwrites
    // the same path with a YCCK one. The file handle's scope ends with the inner block, so the
    // data is flushed before the reader opens it.
    for (bool asYcck : {false, true}) {
      if (asYcck) {
        // Re-encode through libjpeg's YCCK conversion.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file.get());
        cinfo.image_width = cinfo.image_height = 8;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&cinfo);
        // Must follow jpeg_set_defaults, which would otherwise put the colour space back to plain
        // CMYK.
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
        jpeg_start_compress(&cinfo, TRUE);
        // One row of 8 pixels with 4 components each, 32 bytes in all, sent eight times.
        std::vector<uint8_t> line(32, 100);
        for (int r = 0; r < 8; ++r) {
          JSAMPROW row = line.data();
          jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
      }
      SCOPED_TRACE(asYcck ? "YCCK" : "CMYK");
      ImageHeader h;
      ASSERT_EQ(jpegReadHeader(path, h), kFormatOk);
      EXPECT_EQ(h.layout, asYcck ? JCS_YCCK : JCS_CMYK);
      EXPECT_TRUE(h.colour);
      Image image;
      ASSERT_EQ(allocateImage(image, 8, 8, true), kFormatOk);
      // The read reports success but delivers no picture: the planes are zero throughout. Callers
      // that need to tell such a file from a black one have to look at the header's layout.
      EXPECT_EQ(jpegRead(path, image.planes(), true), kFormatOk);
      for (const ByteMatrix* plane : {image.red.get(), image.green.get(), image.blue.get()})
        for (size_t i = 0; i < plane->size(); ++i) ASSERT_EQ(plane->data()[i], 0);
    }
  }
}

TEST(JpegReader, ReadsProgressiveFiles) {
  TempDir dir;
  const std::string path = dir.path("p.jpg");
  // The RGB input is stored as YCbCr, so apart from the progressive scans this is an ordinary
  // colour file.
  writeSpecial(path, JCS_RGB, 3, true, 24, 40);
  Loaded l = readJpeg(path);
  ASSERT_EQ(l.status, kFormatOk);
  EXPECT_TRUE(l.header.colour);
  EXPECT_EQ(l.header.rows, 24);
}

TEST(JpegReader, RefusesBadFilesWithoutPrintingAnything) {
  TempDir dir;
  const std::string good = dir.path("good.jpg");
  const Image source = smoothImage(32, 32, true);
  ASSERT_EQ(jpegWrite(good, source.planes(), true, {0, 32, 0, 32}, {90, false}), kFormatOk);
  const Bytes whole = readFile(good);
  const std::string bad = dir.path("bad.jpg");
  Image image;
  ASSERT_EQ(allocateImage(image, 32, 32, true), kFormatOk);

  // libjpeg's standard error manager prints to stderr, so both streams are captured around all the
  // failing calls and must still be empty at the end.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ImageHeader h;
  EXPECT_EQ(jpegReadHeader(dir.path("missing.jpg"), h), kCannotOpen);
  EXPECT_EQ(jpegRead(dir.path("missing.jpg"), image.planes(), true), kCannotOpen);
  // The data does not begin with the 0xff 0xd8 marker that opens a JPEG, so even the header read
  // fails.
  writeFile(bad, Bytes(100, 0x55));
  EXPECT_EQ(jpegReadHeader(bad, h), kJpegError);
  EXPECT_EQ(jpegRead(bad, image.planes(), true), kJpegError);
  writeFile(bad, {});
  EXPECT_EQ(jpegRead(bad, image.planes(), true), kJpegError);
  // Cut in the middle of the headers: an error; cut in the scan data:
  // libjpeg warns, fills the rest and the read succeeds.
  writeFile(bad, Bytes(whole.begin(), whole.begin() + 80));
  EXPECT_EQ(jpegRead(bad, image.planes(), true), kJpegError);
  // Finds the start-of-scan marker, 0xff 0xda, keeping the last match. Compressed data cannot
  // imitate it, because a 0xff byte there is followed by a stuffed zero. The cut is then made
  // halfway from the marker to the end of the file: a marker at 600 in 1000 bytes cuts at 800.
  size_t scan = 0;
  for (size_t i = 0; i + 1 < whole.size(); ++i)
    if (whole[i] == 0xff && whole[i + 1] == 0xda) scan = i;
  ASSERT_GT(scan, 0u);
  writeFile(bad, Bytes(whole.begin(), whole.begin() + static_cast<long>((scan + whole.size()) / 2)));
  EXPECT_EQ(jpegRead(bad, image.planes(), true), kFormatOk);
  // Corrupt entropy data never crashes.
  Bytes flipped = whole;
  // Alters every seventh byte from the middle on, but leaves the last two, the end-of-image
  // marker, intact.
  for (size_t i = whole.size() / 2; i < whole.size() - 2; i += 7) flipped[i] ^= 0x5a;
  writeFile(bad, flipped);
  // Whether libjpeg recovers or gives up depends on which codes the changes hit, so either result
  // is accepted.
  const int status = jpegRead(bad, image.planes(), true);
  EXPECT_TRUE(status == kFormatOk || status == kJpegError) << status;
  Image wrong;
  // One column short of the file's 32. The planes must match the size in the header, so the read
  // is refused instead of cropped.
  ASSERT_EQ(allocateImage(wrong, 32, 31, true), kFormatOk);
  EXPECT_EQ(jpegRead(good, wrong.planes(), true), kOutsideLimits);
  // Only the red plane is supplied while colour is requested.
  EXPECT_EQ(jpegRead(good, PlaneSet{image.red.get()}, true), kMissingArgument);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JpegReader, SizeIsCheckedBeforeDecompressing) {
  // A header claiming 60000 x 60000 pixels in a tiny file.
  TempDir dir;
  const std::string path = dir.path("bomb.jpg");
  const Image source = smoothImage(8, 8, false);
  ASSERT_EQ(jpegWrite(path, source.planes(), false, {0, 8, 0, 8}, {90, false}), kFormatOk);
  Bytes b = readFile(path);
  // Finds the first baseline frame header, 0xff 0xc0. A result of 0 means not found, since a JPEG
  // begins with a different marker.
  size_t sof = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xc0) {
      sof = i;
      break;
    }
  ASSERT_GT(sof, 0u);
  // After the two marker bytes come a two-byte length and one precision byte, so height starts at
  // offset 5 and width at 7, high byte first: 0xea x 256 + 0x60 = 59904 + 96 = 60000.
  b[sof + 5] = 0xea;  // height 60000
  b[sof + 6] = 0x60;
  b[sof + 7] = 0xea;  // width 60000
  b[sof + 8] = 0x60;
  writeFile(path, b);
  ImageHeader h;
  EXPECT_EQ(jpegReadHeader(path, h), kOutsideLimits);
  Image image;
  ASSERT_EQ(allocateImage(image, 8, 8, false), kFormatOk);
  // The planes are a mere 8 x 8, so the reader has to refuse on the claimed size before it writes
  // any samples.
  EXPECT_EQ(jpegRead(path, image.planes(), false), kOutsideLimits);
}

TEST(JpegWriter, RefusesBadRequests) {
  TempDir dir;
  const Image source = smoothImage(8, 8, true);
  const std::string keep = dir.path("keep.jpg");
  // An existing file with known bytes shows that the three refusals below happen before the target
  // is opened, since opening it for writing would empty it.
  writeFile(keep, {4, 5});
  EXPECT_EQ(jpegWrite(keep, source.planes(), true, {0, 9, 0, 8}, {}), kOutsideLimits);
  // An empty rectangle, with equal first and end rows, gets the same code as one that reaches past
  // the image.
  EXPECT_EQ(jpegWrite(keep, source.planes(), true, {0, 0, 0, 8}, {}), kOutsideLimits);
  EXPECT_EQ(jpegWrite(keep, PlaneSet{source.red.get()}, true, {0, 8, 0, 8}, {}), kMissingArgument);
  EXPECT_EQ(readFile(keep), (Bytes{4, 5}));
  // Here the request itself is valid, and it is the missing folder that makes opening fail.
  EXPECT_EQ(jpegWrite(dir.path("no/folder.jpg"), source.planes(), true, {0, 8, 0, 8}, {}), kCannotOpen);
  // A rectangle inside the image.
  const std::string part = dir.path("part.jpg");
  ASSERT_EQ(jpegWrite(part, source.planes(), true, {2, 7, 1, 4}, {100, false}), kFormatOk);
  ImageHeader h;
  ASSERT_EQ(jpegReadHeader(part, h), kFormatOk);
  // Ends are exclusive: 7 - 2 = 5 rows and 4 - 1 = 3 columns.
  EXPECT_EQ(h.rows, 5);
  EXPECT_EQ(h.columns, 3);
}

}  // namespace

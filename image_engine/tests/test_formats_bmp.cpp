// BMP reader: every accepted layout and every refusal.
#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

// Green counts down from 255, so up to 256 entries are all different. The channels also run at
// different steps, so swapping two of them changes the colour: entry 34 is (103, 221, 240).
std::vector<Rgb> makePalette(int entries) {
  std::vector<Rgb> p;
  for (int i = 0; i < entries; ++i)
    p.push_back({static_cast<uint8_t>(i * 3 + 1), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 2)});
  return p;
}

/// A BMP of the given depth with indices (or colours) varying over the
/// picture, and the picture it shows.
BmpSpec layout(int bits, int rows, int columns, int paletteEntries, Picture& expected) {
  BmpSpec s;
  s.rows = rows;
  s.columns = columns;
  s.bits = bits;
  expected.assign(rows, std::vector<Rgb>(columns));
  // The 24-bit case leaves palette and indices empty, since makeBmp reads pixels at this depth and
  // indices at the others. paletteEntries may be 0 here; below it is a divisor and must be
  // positive.
  if (bits == 24) {
    s.pixels.assign(rows, std::vector<Rgb>(columns));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) expected[r][c] = s.pixels[r][c] = colourAt(r, c);
    return s;
  }
  s.palette = makePalette(paletteEntries);
  s.indices.assign(rows, std::vector<int>(columns));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // The modulo keeps the index valid for a short palette too: row 1, column 2 gives 13, which
      // is entry 13 of 16 but entry 2 of 11.
      const int index = (r * 3 + c * 5) % paletteEntries;
      s.indices[r][c] = index;
      expected[r][c] = s.palette[index];
    }
  return s;
}

Loaded readBmp(const std::string& path, bool colour) {
  return readWith(path, bmpReadHeader, bmpRead, colour);
}

TEST(BmpReader, ReadsEveryAcceptedLayout) {
  struct Case {
    int bits, rows, columns, paletteEntries;
    uint32_t coloursUsed;
    size_t gap;
    uint32_t infoSize;
  };
  // A coloursUsed of 0 goes with a full palette for the depth (2, 16 or 256 entries), while 11 and
  // 40 describe short ones. The widths cover rows with and without padding: 33 one-bit pixels need
  // 8 bytes, three 24-bit pixels fill 9 of 12 bytes, and four fill their 12 exactly.
  const Case cases[] = {
      {1, 5, 1, 2, 0, 0, 40},    {1, 3, 33, 2, 2, 0, 40},     {1, 4, 9, 2, 0, 6, 40},
      {4, 5, 3, 16, 0, 0, 40},   {4, 6, 9, 11, 11, 0, 40},    {4, 2, 16, 16, 0, 3, 40},
      {8, 3, 1, 256, 0, 0, 40},  {8, 7, 5, 40, 40, 0, 40},    {8, 4, 13, 256, 0, 9, 124},
      {24, 1, 1, 0, 0, 0, 40},   {24, 5, 3, 0, 0, 0, 40},     {24, 6, 7, 0, 0, 5, 40},
      {24, 2, 4, 0, 0, 0, 108},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bits << " bits, " << k.rows << "x" << k.columns << ", gap " << k.gap
                                    << ", info " << k.infoSize);
    Picture expected;
    BmpSpec s = layout(k.bits, k.rows, k.columns, k.paletteEntries, expected);
    s.coloursUsed = k.coloursUsed;
    s.gap = k.gap;
    s.infoSize = k.infoSize;
    const std::string path = dir.path("a.bmp");
    writeFile(path, makeBmp(s));
    // Colour is forced because the header step reports 8-bit files as grey. With three planes
    // allocated, green and blue can be compared at each depth.
    Loaded l = readBmp(path, true);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.rows, k.rows);
    EXPECT_EQ(l.header.columns, k.columns);
    EXPECT_EQ(l.header.layout, k.bits);
    EXPECT_EQ(l.header.colour, k.bits != 8);
    expectPlanes(l.image.planes(), true, expected);
  }
}

TEST(BmpReader, GreyReadKeepsThePaletteRed) {
  TempDir dir;
  Picture expected;
  const BmpSpec s = layout(8, 4, 6, 256, expected);
  const std::string path = dir.path("g.bmp");
  writeFile(path, makeBmp(s));
  Loaded l = readBmp(path, false);
  ASSERT_EQ(l.status, kFormatOk);
  EXPECT_FALSE(l.header.colour);
  EXPECT_EQ(l.image.green, nullptr);
  // Red differs from green and from blue in each palette entry, so a reader that took its grey
  // value from another channel would fail here.
  expectPlanes(l.image.planes(), false, expected);
}

TEST(BmpReader, RefusesWhatItDoesNotSupport) {
  TempDir dir;
  Picture unused;
  const std::string path = dir.path("bad.bmp");
  struct Case {
    const char* name;
    // change edits the spec before the bytes are built, and patch edits the finished bytes,
    // leaving the rest of the file as it was. A null entry skips that stage.
    std::function<void(BmpSpec&)> change;
    std::function<void(Bytes&)> patch;
    int expected;
  };
  // The patched offsets are 14 for the info header size, 18 for the width, 22 for the height and
  // 28 for the low byte of the bit depth. A zero or negative width counts as unsupported
  // (0xfffffff0 is -16 when read as signed), whereas a positive size that is too large gets
  // kOutsideLimits.
  const Case cases[] = {
      {"RLE8", [](BmpSpec& s) { s.compression = 1; }, nullptr, kBmpUnsupported},
      {"RLE4", [](BmpSpec& s) { s.compression = 2; }, nullptr, kBmpUnsupported},
      {"bitfields", [](BmpSpec& s) { s.compression = 3; }, nullptr, kBmpUnsupported},
      {"16 bits", nullptr, [](Bytes& b) { b[28] = 16; }, kBmpUnsupported},
      {"32 bits", nullptr, [](Bytes& b) { b[28] = 32; }, kBmpUnsupported},
      {"2 bits", nullptr, [](Bytes& b) { b[28] = 2; }, kBmpUnsupported},
      {"signature", nullptr, [](Bytes& b) { b[1] = 'A'; }, kBmpUnsupported},
      {"core header", nullptr, [](Bytes& b) { set32(b, 14, 12); }, kBmpUnsupported},
      {"top-down", [](BmpSpec& s) { s.heightSign = -1; }, nullptr, kBmpUnsupported},
      {"zero width", nullptr, [](Bytes& b) { set32(b, 18, 0); }, kBmpUnsupported},
      {"negative width", nullptr, [](Bytes& b) { set32(b, 18, 0xfffffff0u); }, kBmpUnsupported},
      {"huge height", nullptr, [](Bytes& b) { set32(b, 22, 0x7fffffffu); }, kOutsideLimits},
      {"4097 rows", nullptr, [](Bytes& b) { set32(b, 22, 4097); }, kOutsideLimits},
      {"4097 columns", nullptr, [](Bytes& b) { set32(b, 18, 4097); }, kOutsideLimits},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BmpSpec s = layout(8, 4, 5, 256, unused);
    // The comma expression first lets change edit s in place and then yields s, so the assignment
    // keeps the edited spec.
    if (k.change) s = (k.change(s), s);
    Bytes b = makeBmp(s);
    if (k.patch) k.patch(b);
    writeFile(path, b);
    ImageHeader h;
    EXPECT_EQ(bmpReadHeader(path, h), k.expected);
    // The read step checks on its own, whatever planes it is given.
    Image image;
    ASSERT_EQ(allocateImage(image, 4, 5, true), kFormatOk);
    EXPECT_EQ(bmpRead(path, image.planes(), true), k.expected);
  }
}

TEST(BmpReader, RefusesCorruptOffsetsPalettesAndData) {
  TempDir dir;
  const std::string path = dir.path("bad.bmp");
  Picture unused;
  struct Case {
    const char* name;
    int bits;
    std::function<void(BmpSpec&)> change;
    std::function<void(Bytes&)> patch;
  };
  // The 24-bit file has 16-byte rows and 118 bytes in all, so an offset of 58 leaves 60 bytes
  // where 64 are needed. Its last byte is padding after 15 colour bytes, which means that missing
  // padding alone is enough for a refusal. In the 8-bit file the palette runs from 54 to 1078, and
  // offset 454 falls inside it.
  const Case cases[] = {
      {"offset inside the palette", 8, nullptr, [](Bytes& b) { set32(b, 10, 54 + 4 * 100); }},
      {"offset inside the header", 24, nullptr, [](Bytes& b) { set32(b, 10, 20); }},
      {"offset past the end", 24, nullptr, [](Bytes& b) { set32(b, 10, 0xfffffff0u); }},
      {"offset leaves too little data", 24, nullptr, [](Bytes& b) { set32(b, 10, 54 + 4); }},
      {"pixel data cut", 24, nullptr, [](Bytes& b) { b.pop_back(); }},
      {"palette cut", 8, nullptr, [](Bytes& b) { b.resize(54 + 10); }},
      {"more colours than the depth allows", 4,
       [](BmpSpec& s) {
         // Four bits can name 16 entries, so 17 is one too many even though no stored index goes
         // past 15.
         s.palette = makePalette(17);
         s.coloursUsed = 17;
       },
       nullptr},
      {"index beyond the used colours", 8,
       [](BmpSpec& s) {
         s.palette = makePalette(4);
         s.coloursUsed = 4;
         // This index must survive the clean-up loop below, which spares the value 200 by name. It
         // is then the one index in the picture outside the four colours.
         s.indices[2][3] = 200;
       },
       nullptr},
      {"1-bit index beyond a one-colour palette", 1,
       [](BmpSpec& s) {
         s.palette = makePalette(1);
         s.coloursUsed = 1;
         s.indices[0][0] = 1;
       },
       nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BmpSpec s = layout(k.bits, 4, 5, k.bits == 24 ? 0 : (1 << k.bits), unused);
    if (k.change) k.change(s);
    // Indices were made for the full palette, so after a change shortened it the leftovers are set
    // to 0 and the planted index alone causes the refusal. One-bit pictures are exempt, because
    // there the bad index is 1 itself. At 24 bits there are no indices and nothing happens.
    for (auto& row : s.indices)
      for (int& i : row)
        if (i >= static_cast<int>(s.palette.size()) && i != 200 && !(k.bits == 1)) i = 0;
    Bytes b = makeBmp(s);
    if (k.patch) k.patch(b);
    writeFile(path, b);
    Image image;
    ASSERT_EQ(allocateImage(image, 4, 5, true), kFormatOk);
    EXPECT_EQ(bmpRead(path, image.planes(), true), kBmpUnsupported);
  }
}

TEST(BmpReader, EveryTruncationIsRefused) {
  TempDir dir;
  Picture expected;
  BmpSpec s = layout(4, 3, 7, 16, expected);
  const Bytes whole = makeBmp(s);
  const std::string path = dir.path("cut.bmp");
  // The whole file is 130 bytes: 54 of headers, 64 of palette and three 4-byte rows. Length 0 is
  // included, so an empty file is expected to be unsupported, not impossible to open.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    Image image;
    ASSERT_EQ(allocateImage(image, 3, 7, true), kFormatOk);
    EXPECT_EQ(bmpRead(path, image.planes(), true), kBmpUnsupported);
  }
}

TEST(BmpReader, ChecksFilesAndPlanes) {
  TempDir dir;
  ImageHeader h;
  EXPECT_EQ(bmpReadHeader(dir.path("missing.bmp"), h), kCannotOpen);
  Image image;
  ASSERT_EQ(allocateImage(image, 4, 5, true), kFormatOk);
  EXPECT_EQ(bmpRead(dir.path("missing.bmp"), image.planes(), true), kCannotOpen);
  EXPECT_EQ(bmpRead(dir.path(""), image.planes(), true), kCannotOpen);  // a folder

  Picture expected;
  const std::string path = dir.path("p.bmp");
  writeFile(path, makeBmp(layout(24, 4, 5, 0, expected)));
  EXPECT_EQ(bmpRead(path, PlaneSet{}, true), kMissingArgument);
  // Red alone is not enough when colour is asked for; the missing green and blue planes are
  // reported before anything is stored.
  EXPECT_EQ(bmpRead(path, PlaneSet{image.red.get(), nullptr, nullptr}, true), kMissingArgument);
  Image wrong;
  ASSERT_EQ(allocateImage(wrong, 4, 6, true), kFormatOk);
  // The planes are one column wider than the 4 by 5 picture, so a larger target is refused as
  // well.
  EXPECT_EQ(bmpRead(path, wrong.planes(), true), kOutsideLimits);
  // The same file reads well into matching planes, which shows that the refusals above came from
  // the planes.
  EXPECT_EQ(bmpRead(path, image.planes(), true), kFormatOk);
}

}  // namespace

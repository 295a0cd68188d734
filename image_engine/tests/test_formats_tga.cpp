// TGA reader and writer: every accepted layout, run-length packets, origin
// and interleave, refusals, and writer round trips.
#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

/// The raw bytes of a direct value of the given depth and the colour it
/// stands for.
Bytes encodeDirect(int bits, int r, int c, int seed, Rgb& shown) {
  // Both outputs come from the same colour: the returned bytes go into the file, and `shown` is
  // what a reader should give back for them. Depth 8 keeps only the first channel and repeats it,
  // so the value counts as grey both as a pixel and as a colour map entry.
  const Rgb v = colourAt(r, c, seed);
  Bytes b;
  switch (bits) {
    case 8:
      put8(b, v[0]);
      shown = {v[0], v[0], v[0]};
      break;
    case 15:
    case 16: {
      // Five bits per channel survive and come back shifted up with zeros below, not stretched to
      // the full range: 255 becomes 31 and is shown as 248. Only depth 16 sets the top bit, and
      // `shown` is the same either way.
      const unsigned r5 = v[0] >> 3, g5 = v[1] >> 3, b5 = v[2] >> 3;
      // The top bit (attribute) must be ignored.
      put16(b, (r5 << 10) | (g5 << 5) | b5 | (bits == 16 ? 0x8000u : 0u));
      shown = {static_cast<uint8_t>(r5 << 3), static_cast<uint8_t>(g5 << 3), static_cast<uint8_t>(b5 << 3)};
      break;
    }
    // Depths 24 and 32 store blue, green, red. The fourth byte at depth 32 is a non-zero filler
    // that `shown` leaves out, so a reader that let it affect the colour would fail the
    // comparison.
    default:
      put8(b, v[2]);
      put8(b, v[1]);
      put8(b, v[0]);
      if (bits == 32) put8(b, 0x5a);
      shown = v;
      break;
  }
  return b;
}

/// Picture row of each stored row, written out independently of the reader.
std::vector<int> storedOrder(int rows, int descriptor) {
  std::vector<int> picture;  // top-down index sequence of stored rows
  // The top two descriptor bits choose the interleave: 0x40 gives a stride of 2 and 0x80 a stride
  // of 4. With 5 rows and 0x40 the passes collect 0, 2, 4 and then 1, 3.
  const int interleave = descriptor >> 6;
  const int stride = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  for (int start = 0; start < stride; ++start)
    for (int r = start; r < rows; r += stride) picture.push_back(r);
  // With bit 0x20 clear the stored rows start at the bottom of the picture, so each index is
  // mirrored after interleaving. The 5-row sequence 0, 2, 4, 1, 3 turns into 4, 2, 0, 3, 1.
  if (!(descriptor & 0x20))
    for (int& r : picture) r = rows - 1 - r;
  return picture;
}

// The tests fill this by position, so the field order matters: reordering fields would silently
// change the cases. `mapFirst` comes last because most cases leave it at its default.
struct Layout {
  int type;
  int depth;
  int mapBits;  ///< colour-mapped types only
  int descriptor;
  int rows;
  int columns;
  int mapFirst = 0;
};

// Builds the file description and the picture it should decode to in one pass. Pixels are appended
// in stored order, while `expected` is indexed by picture row, so a reader that mishandles origin
// or interleave puts rows in the wrong place.
TgaSpec buildTga(const Layout& k, Picture& expected) {
  TgaSpec s;
  s.type = k.type;
  s.depth = k.depth;
  s.rows = k.rows;
  s.columns = k.columns;
  s.descriptor = k.descriptor;
  // Three identification bytes sit between the 18-byte header and the colour map or pixels, so a
  // reader has to skip them. The "map cut" case counts on this length.
  s.id = {'i', 'd', '!'};
  expected.assign(k.rows, std::vector<Rgb>(k.columns));
  const bool mapped = k.type == 1 || k.type == 9;
  std::vector<Rgb> map;
  if (mapped) {
    s.mapType = 1;
    s.mapFirst = k.mapFirst;
    s.mapLength = 20;
    s.mapBits = k.mapBits;
    for (int i = 0; i < s.mapLength; ++i) {
      Rgb shown;
      // Map entries use seed 9 and pixels use seed 0.
      const Bytes e = encodeDirect(k.mapBits, i, 3 * i, 9, shown);
      s.map.insert(s.map.end(), e.begin(), e.end());
      map.push_back(shown);
    }
  }
  // Rounds up to whole bytes, so 15-bit pixels take (15 + 7) / 8 = 2 bytes, like 16-bit ones.
  const int pixelBytes = (k.depth + 7) / 8;
  Bytes raw;
  const std::vector<int> order = storedOrder(k.rows, k.descriptor);
  for (int stored = 0; stored < k.rows; ++stored) {
    const int r = order[stored];
    for (int c = 0; c < k.columns; ++c) {
      if (mapped) {
        // Runs of equal indices give the run-length versions run packets.
        const int entry = ((r + c / 3) % 20);
        // The file stores the index counted from `mapFirst`, while the local map starts at 0. With
        // `mapFirst` 7, entry 2 is written as 9 but still expects `map[2]`.
        put8(raw, static_cast<unsigned>(entry + k.mapFirst));
        expected[r][c] = map[entry];
      } else {
        Rgb shown;
        // Rounding the column down to an even number gives columns 0 and 1 the same colour, then 2
        // and 3, and so on, so direct-colour data also contains runs to pack.
        const Bytes e = encodeDirect(k.depth, r, (c / 2) * 2, 0, shown);
        raw.insert(raw.end(), e.begin(), e.end());
        expected[r][c] = shown;
      }
    }
  }
  // Types 9 and up are the run-length versions. The packer gets the whole pixel stream and the
  // pixel size but no row length, so it cannot end packets at row boundaries.
  s.data = k.type >= 9 ? rlePack(raw, pixelBytes) : raw;
  return s;
}

Loaded readTga(const std::string& path, bool forceColour = false) {
  return readWith(path, tgaReadHeader, tgaRead, forceColour);
}

TEST(TgaReader, ReadsEveryAcceptedLayout) {
  std::vector<Layout> cases;
  // Covers both origins, bottom-up and top-down, without interleave. The interleaved layouts are
  // added one by one below.
  for (int descriptor : {0x00, 0x20}) {
    for (int type : {2, 10})
      for (int depth : {15, 16, 24, 32}) cases.push_back({type, depth, 0, descriptor, 5, 7});
    for (int type : {3, 11}) cases.push_back({type, 8, 0, descriptor, 6, 9});
    for (int type : {1, 9})
      for (int mapBits : {8, 15, 16, 24, 32}) cases.push_back({type, 8, mapBits, descriptor, 4, 11});
  }
  cases.push_back({1, 8, 24, 0, 3, 5, 7});   // colour map starting at entry 7
  cases.push_back({9, 8, 16, 0x20, 3, 5, 2});
  cases.push_back({2, 24, 0, 0x40, 5, 3});   // two-way interleave
  cases.push_back({2, 24, 0, 0x60, 5, 3});
  cases.push_back({10, 32, 0, 0x80, 9, 2});  // four-way interleave
  cases.push_back({3, 8, 0, 0xa0, 6, 4});
  // `storedOrder` looks only at bits 0x20 and above, so the expected picture here is not mirrored.
  // At 200 x 300 it is also far larger than the other cases.
  cases.push_back({10, 24, 0, 0x10, 200, 300});  // right-to-left bit is ignored
  TempDir dir;
  const std::string path = dir.path("a.tga");
  for (const Layout& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " depth " << k.depth << " map " << k.mapBits
                                    << " descriptor 0x" << std::hex << k.descriptor);
    Picture expected;
    writeFile(path, makeTga(buildTga(k, expected)));
    const bool grey = k.type == 3 || k.type == 11;
    Loaded l = readTga(path);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.rows, k.rows);
    EXPECT_EQ(l.header.columns, k.columns);
    // The header reports the file's own type number, so a run-length file stays 10 and is not
    // folded into 2.
    EXPECT_EQ(l.header.layout, k.type);
    EXPECT_EQ(l.header.colour, !grey);
    expectPlanes(l.image.planes(), !grey, expected);
    // Grey files are read a second time with colour forced. `encodeDirect` gave the three channels
    // equal values at depth 8, so the same expected picture serves for both reads.
    if (grey) {
      Loaded c = readTga(path, true);
      ASSERT_EQ(c.status, kFormatOk);
      expectPlanes(c.image.planes(), true, expected);
    }
  }
}

TEST(TgaReader, RunLengthPacketsMayCrossRowsAndAreCutAtTheEnd) {
  TempDir dir;
  const std::string path = dir.path("rle.tga");
  TgaSpec s;
  s.type = 11;
  s.depth = 8;
  s.rows = 2;
  s.columns = 3;
  // Top-down origin makes stored order equal picture order, so the packets below can be read
  // straight against the rows.
  s.descriptor = 0x20;
  // A run of 4 covers row 0 and the start of row 1; the raw packet of 5
  // values runs past the last pixel and is cut there.
  s.data = {0x83, 10, 0x04, 20, 30, 40, 50, 60};
  writeFile(path, makeTga(s));
  Loaded l = readTga(path);
  ASSERT_EQ(l.status, kFormatOk);
  expectPlanes(l.image.planes(), false, {{{10, 0, 0}, {10, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}});
}

TEST(TgaReader, RefusesUnsupportedAndCorruptFiles) {
  TempDir dir;
  const std::string path = dir.path("bad.tga");
  // `change` edits the description before the file is assembled, `patch` edits the finished bytes,
  // and either may be null. `layout` also fixes the size of the destination planes.
  struct Case {
    const char* name;
    Layout layout;
    std::function<void(TgaSpec&)> change;
    std::function<void(Bytes&)> patch;
    int expected;
  };
  const Layout mapped{1, 8, 24, 0, 4, 5};
  const Layout truecolour{2, 24, 0, 0, 4, 5};
  const Layout rle{10, 24, 0, 0, 4, 5};
  // In the mapped layout the indices run from 0 to 4, as r reaches 3 and c / 3 reaches 1. Raising
  // `mapFirst` to 5 therefore puts them all below the first entry, while 250 lies past the 20
  // entries. The cut map keeps 30 of its 60 bytes.
  const Case cases[] = {
      {"type 0", truecolour, [](TgaSpec& s) { s.type = 0; }, nullptr, kTgaUnsupported},
      {"type 32", truecolour, [](TgaSpec& s) { s.type = 32; }, nullptr, kTgaUnsupported},
      {"colour-map type 2", truecolour, [](TgaSpec& s) { s.mapType = 2; }, nullptr, kTgaUnsupported},
      {"depth 12", truecolour, [](TgaSpec& s) { s.depth = 12; }, nullptr, kTgaUnsupported},
      {"8-bit true colour", truecolour, [](TgaSpec& s) { s.depth = 8; }, nullptr, kTgaUnsupported},
      {"24-bit grey", truecolour, [](TgaSpec& s) { s.type = 3; }, nullptr, kTgaUnsupported},
      {"mapped without a map", mapped, [](TgaSpec& s) { s.mapType = 0; }, nullptr, kTgaUnsupported},
      {"16-bit indices", mapped, [](TgaSpec& s) { s.depth = 16; }, nullptr, kTgaUnsupported},
      {"map entry depth 7", mapped, [](TgaSpec& s) { s.mapBits = 7; }, nullptr, kTgaUnsupported},
      {"map of 16385 entries", mapped, [](TgaSpec& s) { s.mapLength = 16385; }, nullptr, kTgaUnsupported},
      {"reserved interleave", truecolour, [](TgaSpec& s) { s.descriptor = 0xc0; }, nullptr, kTgaUnsupported},
      {"zero rows", truecolour, [](TgaSpec& s) { s.rows = 0; }, nullptr, kTgaUnsupported},
      {"4097 rows", truecolour, [](TgaSpec& s) { s.rows = 4097; }, nullptr, kOutsideLimits},
      {"65535 columns", truecolour, [](TgaSpec& s) { s.columns = 65535; }, nullptr, kOutsideLimits},
      {"index below the first entry", mapped, [](TgaSpec& s) { s.mapFirst = 5; }, nullptr, kTgaUnsupported},
      {"index past the map", mapped, nullptr, [](Bytes& b) { b.back() = 250; }, kTgaUnsupported},
      {"map cut", mapped, nullptr, [](Bytes& b) { b.resize(18 + 3 + 30); }, kTgaUnsupported},
      {"pixels cut", truecolour, nullptr, [](Bytes& b) { b.pop_back(); }, kTgaUnsupported},
      {"packets cut", rle, nullptr, [](Bytes& b) { b.pop_back(); }, kTgaUnsupported},
      {"header cut", truecolour, nullptr, [](Bytes& b) { b.resize(17); }, kTgaUnsupported},
      {"empty file", truecolour, nullptr, [](Bytes& b) { b.clear(); }, kTgaUnsupported},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Picture unused;
    TgaSpec s = buildTga(k.layout, unused);
    // The change comes after the pixels were built, so map and pixel data still belong to the
    // valid layout and only the altered field is at odds with them.
    if (k.change) k.change(s);
    Bytes b = makeTga(s);
    if (k.patch) k.patch(b);
    writeFile(path, b);
    Image image;
    // Planes take the size of the unaltered layout, so a refusal comes from the file and not from
    // badly sized planes.
    ASSERT_EQ(allocateImage(image, k.layout.rows, k.layout.columns, true), kFormatOk);
    const int status = tgaRead(path, image.planes(), true);
    EXPECT_EQ(status, k.expected);
    ImageHeader h;
    const int headerStatus = tgaReadHeader(path, h);
    // Only the header's own faults show in the header step.
    if (headerStatus != kFormatOk) {
      EXPECT_EQ(headerStatus, k.expected);
    }
  }
}

TEST(TgaReader, EveryTruncationIsRefused) {
  TempDir dir;
  const std::string path = dir.path("cut.tga");
  // Two run-length layouts, one with a colour map and one without, so the cuts fall in the header,
  // the identification, the map and the packets.
  for (const Layout& layout : {Layout{9, 8, 16, 0, 4, 6}, Layout{10, 16, 0, 0x20, 3, 5}}) {
    Picture unused;
    const Bytes whole = makeTga(buildTga(layout, unused));
    // Starts with an empty file and stops one byte short of the whole. This relies on the last
    // byte being pixel data: trailing bytes after the packets could be cut off without harming the
    // picture.
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(length);
      writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
      Image image;
      ASSERT_EQ(allocateImage(image, layout.rows, layout.columns, true), kFormatOk);
      EXPECT_EQ(tgaRead(path, image.planes(), true), kTgaUnsupported);
    }
  }
}

TEST(TgaReader, ChecksFilesAndPlanes) {
  TempDir dir;
  ImageHeader h;
  EXPECT_EQ(tgaReadHeader(dir.path("missing.tga"), h), kCannotOpen);
  Picture unused;
  const std::string path = dir.path("p.tga");
  writeFile(path, makeTga(buildTga({2, 24, 0, 0, 4, 5}, unused)));
  Image wrong;
  // The planes are 5 x 4 for a 4 x 5 file. The pixel counts agree, so a check of the total alone
  // would not notice the mismatch.
  ASSERT_EQ(allocateImage(wrong, 5, 4, true), kFormatOk);
  EXPECT_EQ(tgaRead(path, wrong.planes(), true), kOutsideLimits);
  EXPECT_EQ(tgaRead(path, PlaneSet{}, false), kMissingArgument);
}

// Expected values in the writer tests are computed again with `colourAt` and seed 4, so the seed
// here has to match those calls. The allocation uses EXPECT because gtest's ASSERT macros only
// work in functions returning void.
Image testImage(int rows, int columns, bool colour) {
  Image image;
  EXPECT_EQ(allocateImage(image, rows, columns, colour), kFormatOk);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const Rgb v = colourAt(r, c, 4);
      image.red->at(r, c) = v[0];
      if (colour) {
        image.green->at(r, c) = v[1];
        image.blue->at(r, c) = v[2];
      }
    }
  return image;
}

TEST(TgaWriter, RoundTripsEveryDepth) {
  TempDir dir;
  const std::string path = dir.path("w.tga");
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    const bool colour = depth != 8;
    const Image source = testImage(7, 5, colour);
    // The rectangle is first row, end row, first column, end column, with both ends exclusive.
    ASSERT_EQ(tgaWrite(path, source.planes(), {0, 7, 0, 5}, depth), kFormatOk);
    const Bytes file = readFile(path);
    // The size leaves no room for an identification, row padding or a footer: depth 24 gives 18 +
    // 35 * 3 = 123 bytes.
    ASSERT_EQ(file.size(), 18u + 7u * 5u * (depth / 8));
    // Header: all zero except type, size and depth; bottom-left origin.
    Bytes header(file.begin(), file.begin() + 18);
    // Width 5 and height 7 are two-byte values with the low byte first. The final descriptor byte
    // is 0 at depth 32 too.
    EXPECT_EQ(header, (Bytes{0, 0, static_cast<uint8_t>(colour ? 2 : 3), 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 7, 0,
                             static_cast<uint8_t>(depth), 0}));
    // First stored pixel is the bottom-left one.
    const Rgb bottomLeft = colourAt(6, 0, 4);
    if (depth == 24 || depth == 32) {
      EXPECT_EQ(file[18], bottomLeft[2]);
      EXPECT_EQ(file[19], bottomLeft[1]);
      EXPECT_EQ(file[20], bottomLeft[0]);
      if (depth == 32) {
        EXPECT_EQ(file[21], 0);
      }
    }
    Loaded l = readTga(path);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.colour, colour);
    Picture expected(7, std::vector<Rgb>(5));
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        Rgb v = colourAt(r, c, 4);
        // 16 bits keep the top five bits of each channel.
        if (depth == 16)
          for (uint8_t& x : v) x = static_cast<uint8_t>(x & 0xf8);
        expected[r][c] = v;
      }
    expectPlanes(l.image.planes(), colour, expected);
  }
}

TEST(TgaWriter, SixteenBitsPackRedGreenBlue) {
  TempDir dir;
  const std::string path = dir.path("p16.tga");
  Image image;
  ASSERT_EQ(allocateImage(image, 1, 1, true), kFormatOk);
  image.red->at(0, 0) = 0xff;
  image.green->at(0, 0) = 0x0f;
  image.blue->at(0, 0) = 0x87;
  ASSERT_EQ(tgaWrite(path, image.planes(), {0, 1, 0, 1}, 16), kFormatOk);
  const Bytes file = readFile(path);
  ASSERT_EQ(file.size(), 20u);
  const unsigned v = file[18] | (file[19] << 8);
  // The channels are cut to five bits, not rounded: 0xff gives 31, 0x0f gives 1 and 0x87 gives 16.
  // Together they make 0x7c30 with the top bit clear, stored as 0x30, 0x7c.
  EXPECT_EQ(v, (31u << 10) | (1u << 5) | 16u);
}

TEST(TgaWriter, WritesTheRectangleAndRefusesBadRequests) {
  TempDir dir;
  const std::string path = dir.path("r.tga");
  const Image source = testImage(6, 8, true);
  // Rows 2 to 4 and columns 1 to 3, so the file is 3 x 3 and its top-left pixel is source pixel
  // (2, 1).
  ASSERT_EQ(tgaWrite(path, source.planes(), {2, 5, 1, 4}, 24), kFormatOk);
  Loaded l = readTga(path);
  ASSERT_EQ(l.status, kFormatOk);
  Picture expected(3, std::vector<Rgb>(3));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) expected[r][c] = colourAt(r + 2, c + 1, 4);
  expectPlanes(l.image.planes(), true, expected);

  const std::string untouched = dir.path("untouched.tga");
  // Opening a file for writing would normally empty it, so these bytes survive only if the writer
  // checks its arguments first.
  writeFile(untouched, {1, 2, 3});
  // Depth 15 is readable but not offered for writing. For the 6 x 8 source, the rectangles below
  // end past the last row, start before the first, and hold no rows.
  EXPECT_EQ(tgaWrite(untouched, source.planes(), {0, 6, 0, 8}, 15), kUnsupportedLayout);
  EXPECT_EQ(tgaWrite(untouched, source.planes(), {0, 6, 0, 8}, 0), kUnsupportedLayout);
  EXPECT_EQ(tgaWrite(untouched, source.planes(), {0, 7, 0, 8}, 24), kOutsideLimits);
  EXPECT_EQ(tgaWrite(untouched, source.planes(), {-1, 6, 0, 8}, 24), kOutsideLimits);
  EXPECT_EQ(tgaWrite(untouched, source.planes(), {3, 3, 0, 8}, 24), kOutsideLimits);
  // Depth 24 needs green and blue as well as red, while depth 8 fails only because red itself is
  // missing.
  EXPECT_EQ(tgaWrite(untouched, PlaneSet{source.red.get(), nullptr, nullptr}, {0, 6, 0, 8}, 24), kMissingArgument);
  EXPECT_EQ(tgaWrite(untouched, PlaneSet{}, {0, 6, 0, 8}, 8), kMissingArgument);
  // Refused requests leave an existing file alone.
  EXPECT_EQ(readFile(untouched), (Bytes{1, 2, 3}));
  EXPECT_EQ(tgaWrite(dir.path("no/such/folder.tga"), source.planes(), {0, 6, 0, 8}, 24), kCannotOpen);
}

}  // namespace

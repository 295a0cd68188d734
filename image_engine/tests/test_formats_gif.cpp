// GIF reader: versions, colour tables, interlacing, several images,
// extensions, LZW edge cases and hostile data.
#include <random>

#include "test_formats_fixtures.h"

using namespace image_engine;
using namespace format_fixtures;

namespace {

// Different seeds keep two tables apart: entry 0 is (1, 2, 254) with seed 1 and (50, 100, 205)
// with seed 50, so a reader using the wrong table is caught. Zero entries give an empty table,
// which makeGif treats as none.
std::vector<Rgb> makeTable(int entries, int seed) {
  std::vector<Rgb> t;
  for (int i = 0; i < entries; ++i)
    t.push_back({static_cast<uint8_t>(i * 13 + seed), static_cast<uint8_t>(i * 7 + 2 * seed),
                 static_cast<uint8_t>(255 - i - seed)});
  return t;
}

/// Indices of a frame in picture order.
std::vector<int> frameIndices(int width, int height, int entries) {
  // Neighbouring pixels share an index in pairs and each row is shifted by 3. With 4 entries, row
  // 0 starts 0 0 1 1 2 2 and row 1 starts 3 3 0 0. entries must be positive.
  std::vector<int> v;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) v.push_back((x / 2 + y * 3) % entries);
  return v;
}

/// Picture-order indices rearranged into the interlaced storage order.
std::vector<int> interlace(const std::vector<int>& indices, int width, int height) {
  std::vector<int> out;
  // The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from 1.
  // A picture of 3 rows is stored as rows 0, 2, 1, with the second pass empty.
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass])
      out.insert(out.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
  return out;
}

Loaded readGif(const std::string& path) {
  // gifRead takes no colour flag, so the lambda drops the one that readWith passes.
  return readWith(path, gifReadHeader, [](const std::string& p, const PlaneSet& planes, bool) {
    return gifRead(p, planes);
  });
}

// Filled by collect, which as a plain function has no other place to keep messages. It lasts
// across tests, so clear it before use.
std::vector<std::string> g_diagnostics;
// Stores a copy of the text, so the pointer need not stay valid after the call.
void collect(const char* message) { g_diagnostics.emplace_back(message); }

struct GifCase {
  const char* name;
  // The cases below are filled by position and rely on these defaults for the fields they leave
  // out, so a new field belongs at the end.
  std::string version = "GIF89a";
  int screenWidth = 0, screenHeight = 0;
  int globalEntries = 0;
  int localEntries = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // How many small frames follow the first one.
  int secondFrames = 0;
  bool extensions = false;
  bool trailer = true;
};

TEST(GifReader, ReadsEveryAcceptedLayout) {
  const GifCase cases[] = {
      {"87a, global table", "GIF87a", 9, 7, 4, 0, 0, 0, 9, 7},
      {"89a, global table of 256", "GIF89a", 40, 30, 256, 0, 0, 0, 40, 30},
      {"local table only", "GIF89a", 10, 6, 0, 8, 0, 0, 10, 6},
      {"local table over a global one", "GIF87a", 10, 6, 16, 32, 0, 0, 10, 6},
      {"two colours", "GIF89a", 17, 3, 2, 0, 0, 0, 17, 3},
      {"interlaced", "GIF89a", 6, 21, 16, 0, 0, 0, 6, 21, true},
      {"interlaced, 3 rows", "GIF87a", 5, 3, 4, 0, 0, 0, 5, 3, true},
      {"two images: the first is kept", "GIF89a", 12, 8, 8, 0, 0, 0, 12, 8, false, 1},
      {"three images and extensions", "GIF89a", 12, 8, 8, 4, 0, 0, 12, 8, false, 2, true},
      {"frame inside the screen", "GIF89a", 12, 9, 8, 0, 3, 2, 5, 4},
      {"frame past the screen edge", "GIF89a", 12, 9, 8, 0, 9, 6, 5, 4},
      {"no trailer after the image", "GIF89a", 7, 7, 4, 0, 0, 0, 7, 7, false, 0, false, false},
  };
  TempDir dir;
  const std::string path = dir.path("a.gif");
  for (const GifCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<Rgb> global = makeTable(k.globalEntries, 1);
    const std::vector<Rgb> local = makeTable(k.localEntries, 50);
    // A local table takes precedence over the global one, as it does in the file.
    const std::vector<Rgb>& active = k.localEntries ? local : global;
    GifFrame frame;
    frame.left = k.left;
    frame.top = k.top;
    frame.width = k.width;
    frame.height = k.height;
    frame.interlaced = k.interlaced;
    frame.localTable = local;
    const std::vector<int> picture = frameIndices(k.width, k.height, static_cast<int>(active.size()));
    // The picture stays in normal order for the comparison; the stored copy alone is rearranged.
    frame.indices = k.interlaced ? interlace(picture, k.width, k.height) : picture;
    if (k.extensions) {
      frame.before = gifExtension(0xf9, {0, 0, 0, 0});
      // At 300 bytes the comment needs two sub-blocks, 255 and 45, so the reader has to follow the
      // chain to its end.
      const Bytes comment = gifExtension(0xfe, Bytes(300, 'x'));
      frame.before.insert(frame.before.end(), comment.begin(), comment.end());
      const Bytes app = gifExtension(0xff, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
      frame.before.insert(frame.before.end(), app.begin(), app.end());
    }
    std::vector<GifFrame> frames{frame};
    for (int i = 0; i < k.secondFrames; ++i) {
      GifFrame other;
      other.width = 4;
      other.height = 3;
      // The 12 indices cover the 4 by 3 frame with one colour, 1 or 2. Painted over the first
      // image, such a frame would change its top left corner.
      other.indices = std::vector<int>(12, 1 + i);
      if (k.extensions) other.before = gifExtension(0x01, Bytes(12, 0));
      frames.push_back(other);
    }
    writeFile(path, makeGif(k.version, k.screenWidth, k.screenHeight, global, frames, k.trailer));
    Loaded l = readGif(path);
    ASSERT_EQ(l.status, kFormatOk);
    EXPECT_EQ(l.header.rows, k.screenHeight);
    EXPECT_EQ(l.header.columns, k.screenWidth);
    EXPECT_TRUE(l.header.colour);
    // Pixels outside the frame are expected to be black. The header names entry 0 as background,
    // which is (1, 2, 254) in the global table, so a reader that painted that colour would fail.
    Picture expected(k.screenHeight, std::vector<Rgb>(k.screenWidth, Rgb{0, 0, 0}));
    // Pixels beyond the screen are cut off: a 5 by 4 frame at (9, 6) on a 12 by 9 screen shows 3
    // columns and 3 rows.
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x)
        if (k.top + y < k.screenHeight && k.left + x < k.screenWidth)
          expected[k.top + y][k.left + x] = active[picture[y * k.width + x]];
    expectPlanes(l.image.planes(), true, expected);
  }
}

TEST(GifReader, DecodesLongCodesAFullTableAndRepeatedStrings) {
  // Random indices over 256 colours fill the 4096-entry table; long runs
  // make the encoder send codes it has only just defined.
  const int width = 300, height = 200;
  // A fixed seed produces the same picture on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The 60000 pixels far exceed the 3838 codes, 258 to 4095, that can be added for 256 colours.
  // Rows 3, 23, 43 and so on hold one colour throughout and provide the long runs.
  std::vector<int> picture(width * height);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = (i / width) % 20 == 3 ? 9 : static_cast<int>(random() % 256);
  const std::vector<Rgb> table = makeTable(256, 3);
  Picture expected(height, std::vector<Rgb>(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) expected[y][x] = table[picture[y * width + x]];
  TempDir dir;
  const std::string path = dir.path("big.gif");
  // Both ways of handling a full table must decode to the same picture: going on with 12-bit
  // codes, or starting again with 9-bit ones.
  for (bool clearWhenFull : {false, true}) {
    SCOPED_TRACE(clearWhenFull ? "clear code when the table is full" : "full table kept");
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.indices = picture;
    frame.clearWhenFull = clearWhenFull;
    writeFile(path, makeGif("GIF89a", width, height, table, {frame}));
    Loaded l = readGif(path);
    ASSERT_EQ(l.status, kFormatOk);
    expectPlanes(l.image.planes(), true, expected);
  }
}

TEST(GifReader, DecodesAHandWrittenStream) {
  // A 3x1 image over a 4-colour table: clear, 1, 1, 2, end of information
  // with 3-bit codes: 100 001 001 010 101.
  Bytes b{'G', 'I', 'F', '8', '7', 'a', 3, 0, 1, 0, 0xf1, 0, 0};
  // Entry i is (10i, 20i, 30i). The 0xf1 above declares four entries, so exactly four must follow.
  for (int i = 0; i < 4; ++i) {
    put8(b, 10 * i);
    put8(b, 20 * i);
    put8(b, 30 * i);
  }
  // Ten descriptor bytes for a 3 by 1 frame at (0, 0); the 2 at the end is already the minimum
  // code size.
  const Bytes descriptor{',', 0, 0, 0, 0, 3, 0, 1, 0, 0, 2};
  b.insert(b.end(), descriptor.begin(), descriptor.end());
  // Bits, least significant first: 100 | 001<<3 | 001<<6 | 010<<9 | 101<<12
  const unsigned stream = 4u | (1u << 3) | (1u << 6) | (2u << 9) | (5u << 12);
  // The five codes take 15 bits and make 0x544c, stored as 0x4c, 0x54. The leading 2 is the
  // sub-block length, and the 0 ends the image data.
  const Bytes data{2, static_cast<uint8_t>(stream & 0xff), static_cast<uint8_t>(stream >> 8), 0, ';'};
  b.insert(b.end(), data.begin(), data.end());
  TempDir dir;
  const std::string path = dir.path("hand.gif");
  writeFile(path, b);
  Loaded l = readGif(path);
  ASSERT_EQ(l.status, kFormatOk);
  expectPlanes(l.image.planes(), true, {{{10, 20, 30}, {10, 20, 30}, {20, 40, 60}}});
}

TEST(GifReader, DecodesAWellKnownSampleFile) {
  // The 10 x 10 red, blue and white sample file often used to explain the
  // format, byte for byte (written by another encoder).
  const Bytes b{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0a, 0x00, 0x0a, 0x00, 0x91, 0x00, 0x00, 0xff, 0xff,
                0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x0a, 0x00, 0x00, 0x02, 0x16,
                0x8c, 0x2d, 0x99, 0x87, 0x2a, 0x1c, 0xdc, 0x33, 0xa0, 0x02, 0x75, 0xec, 0x95, 0xfa, 0xa8,
                0xde, 0x60, 0x8c, 0x04, 0x91, 0x4c, 0x01, 0x00, 0x3b};
  // Digits are indices into the colours below, one string per picture row.
  const char* rows[10] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                          "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
  // The file's table has a fourth entry, black, that the picture does not use.
  const Rgb colours[3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  Picture expected(10, std::vector<Rgb>(10));
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) expected[r][c] = colours[rows[r][c] - '0'];
  TempDir dir;
  const std::string path = dir.path("sample.gif");
  writeFile(path, b);
  Loaded l = readGif(path);
  ASSERT_EQ(l.status, kFormatOk);
  expectPlanes(l.image.planes(), true, expected);
}

TEST(GifReader, UnknownExtensionsAreSkippedAndOnlyReportedAsDiagnostics) {
  const std::vector<Rgb> table = makeTable(4, 0);
  GifFrame frame;
  frame.width = 3;
  frame.height = 2;
  frame.indices = {0, 1, 2, 3, 2, 1};
  frame.before = gifExtension(0x42, {1, 2, 3});
  TempDir dir;
  const std::string path = dir.path("ext.gif");
  writeFile(path, makeGif("GIF89a", 3, 2, table, {frame}));
  // Capturing starts before the read and ends with the GetCaptured calls. With no sink installed,
  // the unknown block must leave both streams empty.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Loaded quiet = readGif(path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quiet.status, kFormatOk);

  g_diagnostics.clear();
  setFormatDiagnosticSink(collect);
  Loaded l = readGif(path);
  // The sink is removed before the ASSERT, since a failure there returns at once and would leave
  // collect installed for later tests.
  setFormatDiagnosticSink(nullptr);
  ASSERT_EQ(l.status, kFormatOk);
  // The message is searched for in the whole list, so other diagnostics may come before or after
  // it.
  EXPECT_NE(std::find(g_diagnostics.begin(), g_diagnostics.end(), "UNKNOWN (0x42)"), g_diagnostics.end());
}

/// A valid 6x4 file to corrupt.
Bytes goodGif(std::vector<int> indices = frameIndices(6, 4, 4), int minCodeSize = 0) {
  GifFrame frame;
  frame.width = 6;
  frame.height = 4;
  frame.indices = std::move(indices);
  // 0 lets makeGif choose, which gives 2 for the four colours. A larger value allows indices that
  // the table does not have.
  frame.minCodeSize = minCodeSize;
  return makeGif("GIF89a", 6, 4, makeTable(4, 0), {frame});
}

/// Offset of the minimum code size byte in goodGif(): header, table, descriptor.
constexpr size_t kImageData = 13 + 3 * 4 + 10;

TEST(GifReader, RefusesUnsupportedAndCorruptFiles) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    int expected;
  };
  // Bytes 6 and 7 hold the width and 8 and 9 the height, low byte first, so 0x01, 0x10 is 4097.
  // The table ends at 13 + 12 = 25, where the frame descriptor starts. For the index beyond the
  // table, code size 3 makes index 5 a legal code although there are four colours.
  const Case cases[] = {
      {"signature", [] { Bytes b = goodGif(); b[0] = 'J'; return b; }, kGifUnsupported},
      {"version 88a", [] { Bytes b = goodGif(); b[4] = '8'; return b; }, kGifUnsupported},
      {"zero width", [] { Bytes b = goodGif(); b[6] = b[7] = 0; return b; }, kGifUnsupported},
      {"4097 rows", [] { Bytes b = goodGif(); b[8] = 0x01; b[9] = 0x10; return b; }, kOutsideLimits},
      {"65535 columns", [] { Bytes b = goodGif(); b[6] = b[7] = 0xff; return b; }, kOutsideLimits},
      {"no image", [] { return makeGif("GIF89a", 6, 4, makeTable(4, 0), {}); }, kGifUnsupported},
      {"no image, no trailer", [] { return makeGif("GIF89a", 6, 4, makeTable(4, 0), {}, false); },
       kGifUnsupported},
      {"no colour table", [] {
         GifFrame f;
         // The code size is set to 2 and the indices are in range, so the missing tables are all
         // that is wrong.
         f.width = 6; f.height = 4; f.indices = frameIndices(6, 4, 4); f.minCodeSize = 2;
         return makeGif("GIF89a", 6, 4, {}, {f});
       }, kGifUnsupported},
      {"index beyond the table", [] { return goodGif(std::vector<int>(24, 5), 3); }, kGifUnsupported},
      {"minimum code size 0", [] { Bytes b = goodGif(); b[kImageData] = 0; return b; }, kGifUnsupported},
      {"minimum code size 9", [] { Bytes b = goodGif(); b[kImageData] = 9; return b; }, kGifUnsupported},
      {"unknown block", [] { Bytes b = goodGif(); b.insert(b.begin() + 13 + 12, 0x99); return b; },
       kGifUnsupported},
      {"frame larger than the limit", [] { Bytes b = goodGif(); b[13 + 12 + 7] = 0x20; return b; },
       kGifUnsupported},
      {"end of information too early", [] {
         Bytes b = goodGif();
         // First code after clear is end of information (3-bit codes: 100 101).
         const size_t at = kImageData;
         // Cutting here also removes the minimum code size, so the replacement data starts with
         // its own, 2.
         b.resize(at);
         const Bytes data{2, 2, static_cast<uint8_t>(4 | (5 << 3)), 0, 0, ';'};
         b.insert(b.end(), data.begin(), data.end());
         return b;
       }, kGifUnsupported},
      {"code not yet defined", [] {
         Bytes b = goodGif();
         const size_t at = kImageData;
         b.resize(at);
         // clear, 1, then 7 while the next free code is 6.
         const unsigned stream = 4u | (1u << 3) | (7u << 6);
         // The stream is 0x1cc, stored as 0xcc, 0x01. Code 6 would still be allowed as the string
         // being defined at that moment; 7 is neither known nor next.
         const Bytes data{2, 2, static_cast<uint8_t>(stream & 0xff), static_cast<uint8_t>(stream >> 8), 0, ';'};
         b.insert(b.end(), data.begin(), data.end());
         return b;
       }, kGifUnsupported},
      {"first code not a colour", [] {
         Bytes b = goodGif();
         const size_t at = kImageData;
         b.resize(at);
         // After a clear there is no previous string, so the first code has to be a colour from 0
         // to 3; 6 cannot be resolved.
         const unsigned stream = 4u | (6u << 3);
         const Bytes data{2, 1, static_cast<uint8_t>(stream), 0, ';'};
         b.insert(b.end(), data.begin(), data.end());
         return b;
       }, kGifUnsupported},
  };
  TempDir dir;
  const std::string path = dir.path("bad.gif");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    writeFile(path, k.make());
    Image image;
    // Four rows by six columns match goodGif(), so the planes themselves give no reason for a
    // refusal.
    ASSERT_EQ(allocateImage(image, 4, 6, true), kFormatOk);
    EXPECT_EQ(gifRead(path, image.planes()), k.expected);
  }
}

TEST(GifReader, EveryTruncationBeforeTheImageEndsIsRefused) {
  // The loop stops at two bytes short of the end, a file without terminator and trailer. One byte
  // more would lack just the trailer, and such a file is accepted.
  const Bytes whole = goodGif();
  TempDir dir;
  const std::string path = dir.path("cut.gif");
  // Everything up to the image's block terminator is needed.
  for (size_t length = 0; length + 1 < whole.size(); ++length) {
    SCOPED_TRACE(length);
    writeFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
    Image image;
    ASSERT_EQ(allocateImage(image, 4, 6, true), kFormatOk);
    EXPECT_EQ(gifRead(path, image.planes()), kGifUnsupported);
  }
}

TEST(GifReader, RandomCorruptionNeverEscapes) {
  // Flipped bytes anywhere must end in a code, never out of bounds (the
  // sanitizer build checks the memory side).
  const Bytes whole = goodGif(frameIndices(6, 4, 4));
  TempDir dir;
  const std::string path = dir.path("flip.gif");
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes b = whole;
    // A position may be hit twice or get its old value back, so a trial can leave the file valid;
    // that is why kFormatOk is among the accepted codes.
    for (int flips = 0; flips < 3; ++flips) b[random() % b.size()] = static_cast<uint8_t>(random());
    writeFile(path, b);
    ImageHeader h;
    // A refused header gives no size for the planes, so the trial ends here.
    if (gifReadHeader(path, h) != kFormatOk) continue;
    Image image;
    // The size comes from the damaged header, so the planes match whatever it now claims and the
    // read step gets past its size check.
    ASSERT_EQ(allocateImage(image, h.rows, h.columns, true), kFormatOk);
    const int status = gifRead(path, image.planes());
    EXPECT_TRUE(status == kFormatOk || status == kGifUnsupported || status == kOutsideLimits) << status;
  }
}

TEST(GifReader, ChecksFilesAndPlanes) {
  TempDir dir;
  ImageHeader h;
  EXPECT_EQ(gifReadHeader(dir.path("missing.gif"), h), kCannotOpen);
  const std::string path = dir.path("p.gif");
  writeFile(path, goodGif());
  Image grey;
  ASSERT_EQ(allocateImage(grey, 4, 6, false), kFormatOk);
  // A grey image lacks green and blue planes, and gifRead has no grey mode to fall back on.
  EXPECT_EQ(gifRead(path, grey.planes()), kMissingArgument);
  Image wrong;
  // Rows and columns are swapped, so the pixel count is still 24; comparing areas would not notice
  // the difference.
  ASSERT_EQ(allocateImage(wrong, 6, 4, true), kFormatOk);
  EXPECT_EQ(gifRead(path, wrong.planes()), kOutsideLimits);
}

}  // namespace

// The first-frame header reader and the header check that guards the engines.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace mpegtest;
using sonidra::mpeg::checkStreamHeader;

namespace {

// The four header bytes for the given record (sync word first).
std::vector<uint8_t> headerBytes(const StreamHeader& h) {
  // Builds the word from bit 31 down, masking each field to its width so an odd value cannot spill
  // into its neighbour. For makeHeader(2, 10, 1) the bytes come out as FF FD A0 44.
  uint32_t v = 0xFFFu << 20;
  v |= uint32_t(h.version & 1) << 19;
  // The layer is stored inverted: layers 1, 2 and 3 become codes 3, 2 and 1, and the invalid layer
  // 4 becomes the reserved code 0.
  v |= uint32_t((4 - h.layer) & 3) << 17;
  // The stream bit is 0 when a CRC is present, so the record's flag is flipped here.
  v |= uint32_t((1 - h.errorProtection) & 1) << 16;
  v |= uint32_t(h.bitrateIndex & 15) << 12;
  v |= uint32_t(h.samplingFrequency & 3) << 10;
  v |= uint32_t(h.padding & 1) << 9;
  v |= uint32_t(h.extension & 1) << 8;
  v |= uint32_t(h.mode & 3) << 6;
  v |= uint32_t(h.modeExtension & 3) << 4;
  v |= uint32_t(h.copyright & 1) << 3;
  v |= uint32_t(h.original & 1) << 2;
  v |= uint32_t(h.emphasis & 3);
  // The header is big-endian whatever the host, so the sync byte 0xFF comes first.
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

bool sameRecord(const StreamHeader& a, const StreamHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.errorProtection == b.errorProtection &&
         a.bitrateIndex == b.bitrateIndex && a.samplingFrequency == b.samplingFrequency &&
         a.padding == b.padding && a.extension == b.extension && a.mode == b.mode &&
         a.modeExtension == b.modeExtension && a.copyright == b.copyright && a.original == b.original &&
         a.emphasis == b.emphasis;
}

// Writes the bytes to one probe file, overwritten on each call, and reads its header back. The
// return code goes out through rc, so callers can also test inputs that must fail.
StreamHeader readBack(const ScratchDir& dir, const std::vector<uint8_t>& bytes, int* rc) {
  const std::string path = dir.file("probe.mp");
  writeBytes(path, bytes);
  StreamHeader h{};
  // 0x55555555 lies outside the range of every field, so a field that decoded_info leaves
  // unwritten cannot compare equal by luck.
  std::memset(&h, 0x55, sizeof h);
  *rc = decoded_info(path.c_str(), &h);
  return h;
}

}  // namespace

// Offsets are the field's position times four: samplingFrequency is the fifth field, hence 16, and
// emphasis the twelfth, hence 44. Reordering or resizing a field breaks callers that use the
// exported layout.
TEST(DecodedInfo, RecordKeepsStreamFieldOrderAndWidths) {
  // The record is the exported layout: twelve 32-bit integers in stream order.
  static_assert(sizeof(StreamHeader) == 12 * sizeof(int32_t));
  EXPECT_EQ(offsetof(StreamHeader, version), 0u);
  EXPECT_EQ(offsetof(StreamHeader, layer), 4u);
  EXPECT_EQ(offsetof(StreamHeader, errorProtection), 8u);
  EXPECT_EQ(offsetof(StreamHeader, samplingFrequency), 16u);
  EXPECT_EQ(offsetof(StreamHeader, mode), 28u);
  EXPECT_EQ(offsetof(StreamHeader, emphasis), 44u);
  EXPECT_EQ(sizeof(DecoderRequest::inputPath), 81u);
  EXPECT_EQ(sizeof(DecoderRequest::outputPath), 81u);
}

TEST(DecodedInfo, ReadsEveryFieldOfTheFirstHeader) {
  ScratchDir dir;
  // Each row sets fields to values that differ from their neighbours, so a
  // shifted or swapped field shows.
  const StreamHeader rows[] = {
      {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},   {1, 2, 1, 14, 1, 1, 1, 1, 3, 1, 1, 3},
      {1, 3, 0, 9, 2, 0, 1, 2, 1, 0, 1, 1},   {1, 3, 1, 5, 0, 1, 0, 3, 2, 1, 0, 0},
      {0, 2, 1, 7, 1, 0, 0, 1, 2, 0, 0, 2},   // MPEG-2 ID bit, reserved emphasis
      {1, 4, 0, 15, 3, 1, 1, 3, 3, 1, 1, 3},  // reserved layer, bit rate and rate codes
      {1, 1, 1, 0, 2, 0, 0, 0, 0, 0, 1, 0},   // free format
  };
  // Reserved and free-format codes must also come back raw with rc 0. The reader only reports what
  // the header holds; refusing such values is the job of checkStreamHeader.
  for (const StreamHeader& want : rows) {
    SCOPED_TRACE(::testing::Message() << "layer " << want.layer << " index " << want.bitrateIndex);
    std::vector<uint8_t> bytes = headerBytes(want);
    // Only zeros follow the header, so the reader has to accept it without a second frame to
    // confirm the sync.
    bytes.resize(400, 0x00);
    int rc = 0;
    const StreamHeader got = readBack(dir, bytes, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sameRecord(got, want));
  }
}

TEST(DecodedInfo, SearchesTheSyncWordPastJunkTagsAndChunkBorders) {
  ScratchDir dir;
  const StreamHeader want = makeHeader(2, 10, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> prefix;
  };
  // An ID3v2 header is ten bytes, the last four giving the body size with seven bits in each. Here
  // that is 20, so the real header starts at offset 30.
  std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  // A tag whose body holds a false sync word that must be skipped.
  for (int i = 0; i < 20; ++i) id3.push_back(i == 5 ? 0xFF : (i == 6 ? 0xF3 : 0x11));
  // With 65535 bytes in front, the 0xFF is the last byte of the first 65536 and the other three
  // header bytes fall into the next block.
  std::vector<uint8_t> nearBorder(65535, 0x00);  // header straddles the first 64 KiB read
  // 200000 bytes is more than three blocks of 65536, so the search has to carry on into the
  // fourth.
  std::vector<uint8_t> farAway(200000, 0x7F);
  // The junk row holds near misses: 0xFF 0x0F has only eight leading ones, and the run of ones in
  // 0x0F 0xFE does not start on a byte border.
  const Case cases[] = {{"at start", {}},
                        {"after junk", {0x00, 0xFF, 0x0F, 0xFE, 0x12}},
                        {"after id3v2", id3},
                        {"across chunk border", nearBorder},
                        {"after 200 kB", farAway}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.prefix;
    const auto h = headerBytes(want);
    // The header ends the file, so four bytes with nothing after them must be enough.
    bytes.insert(bytes.end(), h.begin(), h.end());
    int rc = 0;
    const StreamHeader got = readBack(dir, bytes, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sameRecord(got, want));
  }
}

TEST(DecodedInfo, RefusesFilesWithoutAWholeHeader) {
  ScratchDir dir;
  const std::vector<std::vector<uint8_t>> inputs = {
      {},                                   // empty
      std::vector<uint8_t>(5000, 0xAB),     // no sync word at all
      {0x00, 0x00, 0xFF, 0xF3, 0x90},       // sync with only 3 header bytes
      {0xFF, 0xF3},                         // sync at the end
      {'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0x00},  // header inside a tag running past the end
  };
  // In the last input the size bytes 0, 0, 0x7F, 0x7F give 127 * 128 + 127 = 16383, far past the
  // 14-byte file. The complete header after the tag's ten bytes must therefore not be found.
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    int rc = 0;
    readBack(dir, inputs[i], &rc);
    EXPECT_EQ(rc, -4);
  }
  StreamHeader h{};
  // A file that cannot be opened gives -6, apart from the -4 for one without a header. The last
  // call has both a missing file and a null record and expects -1, so the arguments have to be
  // checked before the file is opened.
  EXPECT_EQ(decoded_info(dir.file("missing.mp3").c_str(), &h), -6);
  EXPECT_EQ(decoded_info(nullptr, &h), -1);
  EXPECT_EQ(decoded_info(dir.file("missing.mp3").c_str(), nullptr), -1);
}

TEST(CheckStreamHeader, AcceptsOnlyWhatTheCodecsCarry) {
  struct Case {
    const char* name;
    StreamHeader h;
    int expected;
  };
  // Each refused row changes one field of a header that the first row shows to be accepted, so the
  // -4 can only come from that field.
  auto with = [](auto change) {
    StreamHeader h = makeHeader(2, 10, 0);
    change(h);
    return h;
  };
  const Case cases[] = {
      {"layer II 192", makeHeader(2, 10, 0), 0},
      {"layer I 448 mono 32k", makeHeader(1, 14, 3, 2), 0},
      {"layer III 32 joint", makeHeader(3, 1, 1, 1), 0},
      {"layer 4", with([](StreamHeader& h) { h.layer = 4; }), -4},
      {"free format", with([](StreamHeader& h) { h.bitrateIndex = 0; }), -4},
      {"reserved bit rate", with([](StreamHeader& h) { h.bitrateIndex = 15; }), -4},
      {"reserved sampling rate", with([](StreamHeader& h) { h.samplingFrequency = 3; }), -4},
      {"MPEG-2 low sampling rates", with([](StreamHeader& h) { h.version = 0; }), -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkStreamHeader(c.h), c.expected);
  }
}

// The bit rate depends on layer and index together: 192 kbit/s is index 10 in layer II but 11 in
// layer III. The reserved sampling code 3 must give 0, and only mode 3 has a single channel.
TEST(HeaderTables, RatesAndChannels) {
  EXPECT_EQ(sonidra::mpeg::bitrateKbps(makeHeader(1, 14, 0)), 448);
  EXPECT_EQ(sonidra::mpeg::bitrateKbps(makeHeader(2, 14, 0)), 384);
  EXPECT_EQ(sonidra::mpeg::bitrateKbps(makeHeader(3, 14, 0)), 320);
  EXPECT_EQ(sonidra::mpeg::bitrateKbps(makeHeader(2, 10, 0)), 192);
  EXPECT_EQ(sonidra::mpeg::bitrateKbps(makeHeader(3, 11, 0)), 192);
  EXPECT_EQ(sonidra::mpeg::samplingRateHz(makeHeader(1, 1, 0, 1)), 48000);
  EXPECT_EQ(sonidra::mpeg::samplingRateHz(makeHeader(1, 1, 0, 3)), 0);
  for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(sonidra::mpeg::headerChannels(makeHeader(2, 10, mode)), mode == 3 ? 1 : 2);
}

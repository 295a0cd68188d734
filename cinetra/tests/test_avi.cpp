// The AVI source and sink on small generated clips: casts between raw YUV,
// MPEG and AVI, 8-bit grey AVI files, and damaged AVI files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cinetra/app/cli.h"
#include "cinetra/app/file_info.h"
#include "cinetra/io/avi_sink.h"
#include "cinetra/io/avi_source.h"
#include "cmdline/exit_status.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;
using wmtest::ScratchDir;

// 176 is a multiple of four, so rows of 8-bit and 24-bit pictures of this size carry no padding;
// AviOddSize covers the padded case.
constexpr int32_t kRows = 144, kCols = 176, kFrames = 30;
const char* const kKey = "314159265";
const char* const kOtherKey = "271828183";

// Runs the command line in this process. outText is replaced, not appended to, and joins both
// streams, so a check finds a message whichever one it went to.
int runCli(const std::vector<std::string>& args, std::string* outText = nullptr) {
  std::ostringstream out, err;
  const int rc = app::runCli(args, out, err);
  if (outText) *outText = out.str() + err.str();
  return rc;
}

// Lowest byte first, as RIFF files store numbers: 66666, which is 0x1046A, becomes 6A 04 01 00.
void put32(Frame& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(Frame& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putTag(Frame& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
// Starts a chunk (or LIST/RIFF with @p listType) and returns where its size goes.
size_t openChunk(Frame& b, const char* tag, const char* listType = nullptr) {
  // The size stays 0 until closeChunk fills it in. An offset is returned because a pointer would
  // not survive the growth of b.
  putTag(b, tag);
  const size_t at = b.size();
  put32(b, 0);
  if (listType) putTag(b, listType);
  return at;
}
void closeChunk(Frame& b, size_t at) {
  // Counts the bytes after the size field, 56 for the 14 numbers of avih. Nested chunks must be
  // closed from the inside out, so that the outer size takes in the inner chunk and its padding.
  const uint32_t size = static_cast<uint32_t>(b.size() - at - 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (8 * i));
  // The padding byte after an odd payload is not part of that chunk's own size.
  if (b.size() & 1) b.push_back(0);
}

// An uncompressed AVI of 8-bit frames with a grey-ramp palette (rows bottom
// up, as the format stores them), or with @p audioOnly a file whose only
// stream is 8-bit PCM sound.
Frame handMadeAvi(const std::vector<Frame>& frames, int32_t rows, int32_t cols, bool audioOnly = false) {
  // Rounds a row up to four bytes: 61 gives 64, 176 stays 176.
  const uint32_t stride = (static_cast<uint32_t>(cols) + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(rows);
  Frame b;
  const size_t riff = openChunk(b, "RIFF", "AVI ");
  const size_t hdrl = openChunk(b, "LIST", "hdrl");
  const size_t avih = openChunk(b, "avih");
  put32(b, 66666); put32(b, 0); put32(b, 0); put32(b, 0x10);
  put32(b, static_cast<uint32_t>(frames.size())); put32(b, 0); put32(b, 1); put32(b, image);
  put32(b, static_cast<uint32_t>(cols)); put32(b, static_cast<uint32_t>(rows));
  for (int i = 0; i < 4; ++i) put32(b, 0);
  closeChunk(b, avih);
  const size_t strl = openChunk(b, "LIST", "strl");
  const size_t strh = openChunk(b, "strh");
  putTag(b, audioOnly ? "auds" : "vids");
  put32(b, 0); put32(b, 0); put16(b, 0); put16(b, 0); put32(b, 0);
  put32(b, 1); put32(b, audioOnly ? 8000 : 15); put32(b, 0);
  // The length is in units of the stream: pictures for video, bytes of sound for audioOnly, where
  // two frames of 25344 bytes make 50688.
  put32(b, audioOnly ? static_cast<uint32_t>(frames.size()) * image : static_cast<uint32_t>(frames.size()));
  put32(b, image); put32(b, 0xFFFFFFFFu); put32(b, audioOnly ? 1 : 0);
  put16(b, 0); put16(b, 0); put16(b, static_cast<uint16_t>(cols)); put16(b, static_cast<uint16_t>(rows));
  closeChunk(b, strh);
  const size_t strf = openChunk(b, "strf");
  if (audioOnly) {
    put16(b, 1); put16(b, 1); put32(b, 8000); put32(b, 8000); put16(b, 1); put16(b, 8); put16(b, 0);
  } else {
    // A 40-byte picture header, then 256 palette entries of four bytes. The positive height marks
    // the rows as bottom up, and entry i is the grey i, so a pixel's index is its luminance.
    put32(b, 40); put32(b, static_cast<uint32_t>(cols)); put32(b, static_cast<uint32_t>(rows));
    put16(b, 1); put16(b, 8); put32(b, 0); put32(b, image); put32(b, 0); put32(b, 0); put32(b, 256); put32(b, 0);
    for (int i = 0; i < 256; ++i) {
      b.push_back(static_cast<uint8_t>(i)); b.push_back(static_cast<uint8_t>(i));
      b.push_back(static_cast<uint8_t>(i)); b.push_back(0);
    }
  }
  closeChunk(b, strf);
  closeChunk(b, strl);
  closeChunk(b, hdrl);
  const size_t movi = openChunk(b, "LIST", "movi");
  std::vector<std::pair<uint32_t, uint32_t>> index;
  for (const Frame& f : frames) {
    // Taken before the chunk is opened and counted from the movi tag: the first frame is at 4, and
    // at 176x144 the second is at 4 + 8 + 25344 = 25356.
    index.emplace_back(static_cast<uint32_t>(b.size() - (movi + 4)), image);
    const size_t chunk = openChunk(b, audioOnly ? "00wb" : "00db");
    // Runs from the bottom row up to match the positive height; zeros then fill each row to
    // stride.
    for (int32_t r = rows - 1; r >= 0; --r) {
      b.insert(b.end(), f.begin() + static_cast<ptrdiff_t>(r) * cols, f.begin() + static_cast<ptrdiff_t>(r + 1) * cols);
      b.insert(b.end(), stride - static_cast<uint32_t>(cols), 0);
    }
    closeChunk(b, chunk);
  }
  // movi is closed before idx1 opens, because the index is a neighbour of that list inside RIFF
  // and not part of it.
  closeChunk(b, movi);
  const size_t idx1 = openChunk(b, "idx1");
  for (const auto& [offset, size] : index) {
    putTag(b, audioOnly ? "00wb" : "00db");
    put32(b, 0x10); put32(b, offset); put32(b, size);
  }
  closeChunk(b, idx1);
  closeChunk(b, riff);
  return b;
}

// Each test gets a fresh directory holding an unmarked raw clip of 30 frames, since the framework
// builds the fixture anew for every test.
class AviTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(app::writeSampleSequence(raw(), kRows, kCols, kFrames, 1), 0);
  }
  std::string raw() const { return dir_.file("clip"); }
  // Raw input is given its picture size on the command line; the AVI and MPEG inputs are passed
  // without one.
  std::vector<std::string> sizes() const { return {"--width", std::to_string(kCols), "--height", std::to_string(kRows)}; }
  wmtest::ScratchDir dir_;
};

// Every path into and out of AVI: the output carries the mark of the key
// it was cast with and not that of another key.
TEST_F(AviTest, CastsIntoAndOutOfAviAreDetectedWithTheirKeyOnly) {
  const std::string avi = dir_.file("a.avi"), raw2 = dir_.file("b.avi"), ffv1 = dir_.file("c.avi"),
                    mpg = dir_.file("d.m2v"), back = dir_.file("e.avi");
  struct Combo {
    std::string in, out, codec;
  };
  // The order matters: later casts read files that earlier ones wrote, so the AVI and MPEG inputs
  // already carry the mark of kKey and are cast with it again.
  for (const Combo& c : {Combo{raw(), avi, ""}, Combo{avi, raw2, "rawvideo"}, Combo{avi, ffv1, "ffv1"},
                         Combo{avi, mpg, ""}, Combo{mpg, back, ""}}) {
    SCOPED_TRACE(c.in + " -> " + c.out + " " + c.codec);
    std::vector<std::string> args = {"cast", "--key", kKey, "--verify"};
    if (c.in == raw()) {
      const auto sz = sizes();
      args.insert(args.end(), sz.begin(), sz.end());
    }
    if (!c.codec.empty()) args.insert(args.end(), {"--avi-codec", c.codec});
    args.push_back(c.in);
    args.push_back(c.out);
    std::string text;
    ASSERT_EQ(runCli(args, &text), 0) << text;
    EXPECT_NE(text.find("Watermark has been found in 30 of 30 frames"), std::string::npos) << text;
    EXPECT_EQ(runCli({"detect", "--key", kKey, c.out}, &text), 0) << text;
    // detect exits with 0 when the mark is found and with 1 when it is not; the text check below
    // confirms that the search ran to its verdict.
    EXPECT_EQ(runCli({"detect", "--key", kOtherKey, c.out}, &text), 1) << text;
    EXPECT_NE(text.find("Watermark has NOT been detected"), std::string::npos) << text;
  }
  // The unmarked clip itself carries no mark.
  std::string text;
  std::vector<std::string> args = {"detect", "--key", kKey};
  const auto sz = sizes();
  args.insert(args.end(), sz.begin(), sz.end());
  args.push_back(raw());
  EXPECT_EQ(runCli(args, &text), 1) << text;
  EXPECT_EQ(runCli({"info", avi}, &text), 0);
  // Compared whole, so a change of spacing or line ends in the report fails here; 30 frames are
  // numbered 0 to 29.
  EXPECT_EQ(text, "File Info : Format: AVI, \nFrames 0 ... 29\nFrame Size 176x144\n\n");
  // Lossless codecs differ only in how the same pictures are stored.
  EXPECT_LT(std::filesystem::file_size(ffv1), std::filesystem::file_size(raw2));
}

// The uncompressed output holds the frames upright and in order: reading
// it back gives the written luminance up to the rounding of the colour
// conversions, and neutral chroma stays neutral.
TEST_F(AviTest, SinkAndSourceRoundTripFramesInOrderAndUpright) {
  const auto frames = testing::movingFrames(kRows, kCols, 12);
  for (const char* name : {"rawvideo", "ffv1"}) {
    SCOPED_TRACE(name);
    codecs::AviCodec codec{};
    ASSERT_TRUE(codecs::aviCodecByName(name, codec));
    const std::string path = dir_.file(std::string(name) + ".avi");
    FrameVolume volume;
    ASSERT_EQ(volume.allocate(1, 2, 13, kRows, kCols), 0);
    for (int32_t j = 0; j < 12; ++j) {
      std::memcpy(volume.frame(FrameVolume::kY, j), frames[j].data(), frames[j].size());
      // The chroma planes have room for a full luminance-sized picture, and all of it is filled;
      // 128 is neutral, which makes the pictures grey.
      std::memset(volume.frame(FrameVolume::kU, j), 128, volume.frameBytes());
      std::memset(volume.frame(FrameVolume::kV, j), 128, volume.frameBytes());
    }
    RunState state;
    state.rows = kRows;
    state.cols = kCols;
    state.chromaFormat = 1;
    {
      codecs::AviSink sink(codec);
      ASSERT_EQ(sink.open(path, state), 0);
      EXPECT_EQ(state.chunkLength, 12);
      ASSERT_EQ(sink.write(volume, state), 0);
      sink.close();
    }
    if (std::string(name) == "rawvideo") {
      // A bottom-up 24-bit picture: positive height, bottom row stored first.
      const Frame file = testing::readFile(path);
      // Gives the size of the file when the tag is missing, which the two assertions below turn
      // into a failure before any byte is read.
      const auto at = [&](const char* tag, size_t from) {
        return static_cast<size_t>(std::search(file.begin() + static_cast<ptrdiff_t>(from), file.end(), tag, tag + 4) -
                                   file.begin());
      };
      const size_t strf = at("strf", 0), movi = at("movi", 0);
      ASSERT_LT(strf + 28, file.size());
      ASSERT_LT(movi + 12 + 3 * kCols, file.size());
      // Offsets count from the tag: 4 bytes of tag and 4 of size, then the height at 8 and the bit
      // depth at 14 in the header, hence 16 and 22. The top byte is made unsigned first, so that
      // the shift by 24 does not run into the sign bit of an int.
      const int32_t height = static_cast<int32_t>(file[strf + 16] | file[strf + 17] << 8 | file[strf + 18] << 16 |
                                                  static_cast<uint32_t>(file[strf + 19]) << 24);
      EXPECT_EQ(height, kRows);
      EXPECT_EQ(file[strf + 22] | file[strf + 23] << 8, 24);
      // The first picture begins 12 bytes after the start of movi, past two tags and a size. Grey
      // pixels have three equal bytes, and the first stored row must equal the last row of frame
      // 0, which starts at 143 * 176 = 25168, with no rounding allowed.
      for (int32_t c = 0; c < kCols; ++c)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(file[movi + 12 + 3 * static_cast<size_t>(c) + k], frames[0][(kRows - 1) * kCols + c]) << c;
    }
    codecs::AviSource source;
    FileInfo info;
    ASSERT_EQ(source.readInfo(path, info), 0);
    EXPECT_EQ(info.frames, 12);
    EXPECT_EQ(info.width, kCols);
    EXPECT_EQ(info.height, kRows);
    FrameVolume back;
    ASSERT_EQ(back.allocate(1, 2, 13, kRows, kCols), 0);
    ASSERT_EQ(source.open(path, state), 0);
    EXPECT_EQ(source.depthMode(), 2);
    // Out of order on purpose: a read behind the decoder starts the file again.
    for (int32_t first : {4, 0, 11}) {
      SCOPED_TRACE(first);
      const int32_t count = first == 11 ? 1 : 3;
      ASSERT_EQ(source.read(back, first, count, false), 0);
      for (int32_t j = 0; j < count; ++j) {
        const uint8_t* y = back.frame(FrameVolume::kY, j);
        int32_t worst = 0;
        for (size_t k = 0; k < frames[first + j].size(); ++k)
          worst = std::max(worst, std::abs(int32_t{y[k]} - frames[first + j][k]));
        EXPECT_LE(worst, 1);
        EXPECT_EQ(back.frame(FrameVolume::kU, j)[0], 128);
        EXPECT_EQ(back.frame(FrameVolume::kV, j)[kCols / 2 - 1], 128);
      }
    }
    // Asks for frame 12 as well, one past the end: a range that is only partly there is an error.
    EXPECT_EQ(source.read(back, 11, 2, false), kCodeReadError);
    source.close();
  }
}

// Odd picture sizes (rows padded to four bytes in the file) and a
// luminance-only raw input: the AVI holds the marked luminance, grey.
TEST(AviOddSize, LuminanceOnlyInputOfOddSizeRoundTrips) {
  wmtest::ScratchDir dir;
  // 61 pixels of three bytes make 183, so each 24-bit row is padded to 184.
  constexpr int32_t rows = 43, cols = 61;
  const auto frames = testing::movingFrames(rows, cols, 13);
  for (const char* name : {"rawvideo", "ffv1"}) {
    SCOPED_TRACE(name);
    // Mode 0 writes the .Y files alone, so the cast has no chroma to read.
    const std::string raw = testing::writeSequence(dir.file("odd"), frames, rows, cols, 0);
    const std::string avi = dir.file(std::string("odd_") + name + ".avi");
    // The same cast into raw frames gives the marked luminance to compare with.
    for (const std::string& target : {avi, dir.file("marked.Y")}) {
      std::ostringstream out, err;
      ASSERT_EQ(app::runCli({"cast", "--key", kKey, "--width", "61", "--height", "43", "--uv-mode", "0", "--avi-codec",
                             name, raw, target},
                            out, err),
                0)
          << err.str();
    }
    codecs::AviSource source;
    RunState state;
    state.rows = rows;
    state.cols = cols;
    ASSERT_EQ(source.open(avi, state), 0);
    FrameVolume volume;
    ASSERT_EQ(volume.allocate(1, 2, 13, rows, cols), 0);
    ASSERT_EQ(source.read(volume, 0, 13, false), 0);
    for (int32_t j = 0; j < 13; j += 6) {
      int32_t worst = 0;
      const uint8_t* y = volume.frame(FrameVolume::kY, j);
      // The frame number goes before the ending, so the target marked.Y is read back as marked0.Y,
      // marked6.Y and marked12.Y.
      const Frame marked = testing::readFile(dir.file("marked") + std::to_string(j) + ".Y");
      ASSERT_EQ(marked.size(), frames[j].size());
      for (size_t k = 0; k < marked.size(); ++k) worst = std::max(worst, std::abs(int32_t{y[k]} - marked[k]));
      EXPECT_LE(worst, 1) << j;
      // Rows of the chroma plane lie cols apart, so this is column 5 of the second row.
      EXPECT_EQ(volume.frame(FrameVolume::kU, j)[cols + 5], 128);
      EXPECT_EQ(volume.frame(FrameVolume::kV, j)[0], 128);
    }
  }
}

// An 8-bit AVI is a grey sequence: luminance is the palette index, chroma
// neutral, and it casts and detects like any other input.
TEST_F(AviTest, EightBitAviIsCastAndDetectedAsGrey) {
  const auto frames = testing::movingFrames(kRows, kCols, kFrames);
  const std::string grey = dir_.file("grey.avi");
  const Frame bytes = handMadeAvi(frames, kRows, kCols);
  testing::writeFile(grey, bytes.data(), bytes.size());

  codecs::AviSource source;
  RunState state;
  state.rows = kRows;
  state.cols = kCols;
  ASSERT_EQ(source.open(grey, state), 0);
  EXPECT_EQ(source.depthMode(), 1);
  FrameVolume volume;
  ASSERT_EQ(volume.allocate(1, 2, 13, kRows, kCols), 0);
  // Starts in mid-file and ends on the last frame, 17 + 13 - 1 = 29.
  ASSERT_EQ(source.read(volume, 17, 13, false), 0);
  for (int32_t j = 0; j < 13; ++j) {
    // Exact, unlike the 24-bit round trip: the palette index is the luminance, so there is no
    // rounding to allow for.
    ASSERT_EQ(std::memcmp(volume.frame(FrameVolume::kY, j), frames[17 + j].data(), frames[17 + j].size()), 0) << j;
    EXPECT_EQ(volume.frame(FrameVolume::kU, j)[kCols + 3], 128);
    EXPECT_EQ(volume.frame(FrameVolume::kV, j)[0], 128);
  }
  source.close();

  const std::string marked = dir_.file("grey_marked.avi");
  std::string text;
  ASSERT_EQ(runCli({"cast", "--key", kKey, "--verify", grey, marked}, &text), 0) << text;
  EXPECT_NE(text.find("Watermark has been found in 30 of 30 frames"), std::string::npos) << text;
  EXPECT_EQ(runCli({"detect", "--key", kKey, marked}, &text), 0) << text;
  EXPECT_EQ(runCli({"detect", "--key", kOtherKey, marked}, &text), 1) << text;
  EXPECT_EQ(runCli({"detect", "--key", kKey, grey}, &text), 1) << text;
  // The marked copy is still grey: every pixel has R = G = B.
  codecs::AviSource check;
  ASSERT_EQ(check.open(marked, state), 0);
  ASSERT_EQ(check.read(volume, 0, 1, false), 0);
  // k walks the half-width, half-height chroma picture, whose rows lie kCols apart in the plane: k
  // = 97 is row 1, column 9, index 185. 97 shares no factor with the width of 88, so the samples
  // fall in changing columns.
  for (int32_t k = 0; k < kCols * kRows / 4; k += 97) {
    EXPECT_EQ(volume.frame(FrameVolume::kU, 0)[(k / (kCols / 2)) * kCols + k % (kCols / 2)], 128);
    EXPECT_EQ(volume.frame(FrameVolume::kV, 0)[(k / (kCols / 2)) * kCols + k % (kCols / 2)], 128);
  }
}

// Damaged inputs give their codes and never crash: no video stream,
// not an AVI at all, a file cut short in its header, one cut short in its
// frames.
TEST_F(AviTest, DamagedAviGivesItsCode) {
  const auto frames = testing::movingFrames(kRows, kCols, kFrames);
  const Frame good = handMadeAvi(frames, kRows, kCols);
  const Frame audio = handMadeAvi(std::vector<Frame>(2, Frame(static_cast<size_t>(kRows) * kCols, 0)), kRows, kCols,
                                  true);
  const std::string noVideo = dir_.file("sound.avi"), text = dir_.file("text.avi"), header = dir_.file("header.avi"),
                    cut = dir_.file("cut.avi");
  testing::writeFile(noVideo, audio.data(), audio.size());
  const char junk[] = "this is not a video file at all";
  testing::writeFile(text, reinterpret_cast<const uint8_t*>(junk), sizeof junk);
  // 200 bytes end inside the picture format: its data begins at byte 172, so 28 of the 40 header
  // bytes are left.
  testing::writeFile(header, good.data(), 200);
  // Two fifths of 762296 bytes is 304918, which keeps frames 0 to 10 whole and cuts into frame 11;
  // the index at the end is lost too.
  testing::writeFile(cut, good.data(), good.size() * 2 / 5);
  // A picture wider than any accepted (9008 pixels): the stream header is refused.
  Frame wide = good;
  const size_t strf = static_cast<size_t>(std::search(wide.begin(), wide.end(), "strf", "strf" + 4) - wide.begin());
  ASSERT_LT(strf + 16, wide.size());
  wide[strf + 12] = 0x30;  // biWidth 9008
  // 176 fits in one byte, so writing the two low bytes of the width is enough: 0x2330 is 9008.
  wide[strf + 13] = 0x23;
  const std::string huge = dir_.file("huge.avi");
  testing::writeFile(huge, wide.data(), wide.size());

  struct Case {
    std::string path;
    int32_t status;
  };
  // Sound alone, plain text, a short header and a missing file share one status. The text and
  // message are the same in all five cases, so the status is what sets the refused width apart.
  for (const Case& c : {Case{noVideo, kAviNoVideoStream}, Case{text, kAviNoVideoStream},
                        Case{header, kAviNoVideoStream}, Case{dir_.file("missing.avi"), kAviNoVideoStream},
                        Case{huge, kAviBadFormat}}) {
    SCOPED_TRACE(c.path);
    const app::FileInfoResult r = app::readFileInfo(kTypeAvi, c.path, RawFormat{});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, "File Error");
    EXPECT_EQ(r.message, "Error reading AVI file");
    std::string out;
    EXPECT_EQ(runCli({"detect", "--key", kKey, c.path}, &out), cmdline::code(cmdline::ExitStatus::Failed)) << out;
    EXPECT_NE(out.find("Error " + std::to_string(c.status)), std::string::npos) << out;
  }

  // The header of the cut file still promises 30 frames; the missing ones
  // end the run with "Error loading file", in casting and in detection.
  std::string out;
  EXPECT_EQ(runCli({"info", cut}, &out), 0) << out;
  const std::string outPath = dir_.file("from_cut.avi");
  EXPECT_EQ(runCli({"cast", "--key", kKey, cut, outPath}, &out), cmdline::code(cmdline::ExitStatus::Failed)) << out;
  EXPECT_NE(out.find("Error 6575: Error loading file"), std::string::npos) << out;
  EXPECT_EQ(runCli({"detect", "--key", kKey, cut}, &out), cmdline::code(cmdline::ExitStatus::Failed)) << out;
  EXPECT_NE(out.find("Error 6575: Error loading file"), std::string::npos) << out;
  codecs::AviSource source;
  RunState state;
  state.rows = kRows;
  state.cols = kCols;
  ASSERT_EQ(source.open(cut, state), 0);
  FrameVolume volume;
  ASSERT_EQ(volume.allocate(1, 1, 13, kRows, kCols), 0);
  // Frames 0 to 4 lie before the cut and 20 to 24 behind it, so the same open source has to serve
  // one read and refuse the other.
  EXPECT_EQ(source.read(volume, 0, 5, true), 0);
  EXPECT_EQ(source.read(volume, 20, 5, true), kCodeReadError);
}

TEST(AviCodecNames, CommandLineNamesAndRefusals) {
  codecs::AviCodec codec{};
  struct Case {
    const char* name;
    bool ok;
    codecs::AviCodec codec;
  };
  // Names are matched by case, so FFV1 is refused while ffv1 is accepted; h264 stands for a codec
  // that is not offered.
  for (const Case& c : {Case{"rawvideo", true, codecs::AviCodec::kRawVideo}, Case{"mjpeg", true, codecs::AviCodec::kMjpeg},
                        Case{"ffv1", true, codecs::AviCodec::kFfv1}, Case{"mpeg4", true, codecs::AviCodec::kMpeg4},
                        Case{"FFV1", false, {}}, Case{"", false, {}}, Case{"h264", false, {}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codecs::aviCodecByName(c.name, codec), c.ok);
    if (c.ok) {
      EXPECT_EQ(codec, c.codec);
    }
  }
  std::string out;
  // The codec name has to be refused as a usage error, whether or not the two files exist, and the
  // message must list the accepted names.
  EXPECT_EQ(runCli({"cast", "--key", kKey, "--avi-codec", "h264", "a.avi", "b.avi"}, &out), cmdline::code(cmdline::ExitStatus::Usage)) << out;
  EXPECT_NE(out.find("--avi-codec takes rawvideo, mjpeg, ffv1 or mpeg4"), std::string::npos) << out;
}

}  // namespace
}  // namespace cinetra

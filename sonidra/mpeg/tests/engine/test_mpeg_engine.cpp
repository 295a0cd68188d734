// MPEG-1 audio through the audio engine's exported API: casts and finds on
// layer I, II and III streams made by the project's own encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "sonidra/mpeg/mpeg_audio.h"
#include "fixture.h"

using namespace sonidra_test;
namespace fs = std::filesystem;

namespace {

// The key every cast in these tests marks with. kWrongKey stands for a listener with another key,
// for whom find has to answer 0.
constexpr int kKey = 1234;
constexpr int kWrongKey = 98765;
// The parameter line written in SetUp carries the same 8192, so the two change together. Stream
// lengths are multiples of it: 12L * kN is 98304 sample frames, about 2.2 seconds at 44100 Hz.
constexpr int kN = 8192;

// Fields not set here stay zero, among them samplingFrequency, whose code 0 means 44100 Hz. The
// three flags are set to 1 because a flag lost on the way through a cast would come back as 0 and
// go unnoticed if it had started there.
StreamHeader header(int layer, int bitrateIndex, int mode) {
  StreamHeader h{};
  h.version = 1;
  h.layer = layer;
  h.bitrateIndex = bitrateIndex;
  h.mode = mode;
  h.original = 1;
  h.copyright = 1;
  h.emphasis = 1;
  return h;
}

// Names only, without descending into folders. Two such sets taken around a call show any file it
// left behind.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class MpegEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    writeParams("7 6 8192\n");
  }
  // Encodes generated music of `frames` sample frames into `name`.
  std::string makeStream(const std::string& name, const StreamHeader& h, long frames, uint32_t seed = 5) {
    // The raw file has no header of its own, so the samples must be generated with the channel
    // count that the stream header implies.
    const int channels = h.mode == 3 ? 1 : 2;
    const auto samples = makeSignal(Content::Noise, frames, channels, seed);
    EXPECT_TRUE(writeFile(file("src.raw"), rawBytes(samples)));
    const std::string path = file(name);
    // Layer III takes model 2 because writempeg refuses model 1 for it. The check is an EXPECT,
    // since an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(writempeg(&h, h.layer == 3 ? 2 : 1, -1, file("src.raw").c_str(), path.c_str()), 0);
    // The PCM source has to go before a test takes its first listing, which should hold the stream
    // but not its source.
    fs::remove(file("src.raw"));
    return path;
  }
  int castMpeg(const std::string& in, const std::string& out, const WatermarkParams& p) { return cast(in, out, p); }
};

// The bit rate is an index into the table of the case's own layer, so equal indexes differ in
// rate: 10 is 192 kbit/s in layer II but 320 in layer I.
struct LayerCase {
  const char* name;
  int layer;
  int bitrateIndex;
  int mode;
};

class MpegLayers : public MpegEngineTest, public ::testing::WithParamInterface<LayerCase> {};

// Runs once for each entry of kLayerCases. The unmarked stream is the control: finding nothing in
// it with the right key shows that the hit in the signed file comes from the cast.
TEST_P(MpegLayers, SingleBitMarkIsFoundWithItsKeyOnlyAndTheStreamKeepsItsParameters) {
  const LayerCase& c = GetParam();
  const StreamHeader h = header(c.layer, c.bitrateIndex, c.mode);
  const std::string ext = ".mp" + std::to_string(c.layer);
  const std::string in = makeStream("in" + ext, h, 12L * kN);
  const auto before = listing(m_dir.path());
  ASSERT_EQ(cast(in, file("signed" + ext), params(kKey)), 0);
  // Only the output was added: the temporary PCM files are gone.
  auto after = listing(m_dir.path());
  // With the expected output taken out, whatever still differs from the first listing is a
  // leftover.
  after.erase("signed" + ext);
  EXPECT_EQ(after, before);

  EXPECT_EQ(find(file("signed" + ext), kKey), 1);
  // Read straight after the matching find, before the searches below that should miss.
  EXPECT_GT(sonidra_statistic(), 0.6);
  EXPECT_EQ(find(file("signed" + ext), kWrongKey), 0);
  EXPECT_EQ(find(in, kKey), 0);
  // Comparing listings would miss a file that was already in the first one, so this name is
  // checked outright.
  EXPECT_EQ(listing(m_dir.path()).count("in.raw"), 0u);
  auto afterFind = listing(m_dir.path());
  afterFind.erase("signed" + ext);
  EXPECT_EQ(afterFind, before);

  // Re-encoded with the input's layer, mode, bit rate and flags.
  StreamHeader out{};
  ASSERT_EQ(decoded_info(file("signed" + ext).c_str(), &out), 0);
  EXPECT_EQ(out.layer, c.layer);
  EXPECT_EQ(out.mode, c.mode);
  EXPECT_EQ(out.bitrateIndex, c.bitrateIndex);
  // Left at 0 by header(), so the cast must not have changed the sampling rate.
  EXPECT_EQ(out.samplingFrequency, 0);
  EXPECT_EQ(out.copyright, 1);
  EXPECT_EQ(out.original, 1);
  EXPECT_EQ(out.emphasis, 1);

  // A single-channel stream is cast as one channel and stays one; every
  // decoded sample count is channels x sample frames.
  sonidra::mpeg::DecodeReport report;
  // Goes past the engine's API to the decoder, so the channel count comes from the signed stream
  // itself and not from what cast reports.
  ASSERT_EQ(sonidra::mpeg::decodeToPcm(file("signed" + ext), file("check.raw"), &report), 0);
  const int channels = c.mode == 3 ? 1 : 2;
  EXPECT_EQ(report.channels, channels);
  EXPECT_EQ(report.samplesWritten % channels, 0);
  // A lower bound, because the codec adds delay and fills up its last frame. A mono case needs at
  // least 98304 samples and a stereo one 196608.
  EXPECT_GE(report.samplesWritten, int64_t(12L * kN * channels));
  fs::remove(file("check.raw"));
}

const LayerCase kLayerCases[] = {
    {"L1_stereo_384", 1, 12, 0}, {"L1_mono_192", 1, 6, 3},    {"L1_joint_384", 1, 12, 1},
    {"L2_stereo_192", 2, 10, 0}, {"L2_mono_96", 2, 6, 3},     {"L2_joint_192", 2, 10, 1},
    {"L3_stereo_192", 3, 11, 0}, {"L3_mono_128", 3, 9, 3},
};
// Each name becomes part of a test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layers, MpegLayers, ::testing::ValuesIn(kLayerCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Lossy coding does not keep a message in every signal (the sync frame is
// the one with the weakest correlation, and coding noise can weaken a marked
// one below it): DISABLED_MessageSurvivalByBitRate gives the rates. This
// generated signal is one that keeps it through all three layers.
TEST_F(MpegEngineTest, EightCharacterMessageSurvivesLayer2And3At192) {
  struct Case {
    int layer;
    int bitrateIndex;
  };
  for (const Case& c : {Case{2, 10}, Case{3, 11}, Case{1, 12}}) {
    SCOPED_TRACE(c.layer);
    const std::string ext = ".mp" + std::to_string(c.layer);
    // 68 * 8192 is 557056 sample frames, about 12.6 seconds. The outcome depends on the signal, so
    // changing the seed or the length can break the test with the engine unchanged.
    const std::string in = makeStream("msg" + ext, header(c.layer, c.bitrateIndex, 0), 68L * kN, 41);
    ASSERT_EQ(cast(in, file("msg_signed" + ext), params(kKey, "Sonidra!")), 0);
    // An ASSERT, because the decoded text means something only after a hit. The text is read
    // before the search with the wrong key.
    ASSERT_EQ(find(file("msg_signed" + ext), kKey, 1, true), 1);
    EXPECT_EQ(decodedText(), "Sonidra!");
    EXPECT_EQ(find(file("msg_signed" + ext), kWrongKey, 1, true), 0);
  }
}

TEST_F(MpegEngineTest, Layer3JointStereoIsRefusedBeforeAnyFileIsWritten) {
  // A stereo layer III stream relabelled joint stereo (mode extension 0
  // decodes exactly as stereo), every frame header patched.
  const std::string in = makeStream("in.mp3", header(3, 11, 0), 4L * kN);
  std::string bytes = readFile(in);
  // The bound leaves room for the four header bytes. Mask 0xFE ignores the protection bit, so 0xFA
  // and 0xFB both match, and the last test takes only headers whose mode is still stereo.
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (uint8_t(bytes[i]) == 0xFF && (uint8_t(bytes[i + 1]) & 0xFE) == 0xFA && (uint8_t(bytes[i + 3]) >> 6) == 0)
      bytes[i + 3] = char((uint8_t(bytes[i + 3]) & 0x0F) | 0x40);
  ASSERT_TRUE(writeFile(in, bytes));
  StreamHeader h{};
  ASSERT_EQ(decoded_info(in.c_str(), &h), 0);
  // Proves the patch took effect, so that the refusals below are due to the mode.
  ASSERT_EQ(h.mode, 1);
  const auto before = listing(m_dir.path());
  EXPECT_EQ(cast(in, file("out.mp3"), params(kKey)), -19);
  EXPECT_EQ(find(in, kKey), -19);
  EXPECT_EQ(listing(m_dir.path()), before);
}

TEST_F(MpegEngineTest, UnsupportedAndDamagedStreamsGiveTheirCodesAndLeaveNoTemporaries) {
  const std::string good = makeStream("good.mp2", header(2, 10, 0), 6L * kN);
  const std::string goodBytes = readFile(good);
  // Works on a fresh copy of the good stream and changes its first header only, so each case has a
  // single defect.
  auto patched = [&](auto change) {
    std::string b = goodBytes;
    for (size_t i = 0; i + 3 < b.size(); ++i)
      if (uint8_t(b[i]) == 0xFF && (uint8_t(b[i + 1]) & 0xF0) == 0xF0) {
        change(b, i);
        break;
      }
    return b;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // The masks act on single header fields: 0xF9 clears the layer, 0x0F and 0xF0 make the bit rate
  // index 0 or 15, 0x0C makes the sampling code 3 and 0xF7 clears the version bit. These give -4.
  // A good header without a whole frame behind it gives -11: a layer II frame at 192 kbit/s takes
  // at least 626 bytes, so 600 cut the first one short.
  const Case cases[] = {
      {"no sync word", std::string(50000, '\x11'), -4},
      {"empty", "", -4},
      {"layer 4", patched([](std::string& b, size_t i) { b[i + 1] = char(uint8_t(b[i + 1]) & 0xF9); }), -4},
      {"free format", patched([](std::string& b, size_t i) { b[i + 2] = char(uint8_t(b[i + 2]) & 0x0F); }), -4},
      {"reserved bit rate", patched([](std::string& b, size_t i) { b[i + 2] = char(uint8_t(b[i + 2]) | 0xF0); }), -4},
      {"reserved sampling rate", patched([](std::string& b, size_t i) { b[i + 2] = char(uint8_t(b[i + 2]) | 0x0C); }), -4},
      {"MPEG-2 sampling rates", patched([](std::string& b, size_t i) { b[i + 1] = char(uint8_t(b[i + 1]) & 0xF7); }), -4},
      {"header then nothing", goodBytes.substr(0, 600), -11},
      {"header then junk", goodBytes.substr(0, 4) + std::string(100000, '\x00'), -11},
  };
  const auto before = listing(m_dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(file("bad.mp2"), c.bytes));
    EXPECT_EQ(cast(file("bad.mp2"), file("out.mp2"), params(kKey)), c.code);
    EXPECT_EQ(find(file("bad.mp2"), kKey), c.code);
    auto now = listing(m_dir.path());
    now.erase("bad.mp2");
    now.erase("out.mp2");  // may exist, partly written, when a cast fails
    EXPECT_EQ(now, before);
    // Cleared so that a partial output cannot carry over into the next case. Removing a file that
    // does not exist is no error.
    fs::remove(file("out.mp2"));
  }
}

TEST_F(MpegEngineTest, OutputFolderThatCannotBeWrittenGivesMinus6AndNoTemporaries) {
  const std::string in = makeStream("in.mp2", header(2, 10, 0), 6L * kN);
  ASSERT_TRUE(writeFile(file("plainfile"), "x"));
  const auto before = listing(m_dir.path());
  // One path has a missing folder and the next a plain file in a folder's place. Both fail
  // whatever the user's permissions, which a read-only folder would not do for root.
  EXPECT_EQ(cast(in, file("nodir/out.mp2"), params(kKey)), -6);
  EXPECT_EQ(cast(in, file("plainfile/out.mp2"), params(kKey)), -6);
  EXPECT_EQ(listing(m_dir.path()), before);
}

TEST_F(MpegEngineTest, CastingOntoItsOwnInputIsRefusedAndLeavesItUnmarked) {
  const std::string in = makeStream("self.mp3", header(3, 11, 0), 10L * kN);
  const std::string original = readFile(in);
  EXPECT_EQ(cast(in, in, params(kKey)), -6);
  // Compared inside EXPECT_TRUE so that a failure does not print the whole binary file.
  EXPECT_TRUE(readFile(in) == original);
  EXPECT_EQ(find(in, kKey), 0);
}

}  // namespace

namespace {

// Which bit rates keep an 8-character message; a survey printed as a table,
// run by hand with --gtest_also_run_disabled_tests.
TEST_F(MpegEngineTest, DISABLED_MessageSurvivalByBitRate) {
  struct Case {
    int layer;
    int bitrateIndex;
  };
  // Layer 0 stands for raw PCM, the baseline that shows how often the message survives without any
  // coding.
  const Case cases[] = {{0, 0},  {1, 4},  {1, 6},  {1, 8},  {1, 10}, {1, 12}, {1, 14}, {2, 6},  {2, 8},
                        {2, 9},  {2, 10}, {2, 11}, {2, 12}, {2, 14}, {3, 8},  {3, 9},  {3, 10},
                        {3, 11}, {3, 12}, {3, 14}};
  for (Content content : {Content::Noise, Content::Music}) {
    for (const Case& c : cases) {
      const std::string ext = c.layer ? ".mp" + std::to_string(c.layer) : ".raw";
      StreamHeader h = header(c.layer, c.bitrateIndex, 0);
      int kept = 0;
      const int seeds = 3;
      for (int seed = 0; seed < seeds; ++seed) {
        // Seeds 40 to 42. With Noise content, seed 41 gives the same makeSignal arguments as the
        // stereo message test above.
        const auto samples = makeSignal(content, 68L * kN, 2, 40 + seed);
        if (c.layer == 0) {  // the same signal without transcoding, for comparison
          ASSERT_TRUE(writeFile(file("m.raw"), rawBytes(samples)));
          ASSERT_EQ(cast(file("m.raw"), file("ms.raw"), params(kKey, "Sonidra!"), 2, 2, 2), 0);
          // The text is looked at only after a hit, and a wrong text counts as lost.
          if (find(file("ms.raw"), kKey, 1, true, 2, 2, 2) == 1 && decodedText() == "Sonidra!") ++kept;
          continue;
        }
        ASSERT_TRUE(writeFile(file("src.raw"), rawBytes(samples)));
        ASSERT_EQ(writempeg(&h, c.layer == 3 ? 2 : 1, -1, file("src.raw").c_str(), file("m" + ext).c_str()), 0);
        ASSERT_EQ(cast(file("m" + ext), file("ms" + ext), params(kKey, "Sonidra!")), 0);
        if (find(file("ms" + ext), kKey, 1, true) == 1 && decodedText() == "Sonidra!") ++kept;
      }
      std::printf("%-6s %s %3d kbit/s: message kept %d/%d\n", contentName(content),
                  c.layer ? ("layer " + std::to_string(c.layer)).c_str() : "raw    ", sonidra::mpeg::bitrateKbps(h),
                  kept, seeds);
      // Shows each row as soon as it is done, even when the output goes to a pipe.
      std::fflush(stdout);
    }
  }
}

}  // namespace

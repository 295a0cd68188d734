// End-to-end casting and finding through the exported C API.
#include "sonidra/engine/engine.h"
#include "fixture.h"
#include "sonidra/mpeg/mpeg_audio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

using namespace sonidra_test;

namespace {

constexpr int kKey = 4711;
// No test casts with this key, so a find with it has to give 0 even on a marked file.
constexpr int kWrongKey = 815;

// One input layout. The same values go to encode() and to the descriptors of cast and find, so the
// bytes on disk and their description agree. WAV rows leave the RAW fields at 0 because the file
// header supplies them.
struct Format {
  const char* name;
  const char* ext;
  int channels;
  int sampleSize;  // RAW only
  int encoding;
  int byteSwap;
};

// Samples arrive interleaved, so RAW output writes them in order and the channel count matters
// only for the WAV header.
std::string encode(const Format& f, const std::vector<int16_t>& samples) {
  if (std::string(f.ext) == "wav") return wavBytes(samples, f.channels, 44100);
  std::string s;
  for (int16_t v : samples) {
    if (f.sampleSize == 1) {
      // Keeps the high byte. Flipping its top bit moves signed values to the unsigned range:
      // -32768 gives 0x80 and then 0x00, 0 gives 0x80, and 32767 gives 0x7f and then 0xff.
      s.push_back(static_cast<char>(f.encoding == SONIDRA_ENC_UNSIGNED ? ((v >> 8) ^ 0x80) : (v >> 8)));
    } else {
      // The sum is computed as int, so it cannot overflow before the cast: -32768 becomes 0, 0
      // becomes 32768 and 32767 becomes 65535.
      const uint16_t w = static_cast<uint16_t>(f.encoding == SONIDRA_ENC_UNSIGNED ? v + 32768 : v);
      // Swapped means high byte first: 0x1234 is written as 12 34, and as 34 12 otherwise.
      if (f.byteSwap) {
        s.push_back(static_cast<char>(w >> 8));
        s.push_back(static_cast<char>(w & 0xff));
      } else {
        s.push_back(static_cast<char>(w & 0xff));
        s.push_back(static_cast<char>(w >> 8));
      }
    }
  }
  return s;
}

// Adds shorthands that unpack a Format into the fixture's cast and find. Those take sample size,
// encoding, channels and byte swap as neighbouring integers, so a wrong order would still compile.
class ApiTest : public EngineTest {
 protected:
  int castAs(const Format& f, const std::string& in, const std::string& out, const WatermarkParams& p) {
    return cast(in, out, p, f.sampleSize, f.encoding, f.channels, f.byteSwap);
  }
  int findAs(const Format& f, const std::string& in, int key, int level, bool decode = false) {
    return find(in, key, level, decode, f.sampleSize, f.encoding, f.channels, f.byteSwap);
  }
};

// Mono and stereo WAV and RAW files (12 s, 16 frames of 32768) cast
// single-bit at strengths 7 and 15 are found at levels 1 and 4 with their key
// only, and the unmarked files are not.
TEST_F(ApiTest, SingleBitMarkIsFoundWithItsKeyOnly) {
  const Format formats[] = {
      {"mono wav", "wav", 1, 0, 0, 0},
      {"stereo wav", "wav", 2, 0, 0, 0},
      {"mono raw", "raw", 1, 2, SONIDRA_ENC_SIGNED, 0},
      {"stereo raw swapped", "raw", 2, 2, SONIDRA_ENC_SIGNED, 1},
      {"mono raw 8-bit unsigned", "raw", 1, 1, SONIDRA_ENC_UNSIGNED, 0},
  };
  for (const auto& f : formats) {
    const auto samples = makeSignal(Content::Noise, 12 * 44100, f.channels, 3);
    const std::string in = file(std::string("in.") + f.ext);
    ASSERT_TRUE(writeFile(in, encode(f, samples)));
    for (int strength : {7, 15}) {
      SCOPED_TRACE(std::string(f.name) + " strength " + std::to_string(strength));
      // The file holds strength, threshold in tenths and period. The strength has to be set here,
      // since the value in the file wins over the one in the caller's parameters.
      writeParams(std::to_string(strength) + " 6 32768\n");
      const std::string out = file(std::string("out.") + f.ext);
      ASSERT_EQ(castAs(f, in, out, params(kKey)), 0);
      // Marking alters sample values but never their number, so both files have the same size.
      EXPECT_EQ(readFile(out).size(), readFile(in).size());
      for (int level : {1, 4}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(findAs(f, out, kKey, level), 1);
        // 0.6 is the threshold written above as 6 tenths. Checking the statistic next to the
        // decision shows that both fall on the same side of it.
        EXPECT_GT(sonidra_statistic(), 0.6);
        EXPECT_EQ(findAs(f, out, kWrongKey, level), 0);
        EXPECT_LT(sonidra_statistic(), 0.6);
        EXPECT_EQ(findAs(f, in, kKey, level), 0);
        EXPECT_LT(sonidra_statistic(), 0.6);
      }
    }
  }
}

// The key sequence does not depend on the seedings that came before.
TEST_F(ApiTest, CastingWithAnotherKeyFirstDoesNotChangeTheMark) {
  const auto samples = makeSignal(Content::Speech, 12 * 44100, 1, 5);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("a.wav"), params(1001)), 0);
  ASSERT_EQ(cast(file("in.wav"), file("b.wav"), params(2002)), 0);
  // The file cast last is searched first, so the find of a.wav has to go back to key 1001 after
  // the engine was seeded with 2002.
  EXPECT_EQ(find(file("b.wav"), 2002), 1);
  EXPECT_EQ(find(file("a.wav"), 1001), 1);
  EXPECT_EQ(find(file("b.wav"), 1001), 0);
}

// The mark depends on the constants of the key generator as well as on the key: the right key with
// other constants must give 0.
TEST_F(ApiTest, AnotherGeneratorPairDoesNotFindTheMark) {
  const auto samples = makeSignal(Content::Music, 12 * 44100, 1, 8);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
  ASSERT_EQ(find(file("out.wav"), kKey), 1);
  // Each row changes one constant and keeps the other, which shows that either of them alone is
  // enough to lose the mark.
  const sonidra::GeneratorConstants others[] = {{1.12, sonidra::kSeedMultiplier},
                                                {sonidra::kMapMultiplier, 0.6180339887498949}};
  for (const auto& g : others) {
    SCOPED_TRACE(g.multiplier);
    sonidra::engine().generator = g;
    EXPECT_EQ(find(file("out.wav"), kKey), 0);
  }
  // engine() is shared state that outlives the test body, so the default pair is put back for
  // whatever runs next.
  sonidra::engine().generator = {};
}

// Tests of text messages. Their file lengths are given in frames, because the number of frames
// decides whether a text fits and whether it can be read back.
class MessageTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
  }
  // Has to match the period in force, here the default of 32768. A test that writes another period
  // to the parameter file needs its own constant, as FrameBudgetCountsTheWholeText has.
  static constexpr int kN = 32768;
};

TEST_F(MessageTest, EightCharactersComeBackFromStereoAndMono) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    // Eight characters need 8 * 8 + 2 = 66 frames to be cast. The 67th gives the finder a complete
    // cycle of windows, without which the text comes back rotated.
    const auto samples = makeSignal(Content::Noise, 67L * kN, channels, 21 + channels);
    ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, channels, 44100)));
    ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "Sonidra!")), 0);
    // Fatal on failure, since the decoded text means nothing unless this find succeeded.
    ASSERT_EQ(find(file("out.wav"), kKey, 1, true), 1);
    EXPECT_EQ(decodedText(), "Sonidra!");
    // Level 4 gives the decision only when decoding is not asked for.
    EXPECT_EQ(find(file("out.wav"), kWrongKey, 1, true), 0);
  }
}

// A text shorter than 8 bytes is followed by its zero, and the positions after that decode as
// zeros too, so the finder returns 8 bytes whatever the length of the text.
TEST_F(MessageTest, ShortTextCarriesItsTerminatingZero) {
  const auto samples = makeSignal(Content::Noise, 67L * kN, 2, 4);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "abc")), 0);
  WatermarkParams after;
  getprm(&after);
  // The cast leaves bit values in the message area: "abc\0" then zeros.
  EXPECT_EQ(after.message[0], 0);
  // Bits are stored from the high end of each byte: 'a' is 0x61, or 01100001, so the first two
  // positions hold 0 and 1.
  EXPECT_EQ(after.message[1], 1);
  ASSERT_EQ(find(file("out.wav"), kKey, 1, true), 1);
  // The explicit length is needed because a string built from the literal alone would end at the
  // first zero and compare 3 bytes instead of 8.
  EXPECT_EQ(decodedText(), std::string("abc\0\0\0\0\0", 8));
}

// Checks both sides of the limit. 65 frames are one too few for 8 characters but enough for 3, and
// 33 frames are one too few for 3 characters.
TEST_F(MessageTest, FrameCountLimits) {
  // 8 characters need F >= 66; 3 characters (4 bytes) need F >= 34.
  const auto samples = makeSignal(Content::Music, 65L * kN, 1, 6);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  EXPECT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "12345678")), SONIDRA_E_MESSAGE);
  EXPECT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "123")), 0);
  std::vector<int16_t> shorter(samples.begin(), samples.begin() + 33L * kN);
  ASSERT_TRUE(writeFile(file("short.wav"), wavBytes(shorter, 1, 44100)));
  EXPECT_EQ(cast(file("short.wav"), file("out.wav"), params(kKey, "123")), SONIDRA_E_MESSAGE);
}

// The frame budget counts every byte of the text up to its terminating zero
// (which is carried too when the text is shorter than 8 bytes): L bytes need
// F >= 8L + 2, even where only the first 8 bytes fit the 64 positions. The
// text comes from a caller of the C API; the message area holds up to 72.
TEST_F(MessageTest, FrameBudgetCountsTheWholeText) {
  // A short period keeps the longest case small: 72 bytes need 8 * 72 + 2 = 578 frames, which is
  // 36992 samples here and almost 19 million at the default period.
  constexpr int kSmallN = 64;
  writeParams("7 6 64\n");
  struct Case {
    std::string text;
    int bytes;  // L
  };
  // The zero counts only below 8 characters. "abcdefg" with its zero and "abcdefgh" without one
  // both make 8 bytes and need 66 frames, while "abcdefghi" makes 9 and needs 74.
  const Case cases[] = {
      {"a", 2}, {"abc", 4}, {"abcdefg", 8}, {"abcdefgh", 8}, {"abcdefghi", 9}, {"abcdefghij", 10},
      {std::string(71, 'x'), 71}, {std::string(72, 'y'), 72},
  };
  for (const Case& c : cases) {
    const int needed = 8 * c.bytes + 2;
    // One frame below the limit must be refused and the limit itself accepted, so a budget that is
    // off by one in either direction fails.
    for (int frames : {needed - 1, needed}) {
      SCOPED_TRACE(std::to_string(c.text.size()) + " characters, " + std::to_string(frames) + " frames");
      const auto samples = makeSignal(Content::Noise, static_cast<long>(frames) * kSmallN, 1, 61);
      ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
      std::filesystem::remove(file("out.wav"));
      WatermarkParams p = params(kKey);
      // The area is cleared and filled by hand because the 72-character text takes all of it and
      // leaves no room for a terminating zero. In the shorter cases the cleared bytes supply that
      // zero.
      std::memset(p.message, 0, sizeof p.message);
      std::memcpy(p.message, c.text.data(), c.text.size());
      EXPECT_EQ(cast(file("in.wav"), file("out.wav"), p), frames < needed ? SONIDRA_E_MESSAGE : 0);
      if (frames < needed) continue;
      // Only positions 0..63 carry bits: the text's first 8 bytes.
      WatermarkParams after;
      getprm(&after);
      // Stops at the last carried position or at the end of the text, whichever comes first. For
      // "a" that is 16 positions: 8 bits of the letter and 8 of its zero.
      for (int i = 0; i < 64 && i < 8 * c.bytes; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i / 8 < static_cast<int>(c.text.size()) ? c.text[i / 8] : 0);
        // Position i is bit 7 - i % 8 of byte i / 8. Position 9, for example, is bit 6 of the
        // second byte.
        ASSERT_EQ(after.message[i], (byte >> (7 - i % 8)) & 1) << "position " << i;
      }
    }
  }
}

// The 9-byte text of a caller on 70 frames of the default period: 74 needed.
TEST_F(MessageTest, NineBytesOnSeventyFramesAreTooShort) {
  const auto samples = makeSignal(Content::Noise, 70L * kN, 1, 62);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  EXPECT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "Sonidra!!")), SONIDRA_E_MESSAGE);
  // The same file takes 8 bytes, which need 66 frames, so the refusal above comes from the ninth
  // byte and not from the file.
  EXPECT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "Sonidra!")), 0);
}

// Periods above the former limit of 131072 work; memory stays bounded by
// the input, since a period it cannot fill once is refused before any
// buffer is allocated.
TEST_F(ApiTest, LargePeriodsWorkAndAreBoundedByTheInput) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    writeParams("7 6 262144\n");
    // Eight frames of the large period per channel. This is enough for a single-bit mark, which
    // has no message budget to meet.
    const auto samples = makeSignal(Content::Noise, 8L * 262144, channels, 63);
    ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, channels, 44100)));
    ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
    EXPECT_EQ(readFile(file("out.wav")).size(), readFile(file("in.wav")).size());
    EXPECT_EQ(find(file("out.wav"), kKey), 1);
    EXPECT_GT(sonidra_statistic(), 0.6);
    EXPECT_EQ(find(file("out.wav"), kWrongKey), 0);
    EXPECT_EQ(find(file("in.wav"), kKey), 0);
    // The largest period an int32 holds, on a file of a few frames of
    // 262144: refused as too short, for cast and find, in no time.
    writeParams("7 6 1073741824\n");
    EXPECT_EQ(cast(file("in.wav"), file("out2.wav"), params(kKey)), SONIDRA_E_SHORT);
    EXPECT_EQ(find(file("in.wav"), kKey), SONIDRA_E_SHORT);
    // RAW input gets its layout from the caller instead of a header, and the refusal has to come
    // on that path as well.
    ASSERT_TRUE(writeFile(file("in.raw"), rawBytes(samples)));
    EXPECT_EQ(cast(file("in.raw"), file("out2.raw"), params(kKey), 2, SONIDRA_ENC_SIGNED, channels), SONIDRA_E_SHORT);
    EXPECT_EQ(find(file("in.raw"), kKey, 1, false, 2, SONIDRA_ENC_SIGNED, channels), SONIDRA_E_SHORT);
  }
}

// With exactly 66 frames and no remainder the finder sees 64 windows, one
// short of a cycle, and the decoding rotates the bits: the message does not
// come back. 67 frames (or a remainder) are needed.
TEST_F(MessageTest, SixtySixFramesWithoutRemainderLoseTheCycle) {
  // 66 frames meet the budget of 8 * 8 + 2, so the cast succeeds and the mark is found. Only the
  // text suffers, which is why the result is checked for 1 and the text for being different.
  const auto samples = makeSignal(Content::Music, 66L * kN, 2, 9);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "Sonidra!")), 0);
  ASSERT_EQ(find(file("out.wav"), kKey, 1, true), 1);
  EXPECT_NE(decodedText(), "Sonidra!");
  std::vector<int16_t> longer = samples;
  // The remainder raises the count of marked frames, ceil(total / N) - 1, from 65 to 66, and that
  // supplies the missing window. Two channels make it 200 values.
  longer.resize(longer.size() + 2 * 100, 0);  // a remainder of 100 frames
  ASSERT_TRUE(writeFile(file("in2.wav"), wavBytes(longer, 2, 44100)));
  ASSERT_EQ(cast(file("in2.wav"), file("out2.wav"), params(kKey, "Sonidra!")), 0);
  ASSERT_EQ(find(file("out2.wav"), kKey, 1, true), 1);
  EXPECT_EQ(decodedText(), "Sonidra!");
}

// Two seconds of digital silence at the start (longer than two frames) must
// not poison the statistic or the stereo decoding. (Caster and finder both
// take the first silent frame as the sync frame; the next silent frame
// carries bit 0, which is 0 in every ASCII text.)
TEST_F(ApiTest, LeadingDigitalSilenceIsHarmless) {
  auto music = makeSignal(Content::Music, 12 * 44100, 2, 12);
  // Two seconds of two channels are 176400 values, or 88200 per channel. That is about 2.7 frames
  // of 32768, so the first two frames are wholly silent.
  std::vector<int16_t> samples(2 * 2 * 44100, 0);
  samples.insert(samples.end(), music.begin(), music.end());
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
  EXPECT_EQ(find(file("out.wav"), kKey), 1);
  // Silent windows have no energy, and a division by it could yield a NaN or an infinity that the
  // decision alone would not reveal.
  EXPECT_TRUE(std::isfinite(sonidra_statistic()));
  // Level 4 looks at no more than 15 windows, so the silent start has a larger share in it than in
  // a full search.
  EXPECT_EQ(find(file("out.wav"), kKey, 4), 1);

  auto longer = makeSignal(Content::Noise, 67L * 32768, 2, 13);
  std::vector<int16_t> silent(2 * 2 * 44100, 0);
  silent.insert(silent.end(), longer.begin(), longer.end());
  ASSERT_TRUE(writeFile(file("in2.wav"), wavBytes(silent, 2, 44100)));
  // Seven letters and the zero make 8 bytes. The first letter, 0x73, has a high bit of 0, which is
  // the value a silent frame stands for.
  ASSERT_EQ(cast(file("in2.wav"), file("out2.wav"), params(kKey, "silence")), 0);
  ASSERT_EQ(find(file("out2.wav"), kKey, 1, true), 1);
  EXPECT_EQ(decodedText(), std::string("silence\0", 8));
}

TEST_F(ApiTest, WavWithMetadataBetweenFmtAndDataIsMarkedAndFound) {
  const auto samples = makeSignal(Content::Choral, 12 * 44100, 2, 14);
  std::string list = "LIST";
  // The chunk size covers 4 bytes of INFO, 4 of ISFT, 4 of the inner size and 14 of padded text,
  // 26 in all.
  putLe(list, 26, 4);
  list += "INFOISFT";
  // The inner size is the text without padding. RIFF chunks start at even offsets, so 13
  // characters are followed by one zero that counts in the outer size but not here.
  putLe(list, 13, 4);
  list += std::string("Lavf59.27.100\0\0", 14);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100, list)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
  // The output has a plain 44-byte header followed by the samples, so the metadata chunk is not
  // carried over.
  EXPECT_EQ(readFile(file("out.wav")).size(), 44u + samples.size() * 2);
  EXPECT_EQ(find(file("out.wav"), kKey), 1);
}

// One frame gives ceil(1) - 1 = 0 frames to mark. A single-bit cast then succeeds as a plain copy,
// and a find succeeds with the decision 0 rather than an error.
TEST_F(ApiTest, OneFrameFileIsCopiedUnchangedAndNotFound) {
  const auto samples = makeSignal(Content::Music, 32768, 2, 15);
  ASSERT_TRUE(writeFile(file("in.raw"), rawBytes(samples)));
  ASSERT_EQ(cast(file("in.raw"), file("out.raw"), params(kKey), 2, SONIDRA_ENC_SIGNED, 2), 0);
  EXPECT_EQ(readFile(file("out.raw")), readFile(file("in.raw")));
  // With a message the same file is an error: "x" and its zero need 18 frames, and returning a
  // copy without the text would hide the loss.
  EXPECT_EQ(cast(file("in.raw"), file("out.raw"), params(kKey, "x"), 2, SONIDRA_ENC_SIGNED, 2), SONIDRA_E_MESSAGE);
  EXPECT_EQ(find(file("in.raw"), kKey, 1, false, 2, SONIDRA_ENC_SIGNED, 2), 0);
  EXPECT_EQ(sonidra_statistic(), 0.0);
}

TEST_F(ApiTest, MarkingLeavesTheUnframedTailAndMarksNineFrames) {
  // Mono, 10 frames of 32768 exactly: frames 0..8 are marked, and the output
  // keeps the sample count.
  const auto samples = makeSignal(Content::Music, 10 * 32768, 1, 16);
  ASSERT_TRUE(writeFile(file("in.raw"), rawBytes(samples)));
  ASSERT_EQ(cast(file("in.raw"), file("out.raw"), params(kKey), 2, SONIDRA_ENC_SIGNED, 1), 0);
  const std::string out = readFile(file("out.raw"));
  ASSERT_EQ(out.size(), samples.size() * 2);
  // The low byte goes through uint8_t because a signed char would extend its sign over the high
  // byte: the bytes ff 00 would read as -1 instead of 255.
  auto sampleAt = [&](size_t i) { return static_cast<int16_t>(static_cast<uint8_t>(out[2 * i]) | out[2 * i + 1] << 8); };
  for (int frame = 0; frame < 10; ++frame) {
    size_t changed = 0;
    // Counts differing samples, as a marked frame need not change each of its samples. More than
    // 1000 of 32768 is taken as marked, and a single change in the last frame already fails.
    for (size_t i = frame * 32768; i < (frame + 1) * 32768u; ++i) changed += sampleAt(i) != samples[i];
    if (frame < 9) {
      EXPECT_GT(changed, 1000u) << frame;
    } else {
      EXPECT_EQ(changed, 0u) << frame;
    }
    // The mark leaves the first 13 and the last 12 samples of a frame untouched, so these have to
    // match the input in marked frames too.
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(sampleAt(frame * 32768 + i), samples[frame * 32768 + i]);
    for (size_t i = 32768 - 12; i < 32768; ++i) EXPECT_EQ(sampleAt(frame * 32768 + i), samples[frame * 32768 + i]);
  }
}

// Level 3 writes the mean, peaks and spreading files, while level 2 leaves out the spreading. The
// result path is used as a bare prefix, so no separator or extension handling takes place.
TEST_F(ApiTest, ResultFilesOfLevelsTwoAndThree) {
  writeParams("7 6 1024\n");
  const auto samples = makeSignal(Content::Music, 20 * 1024, 2, 17);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
  const std::string base = file("res.txt");
  ASSERT_EQ(find(file("out.wav"), kKey, 3, false, 0, 0, 0, 0, base), 1);
  for (const char* name : {"mean.txt", "peaks.txt", "spreading.txt", "mean1.txt", "peaks1.txt", "spreading1.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(base + name));  // appended: "res.txtmean.txt"
  }
  // One mean line per lag; spreading lines have bins below 2.0.
  const std::string mean = readFile(base + "mean.txt");
  // The number of lags equals the period, which was set to 1024 above.
  EXPECT_EQ(std::count(mean.begin(), mean.end(), '\n'), 1024);
  EXPECT_EQ(mean.substr(0, 2), "0 ");
  const std::string spreading = readFile(base + "spreading.txt");
  EXPECT_FALSE(spreading.empty());
  std::istringstream lines(spreading);
  int lag, count;
  double bin;
  while (lines >> lag >> bin >> count) {
    EXPECT_LT(bin, 1.95);
    // A bin without entries gets no line, so a count of 0 must not appear.
    EXPECT_GE(count, 1);
  }
  const std::string peaks = readFile(base + "peaks.txt");
  EXPECT_FALSE(peaks.empty());
  // Level 2 writes no spreading file.
  ASSERT_EQ(find(file("out.wav"), kKey, 2, false, 0, 0, 0, 0, file("two")), 1);
  EXPECT_TRUE(std::filesystem::exists(file("twomean.txt")));
  EXPECT_FALSE(std::filesystem::exists(file("twospreading.txt")));
}

// Keeps the events in the order they arrive, since the tests check the first and the last one as
// well as the number of steps.
struct ProgressLog {
  std::vector<std::pair<int, int>> events;
};
// A plain function, because the sink takes a function pointer. The log travels through the context
// pointer, which has to be the ProgressLog that was put into the sink.
void recordProgress(void* context, int kind, int value) {
  static_cast<ProgressLog*>(context)->events.emplace_back(kind, value);
}

TEST_F(ApiTest, ProgressCountsFramesAndWindows) {
  writeParams("7 6 1024\n");
  ProgressLog log;
  SonidraProgress sink{&log, recordProgress};
  Init_dll(nullptr, nullptr, m_dir.path().c_str(), &sink);
  // The 10 extra samples make all 20 full frames count: ceil(20490 / 1024) - 1 = 20. With exactly
  // 20 * 1024 samples it would be 19.
  const auto samples = makeSignal(Content::Music, 20 * 1024 + 10, 1, 18);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey)), 0);
  auto steps = [&] { return std::count_if(log.events.begin(), log.events.end(), [](auto e) { return e.first == SONIDRA_PROGRESS_STEP; }); };
  ASSERT_FALSE(log.events.empty());
  // The range announces the number of steps before the first of them, and a position of 0 at the
  // end resets the display.
  EXPECT_EQ(log.events.front(), std::make_pair(int{SONIDRA_PROGRESS_RANGE}, 20));
  EXPECT_EQ(steps(), 20);  // R = ceil(total / N) - 1 marked frames
  EXPECT_EQ(log.events.back(), std::make_pair(int{SONIDRA_PROGRESS_POSITION}, 0));
  log.events.clear();
  ASSERT_EQ(find(file("out.wav"), kKey, 4), 1);
  EXPECT_EQ(log.events.front(), std::make_pair(int{SONIDRA_PROGRESS_RANGE}, 15));
  EXPECT_EQ(steps(), 15);  // partial detection: exactly 15 windows
  // The context points at the local log, so the engine has to let go of the sink before this
  // function returns.
  Init_dll(nullptr, nullptr, m_dir.path().c_str(), nullptr);
}

// ---- error codes -------------------------------------------------------

TEST_F(ApiTest, ParameterFileChecks) {
  struct Case {
    const char* text;
    int code;
    int strength;
    double threshold;
    int period;
  };
  // Values are taken in the order strength, threshold, period, and the first bad one decides the
  // code. 2147483648, 4294967296 and 3221225472 do not fit an int32: cut to 32 bits they would
  // become -2147483648, 0 and -1073741824, so the range has to be checked before narrowing.
  const Case cases[] = {
      {"7 6 32768", 0, 7, 0.6, 32768},
      {"15\n3\n1024\n", 0, 15, 0.3, 1024},
      {"7 6 1000", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"0 6 32768", SONIDRA_E_STRENGTH, -1, -1, -1},
      {"101 6 32768", SONIDRA_E_STRENGTH, -1, -1, -1},
      {"7 11 32768", SONIDRA_E_THRESHOLD, 7, -1, -1},
      {"7 0 32768", SONIDRA_E_THRESHOLD, 7, -1, -1},
      {"7 6 16", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7 6 0", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7 6 -32768", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7 6 262144", 0, 7, 0.6, 262144},
      {"7 6 1073741824", 0, 7, 0.6, 1073741824},
      {"7 6 2147483648", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7 6 4294967296", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7 6 3221225472", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"", SONIDRA_E_STRENGTH, -1, -1, -1},
      {"seven 6 32768", SONIDRA_E_STRENGTH, -1, -1, -1},
      {"7 6", SONIDRA_E_PERIOD, 7, 0.6, -1},
      {"7x 6 32768", SONIDRA_E_STRENGTH, -1, -1, -1},
      {"99999999999999999999999 6 32768", SONIDRA_E_STRENGTH, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeParams(c.text);
    // 777 is no power of two, so no parameter file can produce it. Finding it afterwards proves
    // that a refused file left the period alone.
    sonidra::engine().period = 777;
    EXPECT_EQ(initprm(), c.code);
    WatermarkParams p;
    getprm(&p);
    // -1 in a row means that the field is not checked. For the period it means that the 777 has to
    // be still there.
    if (c.strength > 0) {
      EXPECT_EQ(p.strength, c.strength);
    }
    if (c.threshold > 0) {
      // Exact equality depends on how the tenths are converted: 3 / 10.0 equals 0.3, while 3 * 0.1
      // gives 0.30000000000000004.
      EXPECT_EQ(p.threshold, c.threshold);
    }
    EXPECT_EQ(sonidra::engine().period, c.period > 0 ? c.period : 777);
    EXPECT_EQ(p.lowpassMeasure, 1);
  }
  std::filesystem::remove(file("sonidra.par"));
  // A missing file is no error. It sets the defaults instead of keeping old values: the last row
  // left the period at 777, and 32768 is expected now.
  EXPECT_EQ(initprm(), 0);
  WatermarkParams p;
  getprm(&p);
  EXPECT_EQ(p.strength, 7);
  EXPECT_EQ(p.threshold, 0.6);
  EXPECT_EQ(sonidra::engine().period, 32768);
}

TEST_F(ApiTest, FileValuesOverrideTheCallersStrengthAndThreshold) {
  writeParams("15 6 1024");
  const auto samples = makeSignal(Content::Music, 8 * 1024, 1, 19);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  WatermarkParams p = params(kKey);
  p.strength = 90;
  ASSERT_EQ(cast(file("in.wav"), file("a.wav"), p), 0);
  ASSERT_EQ(cast(file("in.wav"), file("b.wav"), params(kKey)), 0);
  // If the caller's 90 had any effect, the two outputs would differ, since the second cast uses
  // the fixture's own strength.
  EXPECT_EQ(readFile(file("a.wav")), readFile(file("b.wav")));
  WatermarkParams after;
  getprm(&after);
  EXPECT_EQ(after.strength, 15);
}

// The type is filled in even when the format is refused, so a caller can see what was found.
// Matching is case-sensitive, and a path without a dot gives an empty type.
TEST_F(ApiTest, DetectypeTable) {
  struct Case {
    const char* path;
    int code;
    const char* type;
  };
  const Case cases[] = {
      {"song.wav", 0, "wav"},     {"song.raw", 0, "raw"},        {"song.mp2", 0, "mp2"},
      {"song.mp3", 0, "mp3"},     {"a.b.wav", 0, "wav"},         {"song.WAV", SONIDRA_E_FORMAT, "WAV"},
      {"song", SONIDRA_E_FORMAT, ""}, {"song.ogg", SONIDRA_E_FORMAT, "ogg"}, {"song.mp", SONIDRA_E_FORMAT, "mp"},
      {"dir.wav/song", 0, "wav"},  // the type is the text after the last dot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Room for three characters and a zero. Filling it with 'x' makes a result that was not
    // written, or not terminated, show up in the comparison.
    char type[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(detectype(c.path, type), c.code);
    EXPECT_STREQ(type, c.type);
  }
}

TEST_F(ApiTest, EveryReturnedCodeHasItsText) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {-1, "Error !!!"},
      {-2, "Detection values are beyond limits!"},
      {-3, "Inappropriate input!"},
      {-4, "File format detection error (Not an audio file or audio format not supported)!"},
      {-5, "Division by zero!"},
      {-6, "Cannot open file!"},
      {-7, "Cannot read file!"},
      {-8, "Cannot close file!"},
      {-9, "Not enough memory!"},
      {-10, "Cannot free buffer!"},
      {-11, "Audio Length too short for watermarking!"},
      {-13, "Key is negative or zero!"},
      {-14, "Invalid watermark strength parameter! Value should be an integer in [1..100] (Sonidra.par)"},
      {-15, "Invalid watermark lowpass measure. Value should be positive integer (Sonidra.par)"},
      {-16, "Invalid detection threshold. Value should be an integer in [1..10] (Sonidra.par)"},
      {-17, "Invalid period size. Value should be a power-of-2 integer (Sonidra.par)"},
      {-18, "Audio Length too short to embed the requested string!"},
      {-19, "Joint stereo is not supported for layer 3 encoding!"},
  };
  for (const auto& c : cases) EXPECT_STREQ(sonidra_errtext(c.code), c.text) << c.code;
  // A code without a text gives an empty string and not null, which EXPECT_STREQ tells apart, so
  // callers can print the result without a check.
  EXPECT_STREQ(sonidra_errtext(-12), "");
  EXPECT_STREQ(sonidra_errtext(-99), "");
}

TEST_F(ApiTest, ErrorCodesOfCastAndFind) {
  const auto samples = makeSignal(Content::Noise, 12 * 44100, 1, 20);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  ASSERT_TRUE(writeFile(file("in.raw"), rawBytes(samples)));
  ASSERT_TRUE(writeFile(file("tiny.raw"), std::string(1000, '\0')));
  // 20000 samples take 40000 bytes, more than N counted as bytes but less than a frame of 32768
  // samples. The 1000 bytes of tiny.raw fall short by either count.
  ASSERT_TRUE(writeFile(file("tiny.wav"), wavBytes(std::vector<int16_t>(20000, 1), 1, 44100)));
  std::string three = wavBytes(samples, 1, 44100);
  // Offsets in the 44-byte WAV header: the channel count starts at 22, the sample rate takes 24 to
  // 27 and the bits per sample start at 34. Each damaged file differs from a good one in that
  // field alone.
  three[22] = 3;
  ASSERT_TRUE(writeFile(file("three.wav"), three));
  std::string zeroRate = wavBytes(samples, 1, 44100);
  zeroRate[24] = zeroRate[25] = zeroRate[26] = zeroRate[27] = 0;
  ASSERT_TRUE(writeFile(file("zerorate.wav"), zeroRate));
  std::string wide = wavBytes(samples, 1, 44100);
  wide[34] = 32;
  ASSERT_TRUE(writeFile(file("wide.wav"), wide));
  ASSERT_TRUE(writeFile(file("text.wav"), std::string(70000, 'x')));
  ASSERT_TRUE(writeFile(file("song.WAV"), wavBytes(samples, 1, 44100)));
  std::filesystem::create_directory(file("dir"));
  const std::string longPath = file(std::string(70, 'a') + ".wav");

  // castCode is compared exactly, and so is a negative findCode. A findCode of 0 or 1 only asks
  // for a decision instead of an error.
  struct Case {
    const char* name;
    std::string in, out;
    WatermarkParams p;
    int channels;
    int castCode, findCode;
  };
  WatermarkParams zeroKey = params(0), negativeKey = params(-5);
  // Rows that are wrong only in their output path or message have an error for the cast but not
  // for the find, which gets an empty result path and writes no audio.
  const Case cases[] = {
      {"key zero", file("in.wav"), file("o.wav"), zeroKey, 0, SONIDRA_E_KEY, SONIDRA_E_KEY},
      {"key negative", file("in.wav"), file("o.wav"), negativeKey, 0, SONIDRA_E_KEY, SONIDRA_E_KEY},
      {"upper-case type", file("song.WAV"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"no type", file("dir"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"not a wav", file("text.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"three channels", file("three.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"zero rate", file("zerorate.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"32-bit samples", file("wide.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"raw without channels", file("in.raw"), file("o.raw"), params(kKey), 0, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"raw with three channels", file("in.raw"), file("o.raw"), params(kKey), 3, SONIDRA_E_FORMAT, SONIDRA_E_FORMAT},
      {"missing input", file("none.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_OPEN, SONIDRA_E_OPEN},
      {"output in a missing folder", file("in.wav"), file("no/o.wav"), params(kKey), 0, SONIDRA_E_OPEN, 1},
      {"output is the input", file("in.wav"), file("in.wav"), params(kKey), 0, SONIDRA_E_OPEN, 1},
      {"input path too long", longPath, file("o.wav"), params(kKey), 0, SONIDRA_E_OPEN, SONIDRA_E_OPEN},
      {"raw shorter than N bytes", file("tiny.raw"), file("o.raw"), params(kKey), 1, SONIDRA_E_SHORT, SONIDRA_E_SHORT},
      {"wav of less than a frame", file("tiny.wav"), file("o.wav"), params(kKey), 0, SONIDRA_E_SHORT, SONIDRA_E_SHORT},
      {"message too long for the file", file("in.wav"), file("o.wav"), params(kKey, "abcdefgh"), 0, SONIDRA_E_MESSAGE, 0},
  };
  // The marked reference the finds of the positive cases use.
  ASSERT_EQ(cast(file("in.wav"), file("marked.wav"), params(kKey)), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the cast, because opening the output for writing would empty the input when
    // both are the same file, even if an error were returned afterwards.
    const std::string before = readFile(c.in);
    // The RAW layout is filled in only for rows with a channel count. The others get zeros, which
    // suits WAV and gives "raw without channels" the incomplete description it is about.
    AudioFile in = descriptor(c.in.size() < 81 ? c.in : "", c.channels ? 2 : 0, c.channels ? 2 : 0, c.channels);
    if (c.in.size() >= 81) std::memset(in.path, 'a', sizeof in.path);  // unterminated
    if (std::string(c.name) == "raw shorter than N bytes") in.sampleSize = 2, in.encoding = 2;
    AudioFile out = descriptor(c.out);
    EXPECT_EQ(allcast(&in, &out, c.p), c.castCode);
    EXPECT_EQ(readFile(c.in), before) << "the input must never change";
    AudioFile fin = descriptor(c.in.size() < 81 ? c.in : "", c.channels ? 2 : 0, c.channels ? 2 : 0, c.channels);
    if (c.in.size() >= 81) std::memset(fin.path, 'a', sizeof fin.path);
    if (std::string(c.name) == "raw shorter than N bytes") fin.sampleSize = 2, fin.encoding = 2;
    AudioFile res = descriptor("");
    WatermarkParams fp = c.p;
    fp.message[0] = 2;
    const int found = allfind(&fin, &res, fp, 1, 1);
    // These rows search in.wav, which carries no mark, so 0 is as good an answer as 1.
    if (c.findCode == 1 || c.findCode == 0) {
      EXPECT_GE(found, 0);
    } else {
      EXPECT_EQ(found, c.findCode);
    }
  }
  // Parameter file codes reach the caller of both operations.
  for (auto [text, code] : {std::pair{"0 6 32768", SONIDRA_E_STRENGTH}, std::pair{"7 11 32768", SONIDRA_E_THRESHOLD},
                            std::pair{"7 6 1000", SONIDRA_E_PERIOD}}) {
    SCOPED_TRACE(text);
    writeParams(text);
    // Both operations read the parameter file at each call, so a new file takes effect without
    // another Init_dll.
    EXPECT_EQ(cast(file("in.wav"), file("o.wav"), params(kKey)), code);
    EXPECT_EQ(find(file("marked.wav"), kKey), code);
  }
  // Brings the defaults back. With the bad period still in place, the calls below would not reach
  // the results they check.
  std::filesystem::remove(file("sonidra.par"));
  // Null descriptors and levels out of range.
  AudioFile in = descriptor(file("marked.wav"));
  EXPECT_EQ(allcast(nullptr, &in, params(kKey)), SONIDRA_E_INPUT);
  EXPECT_EQ(allfind(nullptr, nullptr, params(kKey), 1, 1), SONIDRA_E_INPUT);
  EXPECT_EQ(allfind(&in, nullptr, params(kKey), 0, 1), SONIDRA_E_INPUT);
  EXPECT_EQ(allfind(&in, nullptr, params(kKey), 5, 1), SONIDRA_E_INPUT);
  // Level 1 writes no result files, so a null result descriptor is accepted. Levels 0 and 5 just
  // above lie outside the range of 1 to 4.
  EXPECT_EQ(allfind(&in, nullptr, params(kKey), 1, 1), 1);
  // A result file that cannot be created.
  AudioFile res = descriptor(file("no/such/folder/"));
  WatermarkParams fp = params(kKey);
  // Level 2 has files to write, and the folder in their prefix does not exist, so opening them is
  // what fails.
  EXPECT_EQ(allfind(&in, &res, fp, 2, 1), SONIDRA_E_OPEN);
}

// /dev/full can be opened, but writes to it fail as on a full disk. With buffered output the error
// may surface only at a flush or at closing, so the engine has to notice it there too.
TEST_F(ApiTest, WriteFailureIsNotReportedAsSuccess) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto samples = makeSignal(Content::Music, 3 * 32768, 1, 22);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  EXPECT_EQ(cast(file("in.wav"), "/dev/full", params(kKey)), SONIDRA_E_GENERAL);
}

// An input that shrinks while it is read gives -7, not a half-marked file
// reported as success. The progress sink truncates the file mid-run.
struct Shrinker {
  // Points at the file the running cast or find is reading. The step counter next to it has to go
  // back to 0 before each run.
  std::string path;
  int calls = 0;
};
void shrink(void* context, int kind, int) {
  auto* s = static_cast<Shrinker*>(context);
  // Acts on the second step only, when reading is under way, and the exact comparison keeps later
  // steps from truncating again.
  if (kind == SONIDRA_PROGRESS_STEP && ++s->calls == 2) {
    // Leaves the header and 500 samples, less than one frame of 1024. If the truncation fails, the
    // test would prove nothing, so it stops at once.
    if (truncate(s->path.c_str(), 44 + 1000) != 0) std::abort();
  }
}

TEST_F(ApiTest, InputThatShrinksWhileReadGivesReadError) {
  writeParams("7 6 1024");
  // Thirty frames satisfy the 8 * 3 + 2 = 26 that "ab" needs, so the multibit run gets as far as
  // reading. They also make the file long enough that much of it is still unread at the second
  // step.
  const auto samples = makeSignal(Content::Music, 30 * 1024, 1, 23);
  for (bool multibit : {false, true}) {
    SCOPED_TRACE(multibit);
    ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
    Shrinker s{file("in.wav")};
    SonidraProgress sink{&s, shrink};
    Init_dll(nullptr, nullptr, m_dir.path().c_str(), &sink);
    EXPECT_EQ(cast(file("in.wav"), file("out.wav"), multibit ? params(kKey, "ab") : params(kKey)), SONIDRA_E_READ);
    // The cast left the file truncated, so it is written anew. Without the counter reset below,
    // the second step of the find would not trigger the truncation.
    ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
    s.calls = 0;
    EXPECT_EQ(find(file("in.wav"), kKey), SONIDRA_E_READ);
  }
  Init_dll(nullptr, nullptr, m_dir.path().c_str(), nullptr);
}

// ---- MPEG input through the codec ------------------------------------

// A layer II stream of the generated samples, made with the codec's encoder.
std::string layer2Stream(const std::vector<int16_t>& samples, const std::string& raw, const std::string& out) {
  // Writes the samples to a passing RAW file, encodes that and removes it whether or not encoding
  // worked. The result is the output path, or an empty string on failure, which callers have to
  // check.
  StreamHeader h{};
  h.version = 1;
  h.layer = 2;
  h.bitrateIndex = 10;  // 192 kbit/s
  if (!writeFile(raw, rawBytes(samples))) return "";
  const int rc = writempeg(&h, 1, -1, raw.c_str(), out.c_str());
  std::filesystem::remove(raw);
  return rc == 0 ? out : "";
}

TEST_F(ApiTest, MpegInputGoesThroughTemporaryFilesThatAreRemoved) {
  writeParams("7 6 8192\n");
  const auto samples = makeSignal(Content::Noise, 12 * 44100, 2, 24);
  ASSERT_FALSE(layer2Stream(samples, file("src.pcm"), file("in.mp2")).empty());
  // This is the name a decoder would pick by swapping the extension of in.mp2, so a temporary file
  // placed there would destroy the user's data.
  ASSERT_TRUE(writeFile(file("in.raw"), "the user's own file"));  // must survive
  ASSERT_EQ(cast(file("in.mp2"), file("out.mp2"), params(kKey)), 0);
  // The mark has to outlast the lossy encoding of out.mp2 and the decoding that the find does.
  EXPECT_EQ(find(file("out.mp2"), kKey), 1);
  EXPECT_EQ(find(file("out.mp2"), kWrongKey), 0);
  EXPECT_EQ(find(file("in.mp2"), kKey), 0);
  EXPECT_EQ(readFile(file("in.raw")), "the user's own file");

  // Layer III joint stereo is refused before any file is written: a first
  // header of MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo.
  std::string joint("\xFF\xFB\x90\x44", 4);
  // Zeros follow the header, so there is no audio to decode and the refusal has to rest on the
  // header alone.
  joint.resize(4096, '\0');
  ASSERT_TRUE(writeFile(file("joint.mp3"), joint));
  EXPECT_EQ(cast(file("joint.mp3"), file("out.mp3"), params(kKey)), SONIDRA_E_JOINTSTEREO);
  EXPECT_EQ(find(file("joint.mp3"), kKey), SONIDRA_E_JOINTSTEREO);
  EXPECT_FALSE(std::filesystem::exists(file("out.mp3")));

  // A stream that decodes to almost nothing is too short; temporaries go.
  const auto brief = makeSignal(Content::Noise, 2048, 2, 24);
  ASSERT_FALSE(layer2Stream(brief, file("src.pcm"), file("empty.mp2")).empty());
  EXPECT_EQ(cast(file("empty.mp2"), file("out.mp2"), params(kKey)), SONIDRA_E_SHORT);
  EXPECT_EQ(find(file("empty.mp2"), kKey), SONIDRA_E_SHORT);
  // Nothing else is left in the program directory.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("sonidra-", 0), std::string::npos) << entry.path();
}

// The reference radix-2 transform and FFTW give the same offsets, sync
// frames, marked samples and decisions (short frames keep it quick).
TEST_F(ApiTest, ReferenceTransformGivesTheSameResults) {
  writeParams("15 6 2048\n");
  const auto samples = makeSignal(Content::Speech, 67L * 2048, 2, 25);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 2, 44100)));
  std::string outputs[2], texts[2];
  double statistics[2];
  int results[2];
  for (int reference = 0; reference < 2; ++reference) {
    // The first pass uses FFTW and the second the reference transform. The switch sits in the
    // shared engine, so it is set back after the loop.
    sonidra::engine().referenceFft = reference == 1;
    ASSERT_EQ(cast(file("in.wav"), file("out.wav"), params(kKey, "refcheck")), 0);
    // Each result is saved within its pass, because the next one overwrites out.wav, the statistic
    // and the decoded text.
    outputs[reference] = readFile(file("out.wav"));
    results[reference] = find(file("out.wav"), kKey, 1, true);
    statistics[reference] = sonidra_statistic();
    texts[reference] = decodedText();
  }
  sonidra::engine().referenceFft = false;
  // Compared through a bool, since EXPECT_EQ would print both files, about half a megabyte each,
  // on a mismatch.
  EXPECT_TRUE(outputs[0] == outputs[1]);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  // The two transforms round differently in the last digits, so the statistic gets a relative
  // tolerance, while the 16-bit samples above have to match exactly.
  EXPECT_NEAR(statistics[0], statistics[1], 1e-9 * statistics[1]);
  EXPECT_EQ(texts[0], texts[1]);
}

}  // namespace

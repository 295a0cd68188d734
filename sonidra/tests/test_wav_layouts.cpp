// WAV files in the layouts other tools write: the reader takes plain PCM of
// 8 and 16 bits; every other layout is refused with -4 whatever the caller
// left in the descriptor, never cast or searched as 16-bit noise.
#include "fixture.h"

#include <cmath>

using namespace sonidra_test;

namespace {

constexpr int kKey = 4711;
constexpr int kN = 4096;


/// Decoded samples of a plain 8- or 16-bit PCM WAV written by the engine.
std::vector<int> pcmSamples(const std::string& bytes, int bits) {
  std::vector<int> out;
  for (size_t i = 44; i + bits / 8 <= bytes.size(); i += bits / 8) {
    if (bits == 8)
      out.push_back((static_cast<uint8_t>(bytes[i]) - 128) * 256);
    else
      out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return out;
}

double snrDb(const std::vector<int>& reference, const std::vector<int>& test) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    noise += double(test[i] - reference[i]) * (test[i] - reference[i]);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

class WavLayoutTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    writeParams("7 6 4096\n");
  }
};

// Through the C API both with the zero-filled descriptor the documentation
// asks for and with one that still holds RAW defaults (16-bit signed mono,
// as a front end may pre-fill it): the header decides, and a layout the
// reader cannot convert is refused.
TEST_F(WavLayoutTest, SupportedLayoutsAreMarkedAndOthersRefusedWithMinus4) {
  const auto samples = makeSignal(Content::Noise, 16L * kN, 2, 51);
  for (const WavLayoutCase& c : kWavLayoutCases) {
    for (bool prefilled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (prefilled ? ", descriptor with RAW defaults" : ", zero-filled descriptor"));
      const std::string bytes = wavLayoutBytes(samples, 2, 44100, c.layout);
      ASSERT_TRUE(writeFile(file("in.wav"), bytes));
      std::filesystem::remove(file("out.wav"));
      const int size = prefilled ? 2 : 0, encoding = prefilled ? SONIDRA_ENC_SIGNED : 0, channels = prefilled ? 1 : 0;
      const int castRc = cast(file("in.wav"), file("out.wav"), params(kKey), size, encoding, channels);
      const int findRc = find(file("in.wav"), kKey, 1, false, size, encoding, channels);
      EXPECT_TRUE(readFile(file("in.wav")) == bytes);
      if (!c.supported) {
        EXPECT_EQ(castRc, SONIDRA_E_FORMAT);
        EXPECT_EQ(findRc, SONIDRA_E_FORMAT);
        continue;
      }
      ASSERT_EQ(castRc, 0);
      EXPECT_EQ(findRc, 0);
      const std::string out = readFile(file("out.wav"));
      ASSERT_EQ(out.size(), bytes.size());
      EXPECT_EQ(out.compare(20, 16, bytes, 20, 16), 0) << "the output keeps the input's format";
      EXPECT_GT(snrDb(pcmSamples(bytes, c.layout.bits), pcmSamples(out, c.layout.bits)), 15.0);
      EXPECT_EQ(find(file("out.wav"), kKey, 1, false, size, encoding, channels), 1);
      EXPECT_GT(sonidra_statistic(), 0.6);
    }
  }
}

// A byte-swap flag left in a WAV descriptor must not swap the WAV's
// little-endian words on reading (the output is written unswapped).
TEST_F(WavLayoutTest, ByteSwapFlagIsIgnoredForWav) {
  const auto samples = makeSignal(Content::Noise, 16L * kN, 1, 52);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  ASSERT_EQ(cast(file("in.wav"), file("plain.wav"), params(kKey)), 0);
  ASSERT_EQ(cast(file("in.wav"), file("flagged.wav"), params(kKey), 0, 0, 0, 1), 0);
  EXPECT_TRUE(readFile(file("flagged.wav")) == readFile(file("plain.wav")));
  EXPECT_EQ(find(file("flagged.wav"), kKey, 1, false, 0, 0, 0, 1), 1);
}

}  // namespace

// Round trips of generated tones and noise through every layer: the project's
// encoders write the stream, libmpg123 (through readmpeg) decodes it, and the
// decoded signal is compared with the original after the codec delay.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "test_support.h"

using namespace mpegtest;

namespace {

struct RoundTripCase {
  const char* name;
  int layer;
  int bitrateIndex;
  int mode;
  int samplingFrequency;
  bool noise;
  double minSnrDb;
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesCloseToTheInputWithTheHeaderCarried) {
  const RoundTripCase& c = GetParam();
  ScratchDir dir;
  StreamHeader h = makeHeader(c.layer, c.bitrateIndex, c.mode, c.samplingFrequency);
  h.copyright = 1;
  h.original = 0;
  h.errorProtection = 1;
  h.emphasis = 1;
  h.extension = 1;
  if (c.mode == 1) h.modeExtension = 2;
  const int channels = sonidra::mpeg::headerChannels(h);
  const int rate = sonidra::mpeg::samplingRateHz(h);
  std::vector<int16_t> pcm =
      c.noise ? lowpassNoise(channels, rate, 2.0, 4000.0, 11)
              : tones(rate, 2.0, channels == 1 ? std::vector<std::vector<double>>{{437.1, 2513.3}}
                                               : std::vector<std::vector<double>>{{437.1, 2513.3}, {701.7, 3119.9}},
                      0.4);
  const std::string raw = dir.file("in.raw"), coded = dir.file("out.mp"), decoded = dir.file("dec.raw");
  writeRaw(raw, pcm);
  ASSERT_EQ(writempeg(&h, c.layer == 3 ? 2 : 1, -1, raw.c_str(), coded.c_str()), 0);

  StreamHeader back{};
  ASSERT_EQ(decoded_info(coded.c_str(), &back), 0);
  EXPECT_EQ(back.version, 1);
  EXPECT_EQ(back.layer, c.layer);
  EXPECT_EQ(back.bitrateIndex, c.bitrateIndex);
  EXPECT_EQ(back.samplingFrequency, c.samplingFrequency);
  EXPECT_EQ(back.mode, c.layer == 3 && c.mode == 2 ? 0 : c.mode);  // no dual channel in layer III
  EXPECT_EQ(back.errorProtection, 1);
  EXPECT_EQ(back.copyright, 1);
  EXPECT_EQ(back.original, 0);
  EXPECT_EQ(back.emphasis, 1);
  EXPECT_EQ(back.extension, 1);
  if (c.layer == 1 && c.mode == 1) {
    EXPECT_EQ(back.modeExtension, 2);
  }

  sonidra::mpeg::DecodeReport report;
  ASSERT_EQ(sonidra::mpeg::decodeToPcm(coded, decoded, &report), 0);
  const std::vector<int16_t> dec = readRaw(decoded);
  EXPECT_EQ(report.channels, channels);
  EXPECT_EQ(report.rate, rate);
  EXPECT_EQ(report.framesDiscarded, 0);
  EXPECT_EQ(report.samplesWritten, int64_t(dec.size()));
  EXPECT_EQ(dec.size() % size_t(channels), 0u);
  // Every input sample comes back, after at most the codec delay and padding.
  EXPECT_GE(dec.size(), pcm.size());
  EXPECT_LE(dec.size(), pcm.size() + size_t(channels) * 4 * 1152);

  const Snr snr = alignedSnr(pcm, dec, channels);
  std::printf("[ SNR      ] %-28s %6.2f dB (delay %ld)\n", c.name, snr.db, snr.lag);
  RecordProperty("snr_db", std::to_string(snr.db));
  EXPECT_GE(snr.db, c.minSnrDb);
  if (c.layer == 1) {
    EXPECT_EQ(snr.lag, 481);
  }
  if (c.layer == 3) {
    EXPECT_EQ(snr.lag, 0);  // the Info frame lets the decoder drop the delay
  }
}

// Thresholds sit a few dB under the figures measured when the encoders were
// written; a broken filterbank, allocation or frame layout loses far more.
const RoundTripCase kCases[] = {
    {"L1_stereo_384_tones", 1, 12, 0, 0, false, 45.0},
    {"L1_stereo_384_noise", 1, 12, 0, 0, true, 20.0},
    {"L1_joint_384_tones", 1, 12, 1, 0, false, 40.0},
    {"L1_dual_256_tones", 1, 8, 2, 0, false, 35.0},
    {"L1_mono_192_tones_48k", 1, 6, 3, 1, false, 35.0},
    {"L1_mono_128_noise_32k", 1, 4, 3, 2, true, 12.0},
    {"L2_stereo_192_tones", 2, 10, 0, 0, false, 35.0},
    {"L2_stereo_192_noise", 2, 10, 0, 0, true, 12.0},
    {"L2_joint_192_tones", 2, 10, 1, 0, false, 30.0},
    {"L2_mono_96_tones_32k", 2, 6, 3, 2, false, 30.0},
    {"L3_stereo_192_tones", 3, 11, 0, 0, false, 20.0},
    {"L3_stereo_192_noise", 3, 11, 0, 0, true, 10.0},
    {"L3_dual_192_tones", 3, 11, 2, 0, false, 20.0},
    {"L3_mono_128_tones_48k", 3, 9, 3, 1, false, 20.0},
};

INSTANTIATE_TEST_SUITE_P(Layers, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace

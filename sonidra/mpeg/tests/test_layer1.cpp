// The layer I encoder's frame layout, bit budget, CRC and intensity stereo.
#include <gtest/gtest.h>

#include "sonidra/mpeg/layer1_encoder.h"
#include "test_support.h"

using namespace mpegtest;
using sonidra::mpeg::Layer1Encoder;
using sonidra::mpeg::Layer1Settings;

namespace {

// Bitwise CRC with polynomial 0x8005, highest bit of each byte first. Passing the result back in
// as crc continues over a separate bit range. The range must lie inside bytes, as no bounds are
// checked.
uint16_t crc16Bits(const std::vector<uint8_t>& bytes, size_t fromBit, size_t bits, uint16_t crc) {
  for (size_t i = fromBit; i < fromBit + bits; ++i) {
    const bool bit = (bytes[i / 8] >> (7 - i % 8)) & 1;
    // The top bit has to be taken before the shift drops it. From 0xFFFF a 1 bit gives 0xFFFE,
    // while a 0 bit differs from the top and gives 0xFFFE ^ 0x8005 = 0x7FFB.
    const bool top = crc & 0x8000;
    crc = uint16_t(crc << 1);
    if (top != bit) crc ^= 0x8005;
  }
  return crc;
}

}  // namespace

TEST(Layer1Encoder, FramesHaveTheSizeOfTheirBitRateAndAValidCrc) {
  struct Case {
    int rate;
    int kbps;
    int mode;
    int modeExtension;
  };
  const Case cases[] = {{44100, 384, 0, 0}, {44100, 32, 3, 0}, {48000, 448, 1, 0},
                        {32000, 192, 1, 3}, {44100, 256, 2, 0}, {48000, 96, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz " << c.kbps << " kbit/s mode " << c.mode);
    Layer1Settings s;
    s.sampleRate = c.rate;
    s.bitrateKbps = c.kbps;
    s.mode = c.mode;
    s.modeExtension = c.modeExtension;
    s.crc = true;
    Layer1Encoder enc;
    ASSERT_EQ(enc.open(s), 0);
    const int channels = c.mode == 3 ? 1 : 2;
    const size_t frames = 384 * 50;
    // The extra 0.01 s covers the rounding down of seconds to frames in the generator, so encode
    // never reads past the end of pcm.
    const auto pcm = lowpassNoise(channels, c.rate, double(frames) / c.rate + 0.01, 8000.0, 7);
    std::vector<uint8_t> out;
    enc.encode(pcm.data(), frames, out);
    // 50 frames; over them the padding bit brings the stream to the nominal rate.
    const double nominal = 50.0 * 384.0 * c.kbps * 1000.0 / c.rate / 8.0;
    // At 44100 Hz and 384 kbit/s the nominal size is about 20898 bytes. The tolerance is one
    // four-byte slot, the unit by which padding lengthens a frame.
    EXPECT_NEAR(double(out.size()), nominal, 4.0);
    size_t pos = 0;
    int count = 0;
    while (pos + 4 <= out.size()) {
      ASSERT_EQ(out[pos], 0xFF);
      ASSERT_EQ(out[pos + 1], 0xFE);  // MPEG-1, layer I, CRC present
      const int padding = (out[pos + 2] >> 1) & 1;
      // The division must round down before padding is added and slots become bytes. For 384
      // kbit/s at 44100 Hz it gives 104 slots, so 416 bytes, or 420 with padding.
      const size_t size = size_t(12 * c.kbps * 1000 / c.rate + padding) * 4;
      ASSERT_LE(pos + size, out.size());
      const std::vector<uint8_t> frame(out.begin() + long(pos), out.begin() + long(pos + size));
      // Only joint stereo lowers the bound: modeExtension 0 gives 4 and 3 gives 16.
      const int bound = c.mode == 1 ? 4 * (c.modeExtension + 1) : 32;
      // Below the bound each channel has its own 4-bit code; from there up both share one. Bound 4
      // gives 4 * 36 = 144 bits, plain stereo 256 and mono 128.
      const size_t allocBits = size_t(4 * (channels == 2 ? 32 + bound : 32));
      // The CRC covers the last two header bytes and then the allocation codes from bit 48. The
      // CRC word itself, bits 32 to 47, is left out.
      uint16_t crc = crc16Bits(frame, 16, 16, 0xFFFF);
      crc = crc16Bits(frame, 48, allocBits, crc);
      EXPECT_EQ(crc, (uint16_t(frame[4]) << 8) | frame[5]) << "frame " << count;
      // Allocation code 15 is forbidden.
      for (size_t b = 0; b < allocBits / 4; ++b) {
        // Two codes share a byte, the even one in the high half: code 3 is the low half of
        // frame[7].
        const int a = (frame[6 + b / 2] >> (b % 2 ? 0 : 4)) & 15;
        EXPECT_NE(a, 15);
      }
      pos += size;
      ++count;
    }
    EXPECT_EQ(count, 50);
    // The loop also stops when fewer than four bytes remain, so this catches stray bytes after the
    // last frame.
    EXPECT_EQ(pos, out.size());
  }
}

TEST(Layer1Encoder, RefusesSettingsOutsideLayerOne) {
  // The first call leaves the defaults alone and must succeed, which ties each later -1 to the one
  // setting changed.
  const auto bad = [](auto change) {
    Layer1Settings s;
    change(s);
    Layer1Encoder enc;
    return enc.open(s);
  };
  EXPECT_EQ(bad([](Layer1Settings&) {}), 0);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.sampleRate = 22050; }), -1);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.bitrateKbps = 192 + 1; }), -1);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.bitrateKbps = 0; }), -1);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.mode = 4; }), -1);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.modeExtension = 4; }), -1);
  EXPECT_EQ(bad([](Layer1Settings& s) { s.emphasis = 5; }), -1);
}

TEST(Layer1Encoder, PolyphaseBankSplitsToneIntoItsSubband) {
  // A tone at the centre of subband k lands (almost) only in subband k, at
  // about its own amplitude.
  for (int k : {0, 3, 17, 30}) {
    SCOPED_TRACE(k);
    sonidra::mpeg::PolyphaseAnalysis bank;
    // The 32 subbands split 0 to 0.5 cycles per sample into steps of 1/64, so k = 3 is centred on
    // 3.5 / 64.
    const double f = (k + 0.5) / 64.0;  // cycles per sample
    double energy[32] = {};
    double in[32], out[32];
    for (int block = 0; block < 200; ++block) {
      for (int i = 0; i < 32; ++i) in[i] = 0.5 * std::cos(2.0 * M_PI * f * (block * 32 + i));
      bank.process(in, out);
      // The first 40 blocks let the filter's start-up transient die away, leaving 160 to measure.
      if (block >= 40)
        for (int b = 0; b < 32; ++b) energy[b] += out[b] * out[b];
    }
    double total = 0.0;
    for (double e : energy) total += e;
    EXPECT_GT(energy[k] / total, 0.9999);
    // A sine of amplitude 0.5 has a mean square of 0.125, so 160 blocks sum to 20 and sqrt(2 * 20
    // / 160) gives 0.5 back.
    EXPECT_NEAR(std::sqrt(2.0 * energy[k] / 160.0), 0.5, 0.02);
  }
}

TEST(Layer1Encoder, IntensityStereoKeepsTheChannelBalanceAboveTheBound) {
  // Joint stereo with bound 4 (subbands from 4 upward coded once for both
  // channels): a 9 kHz tone, louder on the left, keeps its level per channel.
  ScratchDir dir;
  const int rate = 44100;
  const size_t frames = rate;
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // Subbands are about 689 Hz wide at this rate, which puts the tone in subband 13, well above
    // the bound.
    const double v = std::sin(2.0 * M_PI * 9000.3 * double(i) / rate);
    pcm[2 * i] = int16_t(std::lround(0.5 * 32767 * v));
    pcm[2 * i + 1] = int16_t(std::lround(0.25 * 32767 * v));
  }
  writeRaw(dir.file("in.raw"), pcm);
  StreamHeader h = makeHeader(1, 12, 1);
  h.modeExtension = 0;
  ASSERT_EQ(writempeg(&h, 1, -1, dir.file("in.raw").c_str(), dir.file("o.mp1").c_str()), 0);
  ASSERT_EQ(sonidra::mpeg::decodeToPcm(dir.file("o.mp1"), dir.file("d.raw"), nullptr), 0);
  const auto dec = readRaw(dir.file("d.raw"));
  double left = 0, right = 0;
  for (size_t i = 4000; i < frames - 4000; ++i) {
    left += double(dec[2 * (i + 481)]) * dec[2 * (i + 481)];
    right += double(dec[2 * (i + 481) + 1]) * dec[2 * (i + 481) + 1];
  }
  EXPECT_NEAR(std::sqrt(left / right), 2.0, 0.1);
  const Snr snr = alignedSnr(pcm, dec, 2, 600);
  std::printf("[ SNR      ] L1_intensity_384_9kHz         %6.2f dB\n", snr.db);
  EXPECT_GT(snr.db, 20.0);  // intensity coding keeps levels, not waveforms
}

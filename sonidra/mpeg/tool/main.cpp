// Small helper around the MPEG module for scripts and manual checks:
//   sonidra_mpeg_tool synth OUT.raw SECONDS CHANNELS   generated music-like PCM (44.1 kHz, 16-bit)
//   sonidra_mpeg_tool encode IN.raw OUT LAYER KBPS MODE  raw PCM to MPEG-1 audio (mode 0..3)
//   sonidra_mpeg_tool decode IN OUT.raw                  MPEG-1 audio to raw PCM
//   sonidra_mpeg_tool info FILE                          the first frame header
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sonidra/mpeg/mpeg_audio.h"

namespace {

// Writes to stderr, so output on stdout stays clean for scripts. The 64 becomes the exit status
// and sets a wrong call apart from a failed run, which gives 1.
int usage() {
  std::fputs(
      "usage:\n"
      "  sonidra_mpeg_tool synth OUT.raw SECONDS CHANNELS\n"
      "  sonidra_mpeg_tool encode IN.raw OUT LAYER KBPS MODE\n"
      "  sonidra_mpeg_tool decode IN OUT.raw\n"
      "  sonidra_mpeg_tool info FILE\n",
      stderr);
  return 64;
}

int synth(const char* path, double seconds, int channels) {
  // Text that atof or atoi cannot read turns into 0 and is refused here, before the output file is
  // created.
  if (seconds <= 0 || seconds > 3600 || channels < 1 || channels > 2) return usage();
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  const long frames = long(seconds * 44100);
  // The fixed seed makes equal arguments give equal files. The state advances once per sample
  // written, so the two channels get different noise.
  uint32_t noise = 12345;
  for (long t = 0; t < frames; ++t) {
    const double time = double(t) / 44100.0;
    const double note = std::fmod(time, 0.25) / 0.25;
    // Each quarter-second note starts from zero, rises fast and decays to about e^-3 = 0.05, which
    // avoids a hard click at the attack.
    const double env = std::exp(-3.0 * note) * (1.0 - std::exp(-60.0 * note));
    for (int c = 0; c < channels; ++c) {
      double v = 0.0;
      const double base = c == 0 ? 196.0 : 247.0;
      for (int h = 1; h <= 4; ++h) v += std::sin(2.0 * M_PI * base * h * time * (1.0 + 0.002 * c)) / h;
      noise = noise * 1664525u + 1013904223u;
      // Dropping the low 8 bits, the least random ones of such a generator, leaves 24 bits that
      // scale to -1 up to just under 1. The harmonics sum to at most 2.083, so v stays below 0.3 *
      // 2.083 + 0.05 = 0.675.
      v = 0.3 * env * v + 0.05 * ((noise >> 8) / 8388608.0 - 1.0);
      const int16_t s = int16_t(std::lround(std::fmax(-1.0, std::fmin(1.0, v)) * 32767.0));
      const uint8_t bytes[2] = {uint8_t(uint16_t(s) & 0xFF), uint8_t(uint16_t(s) >> 8)};
      std::fwrite(bytes, 1, 2, out);
    }
  }
  // Buffered data may reach the disk only at the close, so its result counts towards success.
  return std::fclose(out) == 0 ? 0 : 1;
}

// The sampling code stays 0, which is 44.1 kHz and matches what synth writes; raw input at another
// rate would be labelled wrongly.
int encode(const char* in, const char* out, int layer, int kbps, int mode) {
  StreamHeader h{};
  h.version = 1;
  h.layer = layer;
  h.mode = mode;
  h.original = 1;
  // Tries the 14 real rates, leaving out free format (0) and the reserved 15. The index is reset
  // after each miss, so 0 after the loop means no match: 192 in layer II stops at 10, while 448
  // exists only in layer I.
  for (int i = 1; i < 15; ++i) {
    h.bitrateIndex = i;
    if (sonidra::mpeg::bitrateKbps(h) == kbps) break;
    h.bitrateIndex = 0;
  }
  if (h.bitrateIndex == 0) {
    std::fprintf(stderr, "no layer %d bit rate of %d kbit/s\n", layer, kbps);
    return 64;
  }
  const int rc = writempeg(&h, layer == 3 ? 2 : 1, -1, in, out);
  if (rc != 0) std::fprintf(stderr, "writempeg: %d\n", rc);
  return rc == 0 ? 0 : 1;
}

}  // namespace

// Each command needs its exact argument count, with argc including the program and command names;
// anything else falls through to usage.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* cmd = argv[1];
  if (!std::strcmp(cmd, "synth") && argc == 5) return synth(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
  if (!std::strcmp(cmd, "encode") && argc == 7)
    return encode(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (!std::strcmp(cmd, "decode") && argc == 4) {
    sonidra::mpeg::DecodeReport report;
    const int rc = sonidra::mpeg::decodeToPcm(argv[2], argv[3], &report);
    // Printed on failure too, so the return code and the report's counts can still be seen.
    std::printf("rc %d channels %d rate %d frames %ld discarded %ld samples %lld\n", rc, report.channels, report.rate,
                report.framesDecoded, report.framesDiscarded, static_cast<long long>(report.samplesWritten));
    return rc == 0 ? 0 : 1;
  }
  if (!std::strcmp(cmd, "info") && argc == 3) {
    // Zeroed so that the line printed below has defined values even when no header was read.
    StreamHeader h{};
    const int rc = decoded_info(argv[2], &h);
    std::printf(
        "rc %d version %d layer %d protection %d bitrate_index %d (%d kbit/s) sampling %d (%d Hz) padding %d "
        "private %d mode %d mode_extension %d copyright %d original %d emphasis %d\n",
        rc, h.version, h.layer, h.errorProtection, h.bitrateIndex, sonidra::mpeg::bitrateKbps(h),
        h.samplingFrequency, sonidra::mpeg::samplingRateHz(h), h.padding, h.extension, h.mode, h.modeExtension,
        h.copyright, h.original, h.emphasis);
    return rc == 0 ? 0 : 1;
  }
  return usage();
}

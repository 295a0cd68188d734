#pragma once
// Signal generators and raw PCM files for the MPEG tests.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sonidra/mpeg/mpeg_audio.h"

#include <testing/files.h>

namespace mpegtest {

namespace fs = std::filesystem;

using wmtest::ScratchDir;

/// Sum of sines (one frequency list per channel), interleaved 16-bit, under a
/// slow amplitude swell so that the codec delay can be found unambiguously.
inline std::vector<int16_t> tones(int rate, double seconds, const std::vector<std::vector<double>>& freqs,
                                  double amplitude) {
  const size_t channels = freqs.size();
  const size_t frames = size_t(rate * seconds);
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) {
      double v = 0.0;
      for (double f : freqs[c]) v += std::sin(2.0 * M_PI * f * double(i) / rate);
      v *= amplitude / double(freqs[c].size()) * (0.7 + 0.3 * std::sin(2.0 * M_PI * 0.9 * double(i) / rate));
      pcm[i * channels + c] = int16_t(std::lround(v * 32767.0));
    }
  return pcm;
}

/// White Gaussian noise, interleaved 16-bit, standard deviation sigma (full scale 1).
inline std::vector<int16_t> noise(int channels, size_t frames, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, sigma * 32767.0);
  std::vector<int16_t> pcm(frames * size_t(channels));
  for (auto& s : pcm) s = int16_t(std::clamp(std::lround(dist(gen)), -32767L, 32767L));
  return pcm;
}

/// Gaussian noise through a two-pole lowpass at \p cutoff Hz, so that the
/// perceptual encoders keep most of it.
inline std::vector<int16_t> lowpassNoise(int channels, int rate, double seconds, double cutoff, unsigned seed) {
  const size_t frames = size_t(rate * seconds);
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, 1.0);
  // Butterworth biquad.
  const double w = std::tan(M_PI * cutoff / rate);
  const double n = 1.0 / (1.0 + std::sqrt(2.0) * w + w * w);
  const double b0 = w * w * n, b1 = 2 * b0, b2 = b0;
  const double a1 = 2.0 * (w * w - 1.0) * n, a2 = (1.0 - std::sqrt(2.0) * w + w * w) * n;
  std::vector<int16_t> pcm(frames * size_t(channels));
  for (int c = 0; c < channels; ++c) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < frames; ++i) {
      const double x = dist(gen);
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1; x1 = x; y2 = y1; y1 = y;
      pcm[i * size_t(channels) + size_t(c)] = int16_t(std::clamp(std::lround(y * 0.15 * 32767.0), -32767L, 32767L));
    }
  }
  return pcm;
}

inline void writeRaw(const std::string& path, const std::vector<int16_t>& pcm) {
  std::string bytes;
  bytes.reserve(pcm.size() * 2);
  for (int16_t v : pcm) {
    bytes.push_back(char(uint16_t(v) & 0xff));
    bytes.push_back(char(uint16_t(v) >> 8));
  }
  wmtest::writeFile(path, bytes);
}

inline std::vector<int16_t> readRaw(const std::string& path) {
  const std::string bytes = wmtest::readFile(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | (uint16_t(uint8_t(bytes[2 * i + 1])) << 8));
  return pcm;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string bytes = wmtest::readFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  wmtest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

struct Snr {
  double db = -1e9;
  long lag = 0;  ///< sample frames the decoded signal lags the original
};

/// SNR of decoded against original after finding the codec delay (0..maxLag
/// sample frames). The first and last 4096 frames are left out.
inline Snr alignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec, int channels,
                      long maxLag = 3000) {
  Snr best;
  const long frames = long(ref.size()) / channels;
  const long decFrames = long(dec.size()) / channels;
  const long from = 4096, to = frames - 4096;
  if (to <= from) return best;
  for (long lag = 0; lag <= maxLag; ++lag) {
    if (to + lag > decFrames) break;
    double sig = 0.0, err = 0.0;
    for (long i = from; i < to; i += (lag == 0 ? 1 : 1)) {
      for (int c = 0; c < channels; ++c) {
        const double r = ref[size_t(i * channels + c)];
        const double d = dec[size_t((i + lag) * channels + c)];
        sig += r * r;
        err += (r - d) * (r - d);
      }
    }
    const double db = 10.0 * std::log10(sig / std::max(err, 1e-9));
    if (db > best.db) {
      best.db = db;
      best.lag = lag;
    }
  }
  return best;
}

inline StreamHeader makeHeader(int layer, int bitrateIndex, int mode, int samplingFrequency = 0) {
  StreamHeader h{};
  h.version = 1;
  h.layer = layer;
  h.errorProtection = 0;
  h.bitrateIndex = bitrateIndex;
  h.samplingFrequency = samplingFrequency;
  h.mode = mode;
  h.original = 1;
  return h;
}

}  // namespace mpegtest

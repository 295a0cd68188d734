/*
 * Synthesises interleaved 16-bit samples from a seed and serialises them as a WAV in several
 * layouts or as bare sample bytes. makeSignal produces the samples; the byte builders take that
 * vector and write through putLe, which keeps the output little-endian on any host. One generator
 * is drawn from in loop order throughout a signal, so equal arguments repeat the same noise, while
 * adding, removing or moving a draw changes everything after it.
 */
#pragma once
// Generated test audio: deterministic music-, speech- and noise-like signals
// and a minimal WAV writer, independent of the engine's own writer.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <testing/files.h>

namespace sonidra_test {

class Lcg {
 public:
  // The multiplier spreads neighbouring seeds far apart, and the added 1 makes seed 0 start from
  // state 1.
  explicit Lcg(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
  double uniform() {  // [0, 1)
    m_state = m_state * 1664525u + 1013904223u;
    return (m_state >> 8) / 16777216.0;
  }
  // Maps [0, 1) to [-1, 1), so the upper end is never reached.
  double symmetric() { return 2.0 * uniform() - 1.0; }

 private:
  uint32_t m_state;
};

enum class Content { Music, Speech, Noise, Choral };

inline const char* contentName(Content c) {
  switch (c) {
    case Content::Music: return "music";
    case Content::Speech: return "speech";
    case Content::Noise: return "noise";
    case Content::Choral: return "choral";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

/// Interleaved 16-bit samples of `frames` sample frames.
inline std::vector<int16_t> makeSignal(Content content, long frames, int channels, uint32_t seed, int rate = 44100) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  Lcg rng(seed);
  const double twoPi = 6.283185307179586;
  // Per-channel voices.
  struct Voice {
    double freq, phase, amp;
  };
  std::vector<std::vector<Voice>> voices(channels);
  // Drawn for every content type, even those that ignore the voices, so the noise starts 15 draws
  // per channel into the sequence. Braces evaluate left to right, which fixes the order of the
  // three draws. Frequencies span four octaves, from 110 up to just below 1760 Hz.
  for (int ch = 0; ch < channels; ++ch)
    for (int v = 0; v < 5; ++v)
      voices[ch].push_back({110.0 * std::pow(2.0, rng.uniform() * 4.0), rng.uniform() * twoPi, 0.5 + 0.5 * rng.uniform()});
  // Smoothing memory carried from frame to frame, one entry per channel, so Speech and Noise
  // accept at most two channels.
  double low[2] = {0, 0};
  // A quarter second, 11025 frames at 44100. The rate must be at least 4, or the modulo below
  // divides by zero.
  const long note = rate / 4;
  for (long t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / rate;
    for (int ch = 0; ch < channels; ++ch) {
      double x = 0.0;
      switch (content) {
        case Content::Music: {
          const double pos = static_cast<double>(t % note) / static_cast<double>(note);
          // The second factor lifts each note from 0 to about 95% in its first twentieth; the
          // first lets it decay to about 5% by the end.
          const double env = std::exp(-3.0 * pos) * (1.0 - std::exp(-60.0 * pos));
          for (const auto& v : voices[ch]) x += v.amp * std::sin(twoPi * v.freq * time + v.phase);
          x = 0.12 * env * x + 0.01 * rng.symmetric();
          break;
        }
        case Content::Speech: {
          // Syllables of voiced harmonics and fricative noise, with pauses.
          const double syllable = std::fmod(time * 4.0, 1.0);
          const long word = static_cast<long>(time * 4.0);
          // Scrambles the word index so that roughly one word in five is silent without a regular
          // pattern. Word 0 gives 0 and is a pause; word 1 gives 20737779, remainder 4, and is
          // voiced.
          const bool pause = (word * 2654435761u >> 7) % 5 == 0;
          // The half sine is near zero at both ends of a syllable, so pauses begin and end without
          // a step.
          const double env = pause ? 0.0 : std::sin(3.14159 * syllable);
          const double pitch = 120.0 + 40.0 * std::sin(twoPi * 0.7 * time) + 30.0 * ch;
          double voiced = 0.0;
          for (int h = 1; h <= 12; ++h) voiced += std::sin(twoPi * pitch * h * time) / h;
          // Updated during pauses and unvoiced words too, so each sample takes the same number of
          // draws whatever the envelope.
          low[ch] = 0.7 * low[ch] + 0.3 * rng.symmetric();
          // Every third word adds the smoothed noise. The last term lies outside the envelope, so
          // pauses keep a faint noise floor instead of pure zeros.
          x = env * (0.25 * voiced + ((word % 3 == 0) ? 0.3 * low[ch] : 0.0)) + 0.002 * rng.symmetric();
          break;
        }
        case Content::Noise: {
          const double beat = std::fmod(time * 2.0, 1.0);
          // Decays from 1.0 towards 0.3 twice a second; the 220 Hz tone added below is not shaped
          // by it.
          const double env = 0.3 + 0.7 * std::exp(-8.0 * beat);
          low[ch] = 0.5 * low[ch] + 0.5 * rng.symmetric();
          x = env * (0.35 * low[ch] + 0.15 * rng.symmetric()) + 0.05 * std::sin(twoPi * 220.0 * time);
          break;
        }
        case Content::Choral: {
          // This branch draws no random numbers, so the seed has no effect on choral output.
          const double vib = 1.0 + 0.004 * std::sin(twoPi * 5.0 * time);
          const double chords[4] = {130.81, 164.81, 196.0, 261.63};
          for (int k = 0; k < 4; ++k)
            for (int h = 1; h <= 4; ++h)
              x += std::sin(twoPi * chords[k] * h * vib * time + k + ch) / (h * h);
          x = 0.1 * x * (0.8 + 0.2 * std::sin(twoPi * 0.3 * time));
          break;
        }
      }
      long value = std::lround(x * 32767.0);
      // Clamping precedes the narrowing cast, so a peak of 1.2, rounded to 39320, becomes 32767
      // instead of wrapping to a negative sample.
      if (value > 32767) value = 32767;
      if (value < -32768) value = -32768;
      // Channels of one frame sit side by side: frame 3, channel 1 of a stereo signal lands at
      // index 7.
      out[static_cast<size_t>(t) * channels + ch] = static_cast<int16_t>(value);
    }
  }
  return out;
}

// Appends the low bytes of v, lowest first: 44100 in two bytes becomes 44 AC. The count must not
// exceed 4, since a shift by 32 is undefined.
inline void putLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

/// Canonical 16-bit PCM WAV; `extraChunk` (if any) goes between "fmt " and "data".
inline std::string wavBytes(const std::vector<int16_t>& samples, int channels, int rate,
                            const std::string& extraChunk = "") {
  std::string s;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  s += "RIFF";
  // 36 covers "WAVE" (4), the whole fmt chunk (24) and the data chunk header (8). An extra chunk
  // must already contain its own id and size.
  putLe(s, static_cast<uint32_t>(36 + extraChunk.size() + dataBytes), 4);
  s += "WAVEfmt ";
  putLe(s, 16, 4);
  putLe(s, 1, 2);
  putLe(s, static_cast<uint32_t>(channels), 2);
  putLe(s, static_cast<uint32_t>(rate), 4);
  putLe(s, static_cast<uint32_t>(rate * channels * 2), 4);
  putLe(s, static_cast<uint32_t>(channels * 2), 2);
  putLe(s, 16, 2);
  s += extraChunk;
  s += "data";
  putLe(s, dataBytes, 4);
  for (int16_t v : samples) putLe(s, static_cast<uint16_t>(v), 2);
  return s;
}

/// Sample layouts other tools write: integer PCM of 8 to 32 bits or IEEE
/// float of 32 or 64 bits, with a plain header (format tag 1 or 3, as
/// Python's `wave` module and most editors write it) or with
/// WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE and the format in the sub-format GUID).
struct WavLayout {
  int bits;
  bool isFloat;
  bool extensible;
};

/// Every WAV layout the tests try, and whether the reader converts it
/// (only plain 8- and 16-bit PCM; the rest must be refused with -4).
struct WavLayoutCase {
  const char* name;
  WavLayout layout;
  bool supported;
};
inline constexpr WavLayoutCase kWavLayoutCases[] = {
    {"8-bit PCM", {8, false, false}, true},
    {"16-bit PCM", {16, false, false}, true},
    {"24-bit PCM", {24, false, false}, false},
    {"32-bit PCM", {32, false, false}, false},
    {"32-bit float", {32, true, false}, false},
    {"64-bit float", {64, true, false}, false},
    {"8-bit extensible PCM", {8, false, true}, false},
    {"16-bit extensible PCM", {16, false, true}, false},
    {"24-bit extensible PCM", {24, false, true}, false},
    {"32-bit extensible PCM", {32, false, true}, false},
    {"32-bit extensible float", {32, true, true}, false},
    {"64-bit extensible float", {64, true, true}, false},
};

inline std::string wavLayoutBytes(const std::vector<int16_t>& samples, int channels, int rate, const WavLayout& l) {
  // Assumes whole bytes per sample, so bits must be a multiple of 8.
  const uint32_t bytesPerSample = static_cast<uint32_t>(l.bits / 8);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * bytesPerSample;
  const unsigned code = l.isFloat ? 3 : 1;
  // Built separately because its length precedes it in the file: 16 bytes for plain PCM, 18 for
  // plain float, 40 for extensible.
  std::string fmt;
  putLe(fmt, l.extensible ? 0xFFFEu : code, 2);
  putLe(fmt, static_cast<uint32_t>(channels), 2);
  putLe(fmt, static_cast<uint32_t>(rate), 4);
  putLe(fmt, static_cast<uint32_t>(rate) * channels * bytesPerSample, 4);
  putLe(fmt, static_cast<uint32_t>(channels) * bytesPerSample, 2);
  putLe(fmt, static_cast<uint32_t>(l.bits), 2);
  if (l.extensible) {
    // Counts the bytes that follow: 2 for valid bits, 4 for the mask and 16 for the GUID.
    putLe(fmt, 22, 2);                                          // cbSize
    putLe(fmt, static_cast<uint32_t>(l.bits), 2);               // valid bits
    putLe(fmt, channels == 1 ? 0x4u : 0x3u, 4);                 // speaker mask
    putLe(fmt, code, 2);                                        // sub-format GUID
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // string constructor would stop.
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  } else if (l.isFloat) {
    putLe(fmt, 0, 2);  // cbSize
  }
  std::string data;
  for (int16_t v : samples) {
    if (l.isFloat && l.bits == 32) {
      // Dividing by 32768 maps -32768 to exactly -1.0 and keeps the top just below 1.0.
      const float f = static_cast<float>(v) / 32768.0f;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      putLe(data, u, 4);
    } else if (l.isFloat) {
      const double d = static_cast<double>(v) / 32768.0;
      uint64_t u;
      std::memcpy(&u, &d, 8);
      // putLe takes 32 bits at a time, so the low half goes first to keep the double
      // little-endian.
      putLe(data, static_cast<uint32_t>(u), 4);
      putLe(data, static_cast<uint32_t>(u >> 32), 4);
    } else if (l.bits == 8) {
      // 8-bit WAV samples are unsigned around 128: 0 becomes 0x80, -32768 becomes 0x00 and 32767
      // becomes 0xFF.
      data.push_back(static_cast<char>((v >> 8) ^ 0x80));
    } else {
      // Wider integers: the 16-bit value in the top bytes.
      const int64_t wide = static_cast<int64_t>(v) * (int64_t{1} << (l.bits - 16));
      // At 24 bits, -2 is scaled to -512 and written as 00 FE FF; at 16 bits the factor is 1.
      putLe(data, static_cast<uint32_t>(wide), static_cast<int>(bytesPerSample));
    }
  }
  std::string s = "RIFF";
  // "WAVE", then each chunk with its 8-byte header: 100 samples of plain 32-bit float give 4 + 8 +
  // 18 + 8 + 400 = 438.
  putLe(s, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + dataBytes), 4);
  s += "WAVEfmt ";
  putLe(s, static_cast<uint32_t>(fmt.size()), 4);
  s += fmt;
  s += "data";
  putLe(s, dataBytes, 4);
  s += data;
  return s;
}

// With no header, the bytes carry neither rate, channel count nor sample size, so whoever reads
// them must be told.
inline std::string rawBytes(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) putLe(s, static_cast<uint16_t>(v), 2);
  return s;
}

using wmtest::readFile;
using wmtest::writeFile;

}  // namespace sonidra_test

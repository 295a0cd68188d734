#pragma once
/// \file
/// A small MPEG-1 layer I encoder: 32-band polyphase analysis, scale factors,
/// bit allocation driven by a simple masking model, and ISO/IEC 11172-3
/// layer I frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonidra::mpeg {

/// The 32-band polyphase analysis filterbank. Every call takes 32 new input
/// samples (full scale = 1.0) and gives 32 subband samples.
class PolyphaseAnalysis {
 public:
  PolyphaseAnalysis();
  /// \param input  32 samples, oldest first. \param subbands  32 outputs.
  void process(const double* input, double* subbands);
  /// The 512-tap prototype lowpass (centred on tap 256) the bank modulates.
  static const std::array<double, 512>& prototype();

 private:
  std::array<double, 512> m_history{};  // newest sample at index m_head
  int m_head = 0;
};

/// Layer I stream settings, in the terms of the frame header.
struct Layer1Settings {
  int sampleRate = 44100;   ///< 32000, 44100 or 48000
  int bitrateKbps = 384;    ///< one of the layer I rates, 32..448
  int mode = 0;             ///< 0 stereo, 1 joint stereo (intensity), 2 dual channel, 3 mono
  int modeExtension = 0;    ///< joint stereo: intensity from subband 4·(value+1) upward
  bool crc = false;         ///< protect header and allocation by a CRC-16
  int privateBit = 0;
  int copyright = 0;
  int original = 0;
  int emphasis = 0;         ///< written as given (0..3)
};

/// Frame-by-frame layer I encoder. Feed interleaved 16-bit PCM; complete
/// frames are appended to the caller's byte vector.
class Layer1Encoder {
 public:
  /// \return 0, or -1 when a setting is not a valid layer I value.
  int open(const Layer1Settings& settings);
  /// \param frames  sample frames (one sample per channel each).
  void encode(const int16_t* pcm, size_t frames, std::vector<uint8_t>& out);
  /// Pads with silence so that every input sample, delayed by the filterbank,
  /// reaches the decoder's output, and writes the last frames.
  void flush(std::vector<uint8_t>& out);
  int channels() const { return m_channels; }
  /// Delay in samples between encoder input and decoder output.
  static constexpr int kCodecDelay = 481;

 private:
  void encodeFrame(std::vector<uint8_t>& out);

  Layer1Settings m_settings;
  int m_channels = 2;
  int m_slotsBase = 0;       // 4-byte slots of an unpadded frame
  int64_t m_slotRemainder = 0;
  int64_t m_framesDone = 0;
  int64_t m_samplesIn = 0;   // per channel
  PolyphaseAnalysis m_bank[2];
  std::array<double, 384> m_pcm[2]{};  // frame of input, full scale 1.0
  int m_fill = 0;                      // samples per channel in m_pcm
};

}  // namespace sonidra::mpeg

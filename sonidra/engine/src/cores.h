#pragma once
// Helpers shared by the casting and finding cores.

#include "sonidra/engine/engine.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace sonidra {

/// Reads up to count samples from a RAW or WAV input.
inline int readSamples(AudioFile* in, int kind, int16_t* buffer, int count) {
  return kind == kWav ? wavread(in, buffer, count) : rawread(in, buffer, count);
}

/// Reads exactly count samples; false when the input holds fewer (a file
/// that shrank or lied about its length), which the cores report as -7.
inline bool readFull(AudioFile* in, int kind, int16_t* buffer, int count) {
  if (count <= 0) return true;
  return readSamples(in, kind, buffer, count) == count;
}

/// Back to the first sample (WAV: the header is read again).
int rewindInput(AudioFile* in, int kind);

/// Copies channel ch of an interleaved window of 2N frames into doubles.
inline void channelWindow(const int16_t* window, int channels, int ch, int frames, double* out) {
  if (channels == 1) {
    for (int i = 0; i < frames; ++i) out[i] = window[i];
  } else {
    const int16_t* src = window + ch;
    for (int i = 0; i < frames; ++i) out[i] = src[2 * static_cast<size_t>(i)];
  }
}

}  // namespace sonidra

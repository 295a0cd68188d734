#pragma once
// Helpers of the WAV/RAW sample I/O shared with the engine.

#include "sonidra.h"

#include <cstdint>

namespace sonidra {

/// Sends one reader/writer diagnostic to the installed sink.
void diag(const char* message);

/// Parses a RIFF/WAVE header from f->stream (positioned at the file start)
/// and fills rate, sampleSize, encoding, channels and remaining; the stream is
/// left at the first data byte. Returns 0 when a PCM layout with a data chunk
/// was found, -4 when the header is unusable (the diagnostics say why).
int parseWavHeader(AudioFile* f);

/// G.711 mu-law conversions.
int16_t ulawDecode(uint8_t code);
uint8_t ulawEncode(int16_t sample);

/// True when the path is zero-terminated within the descriptor's path field.
bool pathFits(const AudioFile* f);

/// The sample count of the process-wide parameters, which a new WAV header
/// announces before the real count is known. The parameters are the
/// engine's state, so the engine defines this.
int32_t currentSampleCount();

}  // namespace sonidra

#pragma once
// Generated sample video: a smooth random texture that moves a few pixels
// per frame, so that motion compensation matters. Used by the demo, the
// tests and the benchmark.
#include <cstdint>
#include <string>
#include <vector>

namespace cinetra::app {

/// @p count frames of rows x cols luminance; frame f shows the texture
/// shifted by (f*vy, f*vx) pixels (the shift wraps after a few dozen frames).
/// The same arguments give the same frames on every platform.
std::vector<std::vector<uint8_t>> sampleFrames(int32_t rows, int32_t cols, int32_t count, int32_t vy = 1,
                                               int32_t vx = 2, uint32_t seed = 7);

/// Writes sampleFrames as a raw YUV sequence base0.Y, base1.Y, ... with U
/// and V files of subsampling mode @p uvMode (flat grey-blue chroma).
/// @returns 0, or -300 when a file cannot be written.
int32_t writeSampleSequence(const std::string& base, int32_t rows, int32_t cols, int32_t count, int32_t uvMode,
                            uint32_t seed = 7);

}  // namespace cinetra::app

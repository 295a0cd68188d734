#pragma once
// State shared by the run drivers, frame sources and frame sinks during one
// cast or detection.
#include <cstdint>

namespace cinetra {

/// Chunk bookkeeping of the run in progress; sources and sinks read it.
struct RunState {
  int32_t chunkLength = 12;  ///< G, set by the sink's open (casting)
  int32_t start = 0;         ///< first frame number of the current chunk
  int32_t chunkIndex = 0;    ///< 0-based index of the current chunk
  int32_t from = 0;          ///< first frame of the range
  int32_t to = 0;            ///< last frame of the range (inclusive)
  int32_t cols = 0;
  int32_t rows = 0;
  /// Chroma layout of the frames the source delivers: 0 = luminance only,
  /// 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4 (the raw subsampling modes).
  int32_t chromaFormat = 0;
  /// GOP length N and I/P distance M an MPEG source found valid for the
  /// run (12 and 3 otherwise); the MPEG sink writes its GOPs with them.
  int32_t gopLength = 12;
  int32_t ipDistance = 3;
};

}  // namespace cinetra

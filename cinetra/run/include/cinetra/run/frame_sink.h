#pragma once
// Frame sinks: write the marked frames of a cast. Each kind of output is one
// row of the sink table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/run/run_state.h"

namespace cinetra {

/// Codecs of an AVI output.
enum class AviCodec { kRawVideo, kMjpeg, kFfv1, kMpeg4 };

/// Everything a sink may need besides the path.
struct SinkConfig {
  int32_t bitRate = 5000000;           ///< MPEG: maximum rate, 0 constant quality
  AviCodec aviCodec = AviCodec::kRawVideo;  ///< AVI: the compressor
};

/// A frame sink.
class FrameSink {
public:
  virtual ~FrameSink() = default;
  /// Opens (or prepares) @p path; sets state.chunkLength. @returns 0 or a code.
  virtual int32_t open(const std::string& path, RunState& state) = 0;
  /// Writes slots 0..state.chunkLength-1 as frames state.start.. @returns 0 or a status.
  virtual int32_t write(const FrameVolume& volume, const RunState& state) = 0;
  virtual void close() = 0;
};

/// One row of the sink table.
struct SinkEntry {
  int32_t typeIndex;
  const char* name;
  /// Upper-case extensions of the output name that select this type.
  std::vector<std::string> extensions;
  std::unique_ptr<FrameSink> (*create)(const SinkConfig& config);
};

}  // namespace cinetra

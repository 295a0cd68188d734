#pragma once
// The raw YUV frame sink: frame n goes to base + n + ".Y" (and ".U", ".V"
// at the subsampled size when the frames carry chroma).
#include "cinetra/run/frame_sink.h"

namespace cinetra {

class RawYuvSink : public FrameSink {
public:
  /// @param base output folder plus output name without ".Y"
  int32_t open(const std::string& base, RunState& state) override;
  int32_t write(const FrameVolume& volume, const RunState& state) override;
  void close() override {}

private:
  std::string m_base;
};

}  // namespace cinetra

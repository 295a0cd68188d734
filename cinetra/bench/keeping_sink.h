#pragma once
// A sink that keeps the marked luminance in memory, so the benchmarks time
// the engine and not a file format (the copy is part of any sink).

#include <algorithm>
#include <string>
#include <vector>

#include "cinetra/run/frame_sink.h"
#include "fixtures.h"

namespace cinetra::bench {

class KeepingSink : public cinetra::FrameSink {
public:
  explicit KeepingSink(std::vector<cinetra::testing::Frame>* frames) : m_frames(frames) {}
  int32_t open(const std::string&, cinetra::RunState& state) override {
    state.chunkLength = 12;
    return 0;
  }
  int32_t write(const cinetra::FrameVolume& v, const cinetra::RunState& state) override {
    for (int32_t j = 0; j < state.chunkLength; ++j) {
      const uint8_t* y = v.frame(cinetra::FrameVolume::kY, j);
      std::copy(y, y + v.frameBytes(), (*m_frames)[size_t(state.start + j)].begin());
    }
    return 0;
  }
  void close() override {}

private:
  std::vector<cinetra::testing::Frame>* m_frames;
};

}  // namespace cinetra::bench

#pragma once
// Generated test media: textured frames that move a few pixels per frame,
// an in-memory frame source and a recording frame sink.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cinetra/app/sample.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"
#include "testing/files.h"

namespace cinetra::testing {

using Frame = std::vector<uint8_t>;

/// Textured frames moving by (vy, vx) pixels a frame (see app/sample.h).
inline std::vector<Frame> movingFrames(int32_t rows, int32_t cols, int32_t count, int32_t vy = 1, int32_t vx = 2,
                                       uint32_t seed = 7) {
  return app::sampleFrames(rows, cols, count, vy, vx, seed);
}

/// Whole-file helpers over the shared ones, in frame bytes.
inline void writeFile(const std::string& name, const uint8_t* data, size_t n) {
  wmtest::writeFile(name, std::string(reinterpret_cast<const char*>(data), n));
}

inline Frame readFile(const std::string& name) {
  const std::string bytes = wmtest::readFile(name);
  return Frame(bytes.begin(), bytes.end());
}

/// Writes frames as base<first+i>.Y (and .U/.V at the mode's size, filled
/// with a pattern per frame) and returns the base.
inline std::string writeSequence(const std::string& base, const std::vector<Frame>& frames, int32_t rows, int32_t cols,
                                 int32_t uvMode, int32_t first = 0) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const int32_t n = first + static_cast<int32_t>(i);
    writeFile(base + std::to_string(n) + ".Y", frames[i].data(), frames[i].size());
    if (uvMode == 0) continue;
    const int32_t cr = uvMode == 1 ? rows / 2 : rows, cc = uvMode == 3 ? cols : cols / 2;
    Frame u(static_cast<size_t>(cr) * cc), v(u.size());
    for (size_t k = 0; k < u.size(); ++k) {
      u[k] = static_cast<uint8_t>(k * 7 + i);
      v[k] = static_cast<uint8_t>(255 - k * 3 - i);
    }
    writeFile(base + std::to_string(n) + ".U", u.data(), u.size());
    writeFile(base + std::to_string(n) + ".V", v.data(), v.size());
  }
  return base;
}

/// Frames held in memory; every read is recorded; reading past the last
/// frame fails like a missing file.
class MemorySource : public FrameSource {
public:
  MemorySource(std::vector<Frame> frames, int32_t rows, int32_t cols)
      : m_frames(std::move(frames)), m_rows(rows), m_cols(cols) {}
  int32_t readInfo(const std::string&, FileInfo& info) override {
    info.frames = static_cast<int32_t>(m_frames.size());
    info.lastFrame = info.frames - 1;
    info.width = m_cols;
    info.height = m_rows;
    return 0;
  }
  int32_t open(const std::string&, RunState& state) override {
    ++opens;
    state.chunkLength = 12;
    state.chromaFormat = 0;
    return openCode;
  }
  int32_t read(FrameVolume& volume, int32_t first, int32_t count, bool) override {
    reads.emplace_back(first, count);
    for (int32_t j = 0; j < count; ++j) {
      const int64_t n = int64_t(first) + j;
      if (n < 0 || n >= int64_t(m_frames.size()) || n == failAt) return -300;
      uint8_t* y = volume.frame(FrameVolume::kY, j);
      if (!y) return -1;
      std::copy(m_frames[size_t(n)].begin(), m_frames[size_t(n)].end(), y);
    }
    return 0;
  }
  int32_t lastFrame() const override { return static_cast<int32_t>(m_frames.size()) - 1; }
  void close() override { ++closes; }

  std::vector<std::pair<int32_t, int32_t>> reads;
  int32_t opens = 0, closes = 0, openCode = 0;
  int64_t failAt = -1;

private:
  std::vector<Frame> m_frames;
  int32_t m_rows, m_cols;
};

/// Keeps what a cast writes: frame number -> Y plane; records every write.
class RecordingSink : public FrameSink {
public:
  int32_t open(const std::string&, RunState& state) override {
    state.chunkLength = chunkLength;
    return openCode;
  }
  int32_t write(const FrameVolume& volume, const RunState& state) override {
    writes.emplace_back(state.start, state.chunkLength);
    if (failWrites) return -300;
    for (int32_t j = 0; j < state.chunkLength; ++j) {
      const uint8_t* y = volume.frame(FrameVolume::kY, j);
      frames[state.start + j] = Frame(y, y + volume.frameBytes());
    }
    return 0;
  }
  void close() override { ++closes; }

  std::map<int32_t, Frame> frames;
  std::vector<std::pair<int32_t, int32_t>> writes;
  int32_t chunkLength = 12, openCode = 0, closes = 0;
  bool failWrites = false;
};

/// Frames in written order (frame numbers from..to must all be present).
inline std::vector<Frame> collect(const RecordingSink& sink, int32_t from, int32_t to) {
  std::vector<Frame> out;
  for (int32_t n = from; n <= to; ++n) out.push_back(sink.frames.at(n));
  return out;
}

}  // namespace cinetra::testing

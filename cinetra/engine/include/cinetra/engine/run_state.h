#pragma once
// State shared by the run drivers, frame sources and frame sinks during one
// cast or detection, and the hooks a caller uses to follow or stop a run.
#include <atomic>
#include <cstdint>
#include <functional>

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

/// Progress hooks and the stop request of a run. Every member is optional.
struct RunControl {
  std::function<void(int32_t)> onFrame;  ///< after each finished frame (slot index)
  std::function<void()> onFound;         ///< after each detected frame
  std::function<void()> onPhase;         ///< at the phase steps of a run
  /// After each read, with the count of damaged frames the source has
  /// delivered so far (FrameSource::damagedFrames).
  std::function<void(int32_t)> onDamaged;
  /// Set from another thread (STOP, Ctrl-C); the engine checks it between
  /// frames and ends the run without writing anything further.
  const std::atomic<bool>* stop = nullptr;

  bool stopRequested() const { return stop && stop->load(std::memory_order_relaxed); }
  void frameDone(int32_t i) const {
    if (onFrame) onFrame(i);
  }
  void found() const {
    if (onFound) onFound();
  }
  void phase() const {
    if (onPhase) onPhase();
  }
  void damaged(int32_t count) const {
    if (onDamaged) onDamaged(count);
  }
};

}  // namespace cinetra

#pragma once
// The hooks a caller uses to follow or stop the engine's work on a volume.
#include <atomic>
#include <cstdint>
#include <functional>

namespace cinetra {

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

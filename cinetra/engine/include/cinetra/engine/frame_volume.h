#pragma once
// A buffer of several frames of Y, U and V planes, the unit that frame
// sources fill, the engine marks and frame sinks write.
#include <cstdint>
#include <memory>
#include <vector>

namespace cinetra {

/// Several frames of up to three planes. Every frame of every plane is one
/// zero-filled block of rows x cols samples, rows stored top to bottom.
/// Chroma planes are full size; subsampled chroma uses their top-left part
/// with the same row stride (cols).
class FrameVolume {
public:
  enum Plane { kY = 0, kU = 1, kV = 2 };

  FrameVolume() = default;
  FrameVolume(const FrameVolume&) = delete;
  FrameVolume& operator=(const FrameVolume&) = delete;
  FrameVolume(FrameVolume&&) = default;
  FrameVolume& operator=(FrameVolume&&) = default;

  /// Allocates the planes.
  /// @param sampleSize bytes a sample: 1, 2 or 4
  /// @param componentMode 1 = Y only, 2 = Y, U and V
  /// @returns 0, -502 (sample size), -503 (component mode), -90 (a dimension
  ///          below 1) or -530 (out of memory; nothing stays allocated).
  int32_t allocate(int32_t sampleSize, int32_t componentMode, int32_t frames, int32_t rows, int32_t cols);
  /// Frees every plane; the volume is empty afterwards. Safe on an empty volume.
  void release();

  /// Makes U and V of this volume refer to the frames of @p other (chroma
  /// passes through a cast unchanged). Own chroma planes, if any, are kept
  /// aside and come back with release(). @returns 0 or -1 when @p other has
  /// no chroma or a different geometry.
  int32_t borrowChroma(const FrameVolume& other);

  bool empty() const { return m_frames == 0; }
  int32_t frames() const { return m_frames; }
  int32_t rows() const { return m_rows; }
  int32_t cols() const { return m_cols; }
  int32_t sampleSize() const { return m_sampleSize; }
  int32_t componentMode() const { return m_componentMode; }
  bool hasChroma() const { return m_componentMode == 2; }
  /// Bytes of one frame of one plane.
  size_t frameBytes() const { return static_cast<size_t>(m_rows) * m_cols * m_sampleSize; }

  /// First sample of frame @p frame of plane @p plane, or nullptr when the
  /// plane or frame does not exist.
  uint8_t* frame(int plane, int32_t frame);
  const uint8_t* frame(int plane, int32_t frame) const;
  /// Exchanges two frame slots in all planes (plane pointers only).
  void swapSlots(int32_t a, int32_t b);

private:
  int32_t m_sampleSize = 0;
  int32_t m_componentMode = 0;
  int32_t m_frames = 0;
  int32_t m_rows = 0;
  int32_t m_cols = 0;
  struct FreeBlock {
    void operator()(uint8_t* p) const;
  };
  std::vector<std::unique_ptr<uint8_t[], FreeBlock>> m_storage;  // every block this volume owns
  std::vector<uint8_t*> m_planes[3];                  // per plane, one pointer a frame
};

/// Status of allocate() when no volume is given (kept for the callers that
/// pass volumes by pointer).
int32_t allocateVolume(FrameVolume* volume, int32_t sampleSize, int32_t componentMode, int32_t frames, int32_t rows,
                       int32_t cols);

}  // namespace cinetra

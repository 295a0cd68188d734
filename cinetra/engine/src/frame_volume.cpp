/*
 * Holds a stack of frames as one zeroed heap block per plane and slot. Ownership lies in
 * m_storage, while m_planes holds plain pointers that say which block a slot shows. Slots can
 * therefore be swapped, and chroma shared between volumes, without copying a sample.
 */
#include "cinetra/engine/frame_volume.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "cinetra/engine/status.h"

namespace cinetra {
namespace {

// Limits of 4 GiB for one plane of one frame and 256 GiB for the whole volume.
constexpr uint64_t kMaxFrameBytes = uint64_t(1) << 32;
constexpr uint64_t kMaxVolumeBytes = uint64_t(1) << 38;

}  // namespace

// The blocks come from calloc, so they must go back through free, not delete[].
void FrameVolume::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

// Old contents are dropped before the arguments are checked, so a refused or failed call leaves
// the volume released. Ten frames of 1080 x 1920 one-byte samples with three planes take 2,073,600
// x 10 x 3 = 62,208,000 bytes.
int32_t FrameVolume::allocate(int32_t sampleSize, int32_t componentMode, int32_t frames, int32_t rows, int32_t cols) {
  release();
  if (sampleSize != 1 && sampleSize != 2 && sampleSize != 4) return kVolumeBadSampleSize;
  if (componentMode != 1 && componentMode != 2) return kVolumeBadComponentMode;
  if (frames < 1 || rows < 1 || cols < 1) return kVolumeBadDimension;
  const int planes = componentMode == 2 ? 3 : 1;
  // Sizes no machine can hold are refused before asking for them (a frame
  // of 32000 x 32000 four-byte samples is the largest that makes sense).
  const uint64_t frameBytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * static_cast<uint64_t>(sampleSize);
  if (frameBytes > kMaxFrameBytes || frameBytes * static_cast<uint64_t>(frames) * planes > kMaxVolumeBytes)
    return kVolumeNoMemory;
  const size_t bytes = static_cast<size_t>(frameBytes);
  try {
    // Room is reserved up front, so the push_back calls below need no memory of their own.
    m_storage.reserve(static_cast<size_t>(planes) * static_cast<size_t>(frames));
    for (int p = 0; p < planes; ++p) {
      m_planes[p].reserve(static_cast<size_t>(frames));
      for (int32_t f = 0; f < frames; ++f) {
        // calloc: large blocks come as fresh zero pages, no second clearing.
        std::unique_ptr<uint8_t[], FreeBlock> block(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        if (!block) {
          release();
          return kVolumeNoMemory;
        }
        m_planes[p].push_back(block.get());
        m_storage.push_back(std::move(block));
      }
    }
  } catch (const std::bad_alloc&) {
    release();
    return kVolumeNoMemory;
  }
  // The dimensions are set only once every block exists; until then they stay zero.
  m_sampleSize = sampleSize;
  m_componentMode = componentMode;
  m_frames = frames;
  m_rows = rows;
  m_cols = cols;
  return kStatusOk;
}

// Only blocks in m_storage are freed; borrowed chroma pointers are simply forgotten.
void FrameVolume::release() {
  for (auto& p : m_planes) {
    p.clear();
    p.shrink_to_fit();
  }
  m_storage.clear();
  m_storage.shrink_to_fit();
  m_sampleSize = m_componentMode = m_frames = m_rows = m_cols = 0;
}

// Copies pointers, not samples: the other volume keeps ownership and must keep its blocks alive
// while they are used here. Writing to chroma through either volume changes both. The other may
// have more frames; its first m_frames slots are taken.
int32_t FrameVolume::borrowChroma(const FrameVolume& other) {
  if (!other.hasChroma() || other.m_rows != m_rows || other.m_cols != m_cols || other.m_frames < m_frames ||
      other.m_sampleSize != m_sampleSize || empty())
    return kStatusNullBuffer;
  for (int p = 1; p < 3; ++p)
    m_planes[p].assign(other.m_planes[p].begin(), other.m_planes[p].begin() + m_frames);
  m_componentMode = 2;
  return kStatusOk;
}

// Returns null for a bad index and also for a chroma plane the volume does not have, since that
// plane's list is empty.
uint8_t* FrameVolume::frame(int plane, int32_t frame) {
  if (plane < 0 || plane > 2 || frame < 0 || static_cast<size_t>(frame) >= m_planes[plane].size()) return nullptr;
  return m_planes[plane][static_cast<size_t>(frame)];
}

const uint8_t* FrameVolume::frame(int plane, int32_t frame) const {
  return const_cast<FrameVolume*>(this)->frame(plane, frame);
}

// Exchanges pointers only, so a pointer obtained earlier still leads to the same samples, now
// under the other slot number. Planes without both slots are skipped, such as absent chroma.
void FrameVolume::swapSlots(int32_t a, int32_t b) {
  for (auto& p : m_planes) {
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= p.size() || static_cast<size_t>(b) >= p.size()) continue;
    std::swap(p[static_cast<size_t>(a)], p[static_cast<size_t>(b)]);
  }
}

int32_t allocateVolume(FrameVolume* volume, int32_t sampleSize, int32_t componentMode, int32_t frames, int32_t rows,
                       int32_t cols) {
  if (!volume) return kVolumeNoVolume;
  return volume->allocate(sampleSize, componentMode, frames, rows, cols);
}

}  // namespace cinetra

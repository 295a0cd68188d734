#pragma once
// Block motion between frames and the motion-compensated move of a mark map,
// so marks follow the picture content from an anchor frame to its neighbours.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cinetra/engine/mark_map.h"

namespace cinetra {

/// Block size and full-search range (in half pixels) of the motion search.
inline constexpr int32_t kMotionBlock = 16;
inline constexpr int32_t kMotionRange = 8;
/// Margin inside which compensated marks wrap around.
inline constexpr int32_t kWrapMargin = 5;

/// Pixel shifts of the blocks around the grid points (16 by, 16 bx): tables
/// of (rows/16 + 1) x (cols/16 + 1) signed bytes.
struct MotionField {
  int32_t rows = 0;  ///< table rows  = frame rows / 16 + 1
  int32_t cols = 0;  ///< table cols  = frame cols / 16 + 1
  std::vector<int8_t> dx;
  std::vector<int8_t> dy;

  /// Sizes the tables for a frame and zeroes them. @returns false on no memory.
  bool reset(int32_t frameRows, int32_t frameCols);
  int8_t& dxAt(int32_t by, int32_t bx) { return dx[static_cast<size_t>(by) * cols + bx]; }
  int8_t& dyAt(int32_t by, int32_t bx) { return dy[static_cast<size_t>(by) * cols + bx]; }
  int8_t dxAt(int32_t by, int32_t bx) const { return dx[static_cast<size_t>(by) * cols + bx]; }
  int8_t dyAt(int32_t by, int32_t bx) const { return dy[static_cast<size_t>(by) * cols + bx]; }
};

/// Fills @p field with the displacement of each block of @p cur into @p ref:
/// integer full search of +-range/2 pixels, then half-pixel refinement; the
/// half-pixel vector is rounded to whole pixels. The field must have been
/// reset() for this frame size. @returns 0 (or -400 when the field does not
/// fit the frame).
int32_t estimateMotion(const uint8_t* cur, const uint8_t* ref, int32_t cols, int32_t rows, MotionField& field,
                       int32_t block = kMotionBlock, int32_t range = kMotionRange);

/// Writes into @p moved the marks of @p map shifted along @p field; marks
/// leaving [5, rows-5] x [5, cols-5] wrap around inside it, and a later mark
/// landing on an earlier one replaces it. @returns 0 or -400 (a mark inside
/// the margin, or sizes that do not match), -9 on no memory.
int32_t compensateMarkMap(const MarkMap& map, MarkMap& moved, const MotionField& field, int32_t cols, int32_t rows,
                          int32_t block = kMotionBlock);

}  // namespace cinetra

#pragma once
// Key-driven mark maps on luminance: generation from the key and the frame's
// brightness, and embedding with the level's amplitude and ring kernel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cinetra {

/// Map values.
inline constexpr uint8_t kNoMark = 0;
inline constexpr uint8_t kLoweringMark = 100;
inline constexpr uint8_t kRaisingMark = 200;

/// Share of interior pixels that get a mark, rounded to single precision.
inline constexpr float kMarkDensity = static_cast<float>(1.0 / 21.0);
/// Rows/columns near the border that never get a mark.
inline constexpr int32_t kMarkMargin = 5;

/// Key and embedding level of a cast (detection passes level 0).
struct CastParams {
  int32_t key = 1;    ///< at least 1
  int32_t level = 3;  ///< 0..4
};

/// rows x cols mark bytes of one frame: kNoMark, kLoweringMark or kRaisingMark.
struct MarkMap {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<uint8_t> data;

  /// Sizes the map and clears it. @returns false when memory runs out.
  bool resize(int32_t r, int32_t c);
  uint8_t at(int32_t r, int32_t c) const { return data[static_cast<size_t>(r) * cols + c]; }
  uint8_t& at(int32_t r, int32_t c) { return data[static_cast<size_t>(r) * cols + c]; }
};

/// Amplitude and 5x5 ring kernel of one embedding level.
struct LevelEntry {
  int amplitude;
  int kernel[5][5];  ///< rows top to bottom, columns left to right
};

/// The level table, index = level 0..4.
const LevelEntry& levelEntry(int32_t level);

/// Mean of plane[y][x] over the (2 radius + 1)^2 window centred on (r, c).
/// Samples above or left of the plane are skipped; the divisor stays the
/// full window size. Callers keep the window inside the plane otherwise.
double localMean(const uint8_t* plane, int32_t cols, int32_t r, int32_t c, int32_t radius);

/// Fills @p map from the key and the Y plane @p frame (rows x cols).
/// @returns 0, -400 (zero deviate, black frame, bad size) or -9 (no memory).
int32_t generateMarkMap(const CastParams& params, MarkMap& map, const uint8_t* frame, int32_t rows, int32_t cols);

/// Embeds @p map into the Y plane @p frame in place with the level's
/// amplitude and ring kernel. @returns 0, -400 (bad size or level) or -9.
int32_t embedMarkMap(const MarkMap& map, int32_t level, uint8_t* frame, int32_t cols, int32_t rows);

/// The marks @p key puts on a rows x cols frame before the brightness moves:
/// places r * cols + c in row-major order with their values. Generation of
/// maps for many keys (the calibrated decision) starts from these.
/// @returns 0, -400 (key below 1, zero deviate) or -9 (no memory).
int32_t drawMarkLayout(int32_t key, int32_t rows, int32_t cols, std::vector<uint32_t>& positions,
                       std::vector<uint8_t>& values);

/// Forgets the cached pre-move mark layout (the ran1 draws of a key only
/// depend on the key and the frame size, so they are drawn once per key).
void clearMarkLayoutCache();

}  // namespace cinetra

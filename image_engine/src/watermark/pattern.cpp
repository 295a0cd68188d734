// Key-driven mark patterns: the sparse pattern generator, the rotated-disc
// copyright tile and the forward-mapping rotation.
//
// Patterns written by one build must be regenerated identically by every
// other, so the roundings below are deliberate: 1/density and the rotation's
// angle, cosine and sine are single precision, positions truncate toward zero.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "watermark/watermark_internal.h"

namespace image_engine {

numerics::Ran1Ed1& imageRan1() {
  static numerics::Ran1Ed1 generator;
  return generator;
}

int32_t patternSeed(int32_t key) { return static_cast<int32_t>(0u - static_cast<uint32_t>(key)); }

int generateMarkPattern(int32_t key, ByteMatrix& pattern, int rows, int columns, int density) {
  // A non-positive key gives a non-negative seed, which would not restart the
  // generator: the pattern would depend on earlier calls.
  if (key <= 0 || density <= 0 || rows <= 0 || columns <= 0) return -1;
  if (pattern.rows() < rows || pattern.columns() < columns) return -1;
  pattern.clear();

  numerics::Ran1Ed1& ran1 = imageRan1();
  int32_t seed = patternSeed(key);
  const float d = 1.0f / static_cast<float>(density);
  // Products of a float and 10012 are exact in double.
  const double markLimit = static_cast<double>(d) * 10012.0;
  const double positiveLimit = static_cast<double>(d) * 5006.0;

  for (int i = kBorder; i < rows - kBorder; ++i) {
    const uint8_t* previous = pattern[i - 1];
    uint8_t* row = pattern[i];
    int s = kBorder;
    while (s < columns - kBorder) {
      if (previous[s + 1] != 0) {
        s += 4;
      } else if (previous[s] != 0) {
        s += 3;
      } else if (previous[s - 1] != 0) {
        s += 2;
      } else {
        const double x = static_cast<double>(ran1.next(seed)) * 10012.0;
        if (x < 1e-25) return -1;
        if (x >= markLimit) {
          s += 1;
        } else {
          row[s] = x < positiveLimit ? kPositiveMark : kNegativeMark;
          s += 2;
        }
      }
    }
  }
  return 0;
}

namespace {

// The rotation of rotatePattern about (halfRows, halfColumns): one angle's
// single-precision cosine and sine, and where one source pixel lands.
struct Rotation {
  float c, s;
  int rows, columns, halfRows, halfColumns;
  Rotation(int rowCount, int columnCount, float degrees)
      : rows(rowCount), columns(columnCount), halfRows(rowCount / 2), halfColumns(columnCount / 2) {
    const float theta = degrees * 0.017453279f;
    c = static_cast<float>(std::cos(static_cast<double>(theta)));
    s = static_cast<float>(std::sin(static_cast<double>(theta)));
  }
  /// @returns false when (i, j) lands outside the target.
  bool map(int i, int j, int& ti, int& tj) const {
    const double di = i - halfRows;
    const double dj = j - halfColumns;
    const double fi = di * c - dj * s + halfRows;
    const double fj = di * s + dj * c + halfColumns;
    // Truncation toward zero: anything above -1 lands on 0.
    if (!(fi > -1.0 && fi < rows && fj > -1.0 && fj < columns)) return false;
    ti = static_cast<int>(fi);
    tj = static_cast<int>(fj);
    return true;
  }
};

}  // namespace

void rotatePattern(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, float degrees) {
  target.clear();
  const Rotation rotation(rows, columns, degrees);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* in = source[i];
    for (int j = 0; j < columns; ++j) {
      if (in[j] == 0) continue;
      int ti, tj;
      if (rotation.map(i, j, ti, tj)) target[ti][tj] = in[j];
    }
  }
}

int copyrightBaseMarks(int32_t key, std::vector<BaseMark>& marks, bool& built) {
  marks.clear();
  built = false;
  auto base = ByteMatrix::create(kBaseSide, kBaseSide);
  if (!base || key <= 0) return -1;
  // A zero draw leaves a partial base; its marks are still used and the code passed on.
  const int code = generateMarkPattern(key, *base, kBaseSide, kBaseSide, kCopyrightDensity);
  constexpr int kCentre = kBaseSide / 2;
  constexpr int kRadius = 63;
  marks.reserve(static_cast<size_t>(kBaseSide) * kBaseSide / 8);
  for (int r = 0; r < kBaseSide; ++r) {
    const uint8_t* row = (*base)[r];
    for (int c = 0; c < kBaseSide; ++c) {
      // Most of the base is empty: skip it eight places at a time.
      if ((c & 7) == 0) {
        uint64_t eight;
        std::memcpy(&eight, row + c, sizeof eight);
        if (eight == 0) {
          c += 7;
          continue;
        }
      }
      const int dr = r - kCentre, dc = c - kCentre;
      if (row[c] != 0 && dr * dr + dc * dc <= kRadius * kRadius)
        marks.push_back(static_cast<BaseMark>(r * kBaseSide + c) | (row[c] == kPositiveMark ? kBaseMarkPositive : 0));
    }
  }
  built = true;
  return code;
}

int copyrightTileWrites(int32_t key, std::vector<TileWrite>& writes, bool& built) {
  writes.clear();
  built = false;
  std::vector<BaseMark> drawn;
  std::span<const BaseMark> marks;
  int code = 0;
  if (!storedBaseMarks(key, marks, code)) {
    code = copyrightBaseMarks(key, drawn, built);
    if (!built) return code;
    marks = drawn;
  }
  // Each block gets the base's disc marks rotated, in row-major order (a
  // later mark landing on an earlier one's place wins), exactly as rotating
  // the whole masked base writes them.
  writes.reserve(marks.size() * 16);
  for (int br = 0; br < 4; ++br)
    for (int bc = 0; bc < 4; ++bc) {
      const int degrees = -115 + 23 * (4 * br + bc);
      const Rotation rotation(kBaseSide, kBaseSide, static_cast<float>(degrees));
      for (const BaseMark m : marks) {
        const int place = m & (kBaseMarkPositive - 1);
        const uint8_t value = (m & kBaseMarkPositive) != 0 ? kPositiveMark : kNegativeMark;
        int ti, tj;
        if (rotation.map(place / kBaseSide, place % kBaseSide, ti, tj))
          writes.push_back({static_cast<uint16_t>(br * kBaseSide + ti), static_cast<uint16_t>(bc * kBaseSide + tj),
                            value});
      }
    }
  built = true;
  return code;
}

int buildCopyrightTile(int32_t key, ByteMatrix& tile) {
  if (tile.rows() < kTileSide || tile.columns() < kTileSide) return -1;
  std::vector<TileWrite> writes;
  bool built = false;
  const int code = copyrightTileWrites(key, writes, built);
  if (!built) return -1;
  tile.clear();
  for (const TileWrite& w : writes) tile[w.row][w.column] = w.value;
  return code;
}

int copyrightTileOffset(int rows, int columns) { return (rows >= 256 && columns >= 256) ? 0 : 128; }

int buildCopyrightPattern(int32_t key, ByteMatrix& pattern, int rows, int columns) {
  if (rows < kBaseSide || columns < kBaseSide) return -1;
  if (pattern.rows() < rows || pattern.columns() < columns) return -1;
  auto tile = ByteMatrix::create(kTileSide, kTileSide);
  if (!tile || key <= 0) return -1;
  const int code = buildCopyrightTile(key, *tile);
  pattern.clear();
  const int o = copyrightTileOffset(rows, columns);
  const int firstColumn = kBorder;
  const int endColumn = columns - kBorder;
  for (int i = kBorder; i < rows - kBorder; ++i) {
    const uint8_t* tileRow = (*tile)[(i + o) % kTileSide];
    uint8_t* out = pattern[i];
    // Copy the tile row in runs that end at the tile's right edge.
    int j = firstColumn;
    while (j < endColumn) {
      const int tj = (j + o) % kTileSide;
      const int run = std::min(endColumn - j, kTileSide - tj);
      std::memcpy(out + j, tileRow + tj, static_cast<size_t>(run));
      j += run;
    }
  }
  return code;
}

int buildCopyrightLayout(int32_t key, int rows, int columns, CopyrightLayout& layout) {
  if (rows < kBaseSide || columns < kBaseSide || key <= 0) return -1;
  layout.tile = ByteMatrix::create(kTileSide, kTileSide);
  if (!layout.tile) return -1;
  const int code = buildCopyrightTile(key, *layout.tile);
  layout.rowMarks.assign(kTileSide, {});
  const ByteMatrix& tile = *layout.tile;
  for (int r = 0; r < kTileSide; ++r) {
    const uint8_t* row = tile[r];
    for (int c = 0; c < kTileSide; ++c) {
      if (row[c] == 0) continue;
      bool crowded = false;
      for (int u = -1; u <= 1; ++u)
        for (int v = -1; v <= 1; ++v)
          if ((u != 0 || v != 0) && tile[(r + u + kTileSide) % kTileSide][(c + v + kTileSide) % kTileSide] != 0)
            crowded = true;
      layout.rowMarks[r].push_back(
          static_cast<uint16_t>(c | (row[c] == kPositiveMark ? 0x8000 : 0) | (crowded ? 0x4000 : 0)));
    }
  }
  layout.offset = copyrightTileOffset(rows, columns);
  layout.rows = rows;
  layout.columns = columns;
  return code;
}

}  // namespace image_engine

/*
 * Finds how blocks of one 8-bit plane moved against another and shifts a map of marks along the
 * result. MotionField::reset must size the field for the frame first, since the two main functions
 * refuse a grid of another size. estimateMotion then tries the whole-pixel positions with
 * sadInteger, refines the winner by half pixels with sadHalf, and stores one rounded vector per
 * grid point. compensateMarkMap reads those vectors and carries each mark to its new place,
 * wrapping at the margins. Planes are packed, so the column count is also the stride.
 */
#include "cinetra/engine/motion.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cinetra/engine/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cinetra {
namespace {

// The geometry of one search block: rows y0-top .. y0+bottom-1 and columns
// x0-left .. x0+right-1 of the current frame.
struct Block {
  // Extents around the grid point (y0, x0), which is the centre of the block rather than its
  // corner. They shrink at the frame edges: with a block of 16, x0 = 0 gives left 0 and right 8,
  // hence a width of 8.
  int32_t top, bottom, left, right;
  int32_t height() const { return top + bottom; }
  int32_t width() const { return left + right; }
};

// Whole sum of absolute differences. The search only keeps strictly smaller
// sums, so stopping a sum early once it reaches the best (as a scalar loop
// would) never changes the winner; on 16-wide blocks whole vector sums are
// cheaper than the test.
uint32_t sadInteger(const uint8_t* a, const uint8_t* b, int32_t stride, int32_t height, int32_t width,
                    uint32_t best) {
#if defined(__SSE2__)
  if (width == 16) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t y = 0; y < height; ++y) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + static_cast<ptrdiff_t>(y) * stride));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + static_cast<ptrdiff_t>(y) * stride));
      acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    // _mm_sad_epu8 leaves one sum for the left eight bytes and one for the right eight, in
    // separate 64-bit halves, so both have to be added.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
  }
  if (width == 8) {
    __m128i acc = _mm_setzero_si128();
    for (int32_t y = 0; y < height; ++y) {
      // Loads exactly eight bytes, so a narrow block at the right edge reads nothing beyond its
      // own columns; the zeroed upper half adds nothing to the sum.
      const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + static_cast<ptrdiff_t>(y) * stride));
      const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + static_cast<ptrdiff_t>(y) * stride));
      acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
  }
#endif
  uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) sum += static_cast<uint32_t>(std::abs(ra[x] - rb[x]));
    // The partial sum returned here is already at least best, so the caller's strict comparison
    // rejects it just as it would the full sum.
    if (sum >= best) return sum;
  }
  return sum;
}

// Sum of absolute differences against the half-pixel reference
// (r[y][x] + r[y][x+hx] + r[y+hy][x] + r[y+hy][x+hx] + 2) >> 2.
uint32_t sadHalf(const uint8_t* a, const uint8_t* r, int32_t stride, int32_t height, int32_t width, int32_t hy,
                 int32_t hx, uint32_t best) {
  // hy and hx are -1, 0 or 1, and the caller must make sure the neighbouring row and column exist.
  // With hy = 0 the formula falls back to a two-pixel average: 10 and 13 give (10 + 13 + 10 + 13 +
  // 2) >> 2 = 12. With both at 0 it returns the pixel itself.
  const ptrdiff_t offY = static_cast<ptrdiff_t>(hy) * stride;
#if defined(__SSE2__)
  if (width == 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i acc = _mm_setzero_si128();
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride;
      const uint8_t* rr = r + static_cast<ptrdiff_t>(y) * stride;
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rr));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rr + hx));
      const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rr + offY));
      const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rr + offY + hx));
      // Bytes are widened to 16 bits because four of them can add up to 1020. After adding 2 and
      // shifting, the largest value is 255, so the pack below never has to clip.
      __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p0, zero), _mm_unpacklo_epi8(p1, zero)),
                                 _mm_add_epi16(_mm_unpacklo_epi8(p2, zero), _mm_unpacklo_epi8(p3, zero)));
      __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(p1, zero)),
                                 _mm_add_epi16(_mm_unpackhi_epi8(p2, zero), _mm_unpackhi_epi8(p3, zero)));
      lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
      hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
      const __m128i pred = _mm_packus_epi16(lo, hi);
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra));
      acc = _mm_add_epi64(acc, _mm_sad_epu8(va, pred));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
  }
#endif
  uint32_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* rr = r + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const int pred = (rr[x] + rr[x + hx] + rr[x + offY] + rr[x + offY + hx] + 2) >> 2;
      sum += static_cast<uint32_t>(std::abs(ra[x] - pred));
    }
    if (sum >= best) return sum;
  }
  return sum;
}

// Half-pixel component to whole pixels: trunc(v * 0.5 + 0.5), toward zero.
int8_t toPixels(int32_t v) { return static_cast<int8_t>(std::trunc(v * 0.5 + 0.5)); }

}  // namespace

// The extra row and column cover a partial block at the end: 33 rows with a block of 16 have grid
// points at 0, 16 and 32, and 33 / 16 + 1 = 3. For an exact multiple the last entry has no grid
// point and keeps its zero. If memory runs out the field is left empty, which estimateMotion and
// compensateMarkMap then refuse.
bool MotionField::reset(int32_t frameRows, int32_t frameCols) {
  try {
    rows = frameRows / kMotionBlock + 1;
    cols = frameCols / kMotionBlock + 1;
    dx.assign(static_cast<size_t>(rows) * cols, 0);
    dy.assign(static_cast<size_t>(rows) * cols, 0);
  } catch (const std::bad_alloc&) {
    rows = cols = 0;
    dx.clear();
    dy.clear();
    return false;
  }
  return true;
}

// Both planes must hold rows * cols bytes, and field must have been reset for this size. The
// vector stored for a grid point leads from its block in cur to the best match in ref.
int32_t estimateMotion(const uint8_t* cur, const uint8_t* ref, int32_t cols, int32_t rows, MotionField& field,
                       int32_t block, int32_t range) {
  if (!cur || !ref) return kStatusNullBuffer;
  if (block != kMotionBlock || rows < 1 || cols < 1 || field.rows != rows / block + 1 ||
      field.cols != cols / block + 1)
    return kStatusFailure;
  const int32_t radius = range / 2;
  const int32_t half = block / 2;
  for (int32_t y0 = 0; y0 < rows; y0 += block) {
    for (int32_t x0 = 0; x0 < cols; x0 += block) {
      const Block b{std::min(half, y0), std::min(half, rows - y0), std::min(half, x0), std::min(half, cols - x0)};
      const int32_t h = b.height();
      const int32_t w = b.width();
      const uint8_t* curBlock = cur + static_cast<ptrdiff_t>(y0 - b.top) * cols + (x0 - b.left);

      // Starts above any possible sum, so the first candidate is taken; a 16 by 16 block reaches
      // 65280 at most.
      uint32_t best = 100000000u;
      int32_t by = y0, bx = x0;
      // The limits keep the whole candidate block inside ref. As top never exceeds y0 and bottom
      // never exceeds rows - y0, the unmoved position stays in the window for any radius of zero
      // or more.
      const int32_t yLo = std::max(y0 - radius, b.top), yHi = std::min(y0 + radius, rows - b.bottom);
      const int32_t xLo = std::max(x0 - radius, b.left), xHi = std::min(x0 + radius, cols - b.right);
      for (int32_t y = yLo; y <= yHi; ++y) {
        for (int32_t x = xLo; x <= xHi; ++x) {
          const uint8_t* refBlock = ref + static_cast<ptrdiff_t>(y - b.top) * cols + (x - b.left);
          const uint32_t cost = sadInteger(curBlock, refBlock, cols, h, w, best);
          // On equal sums the earlier candidate stays, so the scan order, top to bottom and then
          // left to right, decides ties.
          if (cost < best) {
            best = cost;
            by = y;
            bx = x;
          }
        }
      }

      const int32_t dy = by - y0, dx = bx - x0;
      int32_t hy = 0, hx = 0;
      const uint8_t* refBest = ref + static_cast<ptrdiff_t>(by - b.top) * cols + (bx - b.left);
      // A winner on the limit of the search radius is not refined outward, so the half-pixel step
      // cannot lengthen the vector past the radius.
      for (int32_t sy = (dy == -radius ? 0 : -1); sy <= (dy == radius ? 0 : 1); ++sy) {
        const int32_t yp = by + sy;
        // sadHalf reads the block at by and its neighbour at yp, so both must lie inside the
        // frame.
        if (yp < b.top || yp > rows - b.bottom) continue;
        for (int32_t sx = (dx == -radius ? 0 : -1); sx <= (dx == radius ? 0 : 1); ++sx) {
          const int32_t xp = bx + sx;
          if (xp < b.left || xp > cols - b.right) continue;
          // best still holds the whole-pixel sum, so a half-pixel position has to beat it; the
          // unshifted case only equals it and changes nothing.
          const uint32_t cost = sadHalf(curBlock, refBest, cols, h, w, sy, sx, best);
          if (cost < best) {
            best = cost;
            hy = sy;
            hx = sx;
          }
        }
      }
      const int32_t gy = y0 / block, gx = x0 / block;
      // Whole and half steps are joined in half-pixel units before rounding. dx = 2 with hx = 1
      // makes 5 and stores 3; dx = -2 with hx = 0 makes -4, and truncating -1.5 stores -1.
      field.dxAt(gy, gx) = toPixels(2 * dx + hx);
      field.dyAt(gy, gx) = toPixels(2 * dy + hy);
    }
  }
  return kStatusOk;
}

// Source and target must be different maps, as the target is cleared before the source is read. On
// a failure inside the loop, moved holds only the marks placed so far and should not be used.
int32_t compensateMarkMap(const MarkMap& map, MarkMap& moved, const MotionField& field, int32_t cols, int32_t rows,
                          int32_t block) {
  if (block != kMotionBlock || map.rows != rows || map.cols != cols ||
      map.data.size() != static_cast<size_t>(rows) * cols || field.rows != rows / block + 1 ||
      field.cols != cols / block + 1)
    return kStatusFailure;
  if (moved.rows != rows || moved.cols != cols || moved.data.size() != map.data.size()) {
    if (!moved.resize(rows, cols)) return kStatusNoMemory;
  } else {
    // The loop below writes marked positions only, so marks from an earlier call would otherwise
    // remain in a reused buffer.
    std::fill(moved.data.begin(), moved.data.end(), kNoMark);
  }
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = map.data.data() + static_cast<size_t>(r) * cols;
    for (int32_t c = 0; c < cols; ++c) {
      if (row[c] == kNoMark) continue;
      if (r < kWrapMargin || c < kWrapMargin || r > rows - kWrapMargin || c > cols - kWrapMargin)
        return kStatusFailure;
      int32_t rn = r + field.dyAt(r / block, c / block);
      int32_t cn = c + field.dxAt(r / block, c / block);
      // Positions wrap within the area inside the margins, whose period is rows - 2 * kWrapMargin.
      // If the margin were 8 and rows 100, the period would be 84: row 5 goes to 89 and row 95 to
      // 11.
      if (rn < kWrapMargin) rn += rows - 2 * kWrapMargin;
      else if (rn > rows - kWrapMargin) rn -= rows - 2 * kWrapMargin;
      if (cn < kWrapMargin) cn += cols - 2 * kWrapMargin;
      else if (cn > cols - kWrapMargin) cn -= cols - 2 * kWrapMargin;
      // A single wrap lands inside for shifts of at most the margin; anything
      // else (a hand-made field) is refused rather than written out of place.
      if (rn < 0 || rn >= rows || cn < 0 || cn >= cols) return kStatusFailure;
      // When two marks land on the same position, the one later in row order replaces the earlier.
      moved.at(rn, cn) = row[c];
    }
  }
  return kStatusOk;
}

}  // namespace cinetra

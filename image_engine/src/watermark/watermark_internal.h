#pragma once
// Building blocks of the invisible image watermark, shared by the two engine
// entries, the later pattern kinds (multibit message, binary logo) and the
// tests. Everything here works on caller-owned matrices, returns status codes
// and never throws. The generator state is process-wide: one operation at a
// time per process.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image_engine/byte_matrix.h"
#include "image_engine/calibration.h"
#include "image_engine/watermark.h"
#include "numerics/ran1_ed1.h"

namespace image_engine {

#if defined(__x86_64__) && defined(__GNUC__)
// The widest loops also come as AVX2 functions, chosen at run time; they do
// the same integer and IEEE operations as the SSE2 ones, eight lanes wide.
#define IMAGE_ENGINE_AVX2 1
#define IMAGE_ENGINE_AVX2_TARGET __attribute__((target("avx2")))
/// Whether the processor (and the system) runs AVX2 code; asked once.
inline bool haveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();  // safe even where static constructors have not run yet
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
#endif

/// Value of a positive mark in a pattern.
constexpr uint8_t kPositiveMark = 200;
/// Value of a negative mark in a pattern.
constexpr uint8_t kNegativeMark = 100;
/// Marks lie in rows [kBorder, rows - kBorder) and columns [kBorder, columns - kBorder).
constexpr int kBorder = 3;
/// Density of copyright and logo patterns: a free position becomes a mark with probability 1/23.
constexpr int kCopyrightDensity = 23;
/// Density of authentication patterns.
constexpr int kAuthenticationDensity = 15;
/// A watermark is present when log10 of the t-test probability is at most this.
constexpr double kDetectionThreshold = -4.0;
/// log10 probability reported when the statistic has no meaning (empty or too small group,
/// undefined t).
constexpr double kUndefinedLog10Probability = -0.1;
/// Largest image side the engine accepts (the GUI program's limit).
constexpr int kLargestImageSide = 4096;
/// Side of the copyright base pattern and of one tile block.
constexpr int kBaseSide = 128;
/// Side of the copyright tile (4 x 4 rotated bases).
constexpr int kTileSide = 512;

// ---------------------------------------------------------------------------
// Generator and patterns

/// The image engine's process-wide ran1 (first edition).
numerics::Ran1Ed1& imageRan1();

/// The seed word that starts a pattern build for `key`: -key, computed with
/// 32-bit wrap-around.
int32_t patternSeed(int32_t key);

/// Draws a sparse mark pattern (0 / 100 / 200) over rows x columns with the
/// given density; no two marks are 8-neighbours, pixels within kBorder of the
/// edge stay 0. Restarts the generator with seed -key.
/// @returns 0, or -1 on a non-positive key, a pattern smaller than
///          rows x columns, or a zero draw of the generator.
int generateMarkPattern(int32_t key, ByteMatrix& pattern, int rows, int columns, int density = kCopyrightDensity);

/// Builds the 512 x 512 copyright tile of `key`: a 128 x 128 base masked to a
/// disc of radius 63 and repeated 16 times, block k rotated by -115 + 23 k degrees.
/// @returns the base pattern's code (0 or -1).
int buildCopyrightTile(int32_t key, ByteMatrix& tile);

/// One mark written into the copyright tile.
struct TileWrite {
  uint16_t row, column;
  uint8_t value;
};
/// The writes that build the copyright tile of `key` on a cleared tile, in
/// order: a later write to a place replaces an earlier one. `built` is false
/// when nothing could be built (non-positive key, allocation failure).
/// @returns the base pattern's code (0 or -1).
int copyrightTileWrites(int32_t key, std::vector<TileWrite>& writes, bool& built);

/// One mark of a copyright base inside its disc: place r * 128 + c, and
/// kBaseMarkPositive when the mark is positive.
using BaseMark = uint16_t;
constexpr BaseMark kBaseMarkPositive = 0x8000;

/// The marks of the base of `key` inside the disc of radius 63 about its
/// centre, in row-major order, always drawn from the generator.
/// @returns the base pattern's code (0 or -1); false in `built` when nothing
///          could be drawn (non-positive key, allocation failure).
int copyrightBaseMarks(int32_t key, std::vector<BaseMark>& marks, bool& built);

/// The splitmix64 walk the other keys of the calibrated decision come from.
constexpr uint64_t kOtherKeyWalk = 0x9e3779b97f4a7c15ull;
/// How many keys of that walk have their base marks stored: the calibrated
/// decision's other keys and two spares (a detection drops the given key's
/// twin from the walk and takes the next key instead).
constexpr int kStoredOtherKeys = kCalibratedNullKeys + 2;

/// The base marks of the first kStoredOtherKeys keys of that walk, drawn
/// when the engine was built (every detection scores them), and their
/// base's code. False when `key` is not one of them.
bool storedBaseMarks(int32_t key, std::span<const BaseMark>& marks, int& code);

/// Offset (0 or 128) at which the copyright tile is laid over an image.
int copyrightTileOffset(int rows, int columns);

/// Zero-bit copyright pattern: the tile of `key` laid over the image with the
/// offset of copyrightTileOffset, border pixels 0.
/// @returns the base pattern's code, or -1 for an image smaller than 128 in
///          either dimension or a pattern smaller than rows x columns.
int buildCopyrightPattern(int32_t key, ByteMatrix& pattern, int rows, int columns);

/// The copyright pattern of one key and image size in compact form: the tile,
/// the marks of each tile row and the tile offset. Pattern value (i, j) is
/// tile((i + offset) mod 512, (j + offset) mod 512) inside the border, else 0.
struct CopyrightLayout {
  std::unique_ptr<ByteMatrix> tile;
  /// Per tile row: mark columns, ascending; bit 15 set for positive marks,
  /// bit 14 set when the mark has an 8-neighbour in the tile (wrapping round).
  std::vector<std::vector<uint16_t>> rowMarks;
  int offset = 0;
  int rows = 0;
  int columns = 0;

  uint8_t at(int i, int j) const {
    if (i < kBorder || i >= rows - kBorder || j < kBorder || j >= columns - kBorder) return 0;
    return (*tile)[(i + offset) % kTileSide][(j + offset) % kTileSide];
  }

  /// Calls f(i, j, value, crowded) for every mark in row-major order; crowded
  /// is false when no 8-neighbour of the mark can be a mark.
  template <typename F>
  void forEachMark(F&& f) const {
    for (int i = kBorder; i < rows - kBorder; ++i) {
      const std::vector<uint16_t>& list = rowMarks[(i + offset) % kTileSide];
      if (list.empty()) continue;
      for (int start = -offset; start < columns - kBorder; start += kTileSide)
        for (uint16_t entry : list) {
          const int j = start + (entry & 0x1ff);
          if (j < kBorder) continue;
          if (j >= columns - kBorder) break;
          f(i, j, (entry & 0x8000) != 0 ? kPositiveMark : kNegativeMark, (entry & 0x4000) != 0);
        }
    }
  }
};

/// Builds the compact copyright pattern; same codes as buildCopyrightPattern.
int buildCopyrightLayout(int32_t key, int rows, int columns, CopyrightLayout& layout);

/// Forward-maps every non-zero source pixel by a rotation of `degrees` about
/// (rows/2, columns/2) into the cleared target (holes and overwrites accepted).
void rotatePattern(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, float degrees);

/// The binary-logo pattern as bits over its working square (side
/// min(rows, columns) - 2 kBorder): bit y of row x stands for image pixel
/// (kBorder + x, kBorder + y), `present` where the pattern has a mark,
/// `positive` where that mark is a positive one.
struct LogoMarkBits {
  int side = 0;
  size_t words = 0;  ///< 64-bit words per row
  std::vector<uint64_t> present;
  std::vector<uint64_t> positive;

  /// Whether (x, y) of the working square holds a mark (false outside it).
  bool has(int x, int y) const {
    if (x < 0 || y < 0 || x >= side || y >= side) return false;
    return ((present[wordOf(x, y)] >> (y & 63)) & 1) != 0;
  }
  /// Whether the mark at (x, y), which must be present, is a positive one.
  bool isPositive(int x, int y) const { return ((positive[wordOf(x, y)] >> (y & 63)) & 1) != 0; }
  /// Places a mark at (x, y) of the working square; a later mark at the
  /// same place replaces its sign.
  void place(int x, int y, bool isPositiveMark) {
    const size_t word = wordOf(x, y);
    const uint64_t bit = uint64_t{1} << (y & 63);
    present[word] |= bit;
    if (isPositiveMark)
      positive[word] |= bit;
    else
      positive[word] &= ~bit;
  }
  /// Calls f(y, positive) for every mark of row x, by increasing y.
  template <typename F>
  void forEachInRow(int x, F&& f) const {
    const size_t first = static_cast<size_t>(x) * words;
    for (size_t w = 0; w < words; ++w) {
      uint64_t marks = present[first + w];
      const uint64_t signs = positive[first + w];
      while (marks != 0) {
        const int bit = __builtin_ctzll(marks);
        marks &= marks - 1;
        f(static_cast<int>(w * 64) + bit, ((signs >> bit) & 1) != 0);
      }
    }
  }

private:
  size_t wordOf(int x, int y) const { return static_cast<size_t>(x) * words + (static_cast<size_t>(y) >> 6); }
};
/// The marks buildLogoPattern would write, as bits; same codes.
int logoMarkBits(int32_t key, int rows, int columns, int patternType, const ByteMatrix* logo, int logoHeight,
                 int logoWidth, LogoMarkBits& out, int density = kCopyrightDensity);

// ---------------------------------------------------------------------------
// Colour and statistics

/// Mean of the (2 radius + 1)^2 window around (i, j); window cells with a
/// negative index are skipped but still count in the divisor.
float localMean(const ByteMatrix& image, int i, int j, int radius);

/// Luminance floor(0.299 R + 0.587 G + 0.114 B + 0.5) of every pixel; with
/// green or blue missing the red plane is copied (grey image).
void luminance(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, ByteMatrix& out, int rows,
               int columns);

/// Full-range (JFIF) colour conversion of one pixel; 256 is stored as 255.
struct YCbCr {
  uint8_t y, cb, cr;
};
YCbCr rgbToYCbCr(int r, int g, int b);
/// Inverse conversion; values below 1 become 0, above 255 become 255.
void yCbCrToRgb(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b);
/// The same conversions evaluated literally in double precision; the fast
/// versions above must agree with these for every input.
YCbCr rgbToYCbCrReference(int r, int g, int b);
void yCbCrToRgbReference(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b);

/// Writes a marked luminance plane back to colour: every output pixel is the
/// inverse conversion of the new Y with the Cb and Cr of the input pixel.
void luminanceToColour(const ByteMatrix& red, const ByteMatrix& green, const ByteMatrix& blue, const ByteMatrix& y,
                       ByteMatrix& outRed, ByteMatrix& outGreen, ByteMatrix& outBlue, int rows, int columns);

/// 5 x 5 ring mask of a level and the amplitude of its marks.
struct RingMask {
  int8_t cells[5][5];
  int amplitude;
};
/// @returns the level's mask, or nullptr outside 0..3.
const RingMask* ringMask(int level);

/// Marks the luminance plane in place: ring deltas around every mark
/// (copyright and logo usage only), then every mark centre set so that it
/// differs from its new 3 x 3 mean by +/- amplitude.
/// @returns 0, or -1 for a plane smaller than 2 x 2, a level outside 0..3 or
///          allocation failure.
int embedMarks(ByteMatrix& luminancePlane, const ByteMatrix& pattern, int rows, int columns, int level,
               bool authentication);

/// Outcome of markStatistic besides its return value.
struct MarkCounts {
  long negative = 0;     ///< marks of value 100
  long positive = 0;     ///< marks of value 200
  long disagreeing = 0;  ///< marks whose local difference has the wrong sign
  float ratio = 0.0f;    ///< share of agreeing marks (0 without marks)
};

/// Two-sample t-test of the local differences Y - mean3x3 at negative and
/// positive marks. Writes 255 (agreeing) or 127 (disagreeing) into tamperMap
/// at every mark when tamperMap is given; other cells are left alone.
/// A group with fewer than two marks, a zero or undefined mean, or an
/// undefined t gives log10Probability -0.1.
/// @returns the number of disagreeing marks.
long markStatistic(const ByteMatrix& luminancePlane, const ByteMatrix& pattern, ByteMatrix* tamperMap, int rows,
                   int columns, double* log10Probability, MarkCounts* counts = nullptr);

// ---------------------------------------------------------------------------
// Authentication maps

/// Sets to 255 the window ((windowRows-1)/2, (windowColumns-1)/2 half sizes,
/// clipped to the image) around every non-zero source pixel; target cleared first.
void dilateMap(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, int windowRows, int windowColumns);
/// Target pixel is 255 when every source pixel of its window (clipped to the
/// image) is 255, else 0.
void erodeMap(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, int windowRows, int windowColumns);
/// target = a XOR b over rows [firstRow, endRow) and columns [firstColumn, endColumn).
/// @returns 0, -1 for a missing matrix, -21 for a rectangle outside any of the
///          three matrices or with its end before its start.
int xorMaps(const ByteMatrix* a, const ByteMatrix* b, ByteMatrix* target, int firstRow, int firstColumn, int endRow,
            int endColumn);

/// Window sizes of the tampered-region map for a given number of marks.
struct RegionWindow {
  int rows;
  int columns;
};
/// With too few marks to size a window along one direction (fewer marks than
/// the image has columns, or rows), that window spans the whole image.
RegionWindow regionWindow(long markCount, int rows, int columns);

/// Turns the tamper map of an authentication statistic into the tampered
/// regions: keeps only disagreeing marks (127) in tamperMap, then
/// regionMap = dilate(erode(dilate(tamperMap, a, b), a + 2, b + 2), 5, 5).
/// `work` is scratch of the image size.
void buildRegionMap(ByteMatrix& tamperMap, ByteMatrix& regionMap, ByteMatrix& work, int rows, int columns,
                    long markCount);

// ---------------------------------------------------------------------------
// Rotation and scale search

/// One mark of a rotated base, relative to the base centre (64, 64).
struct SpiralMark {
  int dr;
  int dc;
  uint8_t value;
};
/// Largest number of marks a window test uses.
constexpr int kMaxSpiralMarks = 999;
/// Marks of a 128 x 128 base in square-spiral order from its centre (rings 1..63), at most 999.
std::vector<SpiralMark> spiralMarks(const ByteMatrix& rotatedBase);

/// Sign image: 200 where a pixel exceeds the mean of its 3 x 3 window, else
/// 100; pixels without a full window compare with 0.
void signImage(const ByteMatrix& image, ByteMatrix& sign, int rows, int columns);

/// Sequential sign-agreement test of one rotated base at every window centre.
/// @returns 1 with the window centre in (*row, *column), else 0.
int windowDetect(const ByteMatrix& work, const ByteMatrix& rotatedBase, int rows, int columns, int* row, int* column);
/// The same on a ready sign image and mark list.
int windowDetectSigns(const ByteMatrix& sign, const std::vector<SpiralMark>& marks, int rows, int columns, int* row,
                      int* column);

/// Bilinear rescaling by `factor` into a target of floor(rows factor + 0.5) x
/// floor(columns factor + 0.5); neighbours outside the source count 0.
/// @returns 0, or -1 when the scaled image would have fewer than 2 rows or
///          columns or does not fit the target.
int rescale(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, float factor);

/// The scales (1/128 units) the search tries, in order: 128, then the shrinking
/// pass 127, 127 - step, ... >= smallest, then the growing pass 129, 129 + step,
/// ... <= largest. A non-positive step counts as 1.
std::vector<int> searchScales(int smallestScale, int largestScale, int scaleStep);
/// The angles the search tries: first, first + step, ... <= last (at most 360;
/// a non-positive step counts as 1).
std::vector<int> searchAngles(int firstAngle, int lastAngle, int angleStep);

/// What a geometry search tried and found.
struct GeometrySearchTrace {
  struct Try {
    int scale;
    int angle;
  };
  std::vector<Try> tries;  ///< every (scale, angle) window test run, in order
  int foundScale = 0;
  int foundAngle = 0;
  int foundRow = -1;
  int foundColumn = -1;
};

// kLargestSearchSide, searchFitsWorkLimit and largestSearchScale are in
// image_engine/watermark.h: programs check a search against them first.

/// Looks for one 128 x 128 key base anywhere in the luminance plane, rotated by
/// each search angle and at each search scale.
/// @returns 1 found, 0 not found, -1 allocation failure or a zero generator draw
///          (also when the largest scale needs a work image above kLargestSearchSide).
int searchGeometry(const ByteMatrix& luminancePlane, int rows, int columns, int32_t key, int firstAngle, int lastAngle,
                   int angleStep, int smallestScale, int largestScale, int scaleStep,
                   GeometrySearchTrace* trace = nullptr);

}  // namespace image_engine

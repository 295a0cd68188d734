// The binary-logo watermark. The logo is copied once per cell of a square
// working area (each copy at a key-drawn offset), the square is scrambled by
// three key-drawn cat maps, and the result is the mark pattern. Extraction
// unscrambles the image's local sign map with the inverse maps and averages
// the copies. Embedding and extraction make the same generator draws in the
// same order; that is what lets them agree.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "watermark/box_sum.h"
#include "watermark/watermark_internal.h"
#include "image_engine/watermark_modes.h"

namespace image_engine {
namespace {

constexpr int kPrimeLimit = 5000;

// Seed word of the process-wide generator for the logo draws.
int32_t g_logoSeed = 0;

struct PrimeTable {
  std::vector<int> primes;
  PrimeTable() {
    std::vector<bool> composite(kPrimeLimit, false);
    for (int p = 2; p < kPrimeLimit; ++p) {
      if (composite[p]) continue;
      primes.push_back(p);
      for (int q = p * p; q < kPrimeLimit; q += p) composite[q] = true;
    }
  }
};

const std::vector<int>& primeTable() {
  static const PrimeTable table;
  return table.primes;
}

// 2 x 2 matrix over Z/N, the cat map's step: (x, y) -> (x + a y, b x + (1 + a b) y).
struct Map2 {
  int64_t m00, m01, m10, m11;
};

Map2 multiply(const Map2& p, const Map2& q, int64_t n) {
  return {(p.m00 * q.m00 + p.m01 * q.m10) % n, (p.m00 * q.m01 + p.m01 * q.m11) % n,
          (p.m10 * q.m00 + p.m11 * q.m10) % n, (p.m10 * q.m01 + p.m11 * q.m11) % n};
}

Map2 stepMatrix(int n, int a, int b) {
  const int64_t N = n;
  const int64_t A = ((a % N) + N) % N;
  const int64_t B = ((b % N) + N) % N;
  return {1 % N, A, B, (1 + A * B) % N};
}

Map2 power(Map2 base, long exponent, int64_t n) {
  Map2 result{1 % n, 0, 0, 1 % n};
  if (exponent < 0) exponent = 0;
  while (exponent > 0) {
    if (exponent & 1) result = multiply(result, base, n);
    base = multiply(base, base, n);
    exponent >>= 1;
  }
  return result;
}

// Geometry of the working square and its cells for one image and logo.
struct LogoLayout {
  int n = 0;
  int cellHeight = 0;
  int cellWidth = 0;
  int cellRows = 0;
  int cellColumns = 0;
  long replication = 0;
};

int layoutFor(int rows, int columns, int logoHeight, int logoWidth, int density, LogoLayout& out) {
  if (logoHeight <= 0 || logoWidth <= 0 || density <= 0) return -1;
  out.n = std::min(rows, columns) - 2 * kBorder;
  if (out.n <= 0) return kLogoTooLarge;
  const double root = std::sqrt(static_cast<double>(density));
  out.cellHeight = static_cast<int>(root * logoHeight);
  out.cellWidth = static_cast<int>(root * logoWidth);
  const double n = out.n;
  out.replication = static_cast<long>(std::floor((n * n / density) / (static_cast<double>(logoHeight) * logoWidth)));
  out.cellRows = out.cellHeight > 0 ? out.n / out.cellHeight : 0;
  out.cellColumns = out.cellWidth > 0 ? out.n / out.cellWidth : 0;
  if (out.replication == 0 || out.cellRows == 0 || out.cellColumns == 0) return kLogoTooLarge;
  return 0;
}

// The scrambler's parameters, drawn from the key.
struct Scrambler {
  int sides[3];  // n, P1, P2
  int a[3];
  int b[3];
  int periods[3];
  long iterations[3];
};

// One generator draw scaled to 10012, failing on a zero draw as the mark
// pattern generator does.
bool draw(float& value) {
  value = imageRan1().next(g_logoSeed);
  return static_cast<double>(value) * 10012.0 >= 1e-25;
}

int drawMultiplier(int side, int& out) {
  float d;
  if (!draw(d)) return -1;
  out = kSmallestMultiplier + static_cast<int>(std::floor(static_cast<double>(d) * std::max(side - 1, 0)));
  if (out < kSmallestMultiplier) out = kSmallestMultiplier;
  return 0;
}

// catMapPeriod of the maps last asked for on this thread: a detection draws
// the same three maps for its pattern and again for the logo's extraction.
int rememberedPeriod(int n, int a, int b) {
  struct Entry {
    int n = 0, a = 0, b = 0, period = 0;
  };
  thread_local Entry entries[6];
  thread_local int next = 0;
  for (const Entry& e : entries)
    if (e.n == n && e.a == a && e.b == b && e.n != 0) return e.period;
  const int period = catMapPeriod(n, a, b);
  entries[next] = {n, a, b, period};
  next = (next + 1) % 6;
  return period;
}

// Restarts the generator and makes the draws that fix the three maps.
int drawScrambler(int32_t key, int n, Scrambler& s) {
  g_logoSeed = patternSeed(key);
  float t, u;
  if (!draw(t) || !draw(u)) return -1;
  const int x1 = n / 2 + static_cast<int>(t * static_cast<float>(n / 2));
  const int x2 = n / 2 + static_cast<int>(u * static_cast<float>(n / 2));
  s.sides[0] = n;
  s.sides[1] = std::min(largestPrimeNotAbove(x1), n);
  s.sides[2] = std::min(largestPrimeNotAbove(x2), n);
  for (int m = 0; m < 3; ++m) {
    if (drawMultiplier(s.sides[m], s.a[m]) != 0) return -1;
    if (drawMultiplier(s.sides[m], s.b[m]) != 0) return -1;
  }
  for (int m = 0; m < 3; ++m) s.periods[m] = rememberedPeriod(s.sides[m], s.a[m], s.b[m]);
  for (int m = 0; m < 3; ++m) {
    float d;
    if (!draw(d)) return -1;
    const int period = s.periods[m];
    long k = static_cast<long>(period * kIterationLow + std::floor(static_cast<double>(d) * period * kIterationSpan));
    if (period >= 2) k = std::clamp<long>(k, 1, period - 1);
    else k = 0;
    s.iterations[m] = k;
  }
  return 0;
}

// x mod n for 0 <= x < 2^26 without a division: the double quotient is off
// by at most one.
struct Modulus {
  int n;
  double reciprocal;
  explicit Modulus(int side) : n(side), reciprocal(1.0 / side) {}
  int operator()(int x) const {
    int r = x - static_cast<int>(x * reciprocal) * n;
    if (r < 0) r += n;
    else if (r >= n) r -= n;
    return r;
  }
};

// One cat-map power as a move of positions inside its N x N top-left square.
struct SquareMove {
  Modulus mod{1};
  int m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  SquareMove() = default;
  SquareMove(int side, const Map2& m)
      : mod(side), m00(static_cast<int>(m.m00)), m01(static_cast<int>(m.m01)), m10(static_cast<int>(m.m10)),
        m11(static_cast<int>(m.m11)) {}
  void apply(int& x, int& y) const {
    const int n = mod.n;
    if (x >= n || y >= n) return;
    // Entries and coordinates are below 4096: the sums stay below 2^25.
    const int tx = mod(m00 * x + m01 * y);
    y = mod(m10 * x + m11 * y);
    x = tx;
  }
};

// Three moves applied in order: where one pixel of the square ends up after
// the three scrambling steps.
struct PositionMap {
  SquareMove steps[3];
  void apply(int& x, int& y) const {
    for (const SquareMove& m : steps) m.apply(x, y);
  }
};

// The embedding's steps: the maps on P1, on P2, then on the whole square.
PositionMap forwardPositions(const Scrambler& s) {
  PositionMap p;
  const int order[3] = {1, 2, 0};
  for (int k = 0; k < 3; ++k) {
    const int m = order[k];
    const int side = s.sides[m];
    p.steps[k] = SquareMove(side, power(stepMatrix(side, s.a[m], s.b[m]), s.iterations[m], side));
  }
  return p;
}

// Where the extraction's unscrambling (the maps on the whole square, on P2,
// then on P1, each run for period - iterations steps) takes its pixel from:
// the inverse of those three moves, applied in reverse order. A map of
// determinant 1 has its adjugate as inverse.
PositionMap extractionSources(const Scrambler& s) {
  PositionMap p;
  const int order[3] = {1, 2, 0};
  for (int k = 0; k < 3; ++k) {
    const int m = order[k];
    const int64_t side = s.sides[m];
    const Map2 f = power(stepMatrix(s.sides[m], s.a[m], s.b[m]), s.periods[m] - s.iterations[m], side);
    const Map2 inverse{f.m11, (side - f.m01) % side, (side - f.m10) % side, f.m00};
    p.steps[k] = SquareMove(s.sides[m], inverse);
  }
  return p;
}

// Draws the generated logo (patternType 1); 100 / 200 values.
int drawLogo(int side, ByteMatrix* out) {
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      float d;
      if (!draw(d)) return -1;
      const double x = static_cast<double>(d) * 10012.0;
      if (out != nullptr) (*out)[i][j] = x >= 5006.0 ? kNegativeMark : kPositiveMark;
    }
  return 0;
}

int drawOffset(int range, int& out) {
  float d;
  if (!draw(d)) return -1;
  out = range > 0 ? static_cast<int>(std::floor(static_cast<double>(d) * range)) : 0;
  return 0;
}

// In-place application through a scratch square.
void scramble(ByteMatrix& square, ByteMatrix& scratch, int side, int a, int b, long iterations) {
  std::memcpy(scratch.data(), square.data(), square.size());
  applyCatMap(side, a, b, iterations, square, scratch);
  std::memcpy(square.data(), scratch.data(), square.size());
}

int checkedLogoValues(const ByteMatrix& logo, int logoHeight, int logoWidth, ByteMatrix& out) {
  uint8_t largest = 0, smallest = 255;
  for (int i = 0; i < logoHeight; ++i)
    for (int j = 0; j < logoWidth; ++j) {
      largest = std::max(largest, logo[i][j]);
      smallest = std::min(smallest, logo[i][j]);
    }
  for (int i = 0; i < logoHeight; ++i)
    for (int j = 0; j < logoWidth; ++j) {
      const uint8_t v = logo[i][j];
      if (v != largest && (v | smallest) != 0) return kLogoNotBinary;
      out[i][j] = v == smallest ? kNegativeMark : kPositiveMark;
    }
  return 0;
}

// Places every mark of the logo pattern: put(x, y, value) for square
// position (x, y) (image position (kBorder + x, kBorder + y)). Each place gets
// at most one mark: the copies lie in separate cells and the maps are
// bijections of their squares.
template <typename Put>
int placeLogoMarks(int32_t key, int rows, int columns, int patternType, const ByteMatrix* logo, int logoHeight,
                   int logoWidth, int density, Put&& put) {
  if (key <= 0 || rows <= 0 || columns <= 0) return -1;
  if (patternType != 1 && patternType != 2) return -1;
  if (patternType == 1) {
    logoHeight = logoWidth = generatedLogoSide(rows, columns, density);
  } else if (logo == nullptr || logoHeight <= 0 || logoWidth <= 0 || logo->rows() < logoHeight ||
             logo->columns() < logoWidth) {
    return -1;
  }
  LogoLayout layout;
  if (const int code = layoutFor(rows, columns, logoHeight, logoWidth, density, layout); code != 0) return code;

  Scrambler s;
  if (drawScrambler(key, layout.n, s) != 0) return -1;
  auto marks = ByteMatrix::create(logoHeight, logoWidth);
  if (!marks) return -1;
  if (patternType == 1) {
    if (drawLogo(logoHeight, marks.get()) != 0) return -1;
  } else if (const int code = checkedLogoValues(*logo, logoHeight, logoWidth, *marks); code != 0) {
    return code;
  }

  // The copies go straight to their scrambled places: the three maps are
  // bijections of their squares, so moving each copy pixel through them
  // gives the square that scrambling the whole square would give.
  const PositionMap forward = forwardPositions(s);
  for (int r = 0; r < layout.cellRows; ++r)
    for (int c = 0; c < layout.cellColumns; ++c) {
      int dr, dc;
      if (drawOffset(layout.cellHeight - logoHeight - 3, dr) != 0 || drawOffset(layout.cellWidth - logoWidth - 3, dc) != 0)
        return -1;
      const int top = r * layout.cellHeight + dr;
      const int left = c * layout.cellWidth + dc;
      for (int i = 0; i < logoHeight; ++i) {
        const uint8_t* row = (*marks)[i];
        for (int j = 0; j < logoWidth; ++j) {
          int x = top + i, y = left + j;
          forward.apply(x, y);
          put(x, y, row[j]);
        }
      }
    }
  return 0;
}

int buildLogoPatternImpl(int32_t key, ByteMatrix& pattern, int rows, int columns, int patternType,
                         const ByteMatrix* logo, int logoHeight, int logoWidth, int density) {
  if (key <= 0 || rows <= 0 || columns <= 0 || pattern.rows() < rows || pattern.columns() < columns) return -1;
  if (patternType != 1 && patternType != 2) return -1;
  for (int i = 0; i < rows; ++i) std::memset(pattern[i], 0, static_cast<size_t>(columns));
  return placeLogoMarks(key, rows, columns, patternType, logo, logoHeight, logoWidth, density,
                        [&pattern](int x, int y, uint8_t value) { pattern[kBorder + x][kBorder + y] = value; });
}

// floor(s / 9) for the window sums 0..2295 as (s * 7282) >> 16.
constexpr bool ninthsByMultiplyAreExact() {
  for (int sum = 0; sum <= 9 * 255; ++sum)
    if ((sum * 7282) >> 16 != sum / 9) return false;
  return true;
}
static_assert(ninthsByMultiplyAreExact());

// The signs of the working square as bits, row by row: bit y of row x is
// set where image pixel (kBorder + x, kBorder + y) exceeds the integer mean of
// its 3 x 3 window (every such pixel has a full window).
struct SignBits {
  int n = 0;
  size_t words = 0;  // per row
  std::vector<uint64_t> bits;
  bool at(int x, int y) const {
    return ((bits[static_cast<size_t>(x) * words + (static_cast<size_t>(y) >> 6)] >> (y & 63)) & 1) != 0;
  }
};

void signBits(const ByteMatrix& plane, int n, SignBits& out) {
  out.n = n;
  out.words = (static_cast<size_t>(n) + 63) / 64;
  out.bits.assign(out.words * static_cast<size_t>(n), 0);
  for (int x = 0; x < n; ++x) {
    const int i = kBorder + x;
    const uint8_t* above = plane[i - 1] + kBorder;
    const uint8_t* here = plane[i] + kBorder;
    const uint8_t* below = plane[i + 1] + kBorder;
    uint64_t* row = out.bits.data() + static_cast<size_t>(x) * out.words;
    int y = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ninth = _mm_set1_epi16(7282);
    for (; y + 8 <= n; y += 8) {
      const __m128i mean = _mm_mulhi_epu16(detail::boxSum3x3x8(above, here, below, y), ninth);
      const __m128i above8 = _mm_cmplt_epi16(mean, detail::widen8(here + y));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(above8, zero))) & 0xffu;
      row[y >> 6] |= static_cast<uint64_t>(mask) << (y & 63);
    }
#endif
    for (; y < n; ++y) {
      if (detail::boxSum3x3(above, here, below, y) / 9 < here[y]) row[y >> 6] |= uint64_t{1} << (y & 63);
    }
  }
}

// 255 where a pixel exceeds the integer mean of its 3 x 3 window, else 0;
// pixels without a full window compare with 0.
inline uint8_t signAt(const ByteMatrix& plane, int rows, int columns, int y, int x) {
  int mean = 0;
  if (y >= 1 && y <= rows - 2 && x >= 1 && x <= columns - 2) {
    int sum = 0;
    for (int a = y - 1; a <= y + 1; ++a) sum += plane[a][x - 1] + plane[a][x] + plane[a][x + 1];
    mean = sum / 9;
  }
  return mean < plane[y][x] ? 255 : 0;
}

void finishLogo(const std::vector<float>& sums, int logoHeight, int logoWidth, long replication, ByteMatrix& logoOut) {
  for (int i = 0; i < logoHeight; ++i)
    for (int j = 0; j < logoWidth; ++j) {
      // More cells than the replication count can push the mean past 255.
      const long v = static_cast<long>(sums[static_cast<size_t>(i) * logoWidth + j] / static_cast<float>(replication));
      logoOut[i][j] = static_cast<uint8_t>(std::min(v, 255L));
    }
}

// The logo estimate without the unscrambled sign map: each pixel of each
// copy reads the sign of the image pixel the unscrambling would bring there.
int extractFromSources(int32_t key, const ByteMatrix& plane, int logoHeight, int logoWidth,
                       ByteMatrix& logoOut, int patternType, const LogoLayout& layout) {
  Scrambler s;
  if (drawScrambler(key, layout.n, s) != 0) return -1;
  if (patternType == 1 && drawLogo(logoHeight, nullptr) != 0) return -1;
  const PositionMap sources = extractionSources(s);
  // The signs are worked out once in one pass; the scattered reads below then
  // touch bits instead of 3 x 3 windows.
  SignBits signs;
  signBits(plane, layout.n, signs);
  std::vector<float> sums(static_cast<size_t>(logoHeight) * logoWidth, 0.0f);
  for (int r = 0; r < layout.cellRows; ++r)
    for (int c = 0; c < layout.cellColumns; ++c) {
      int dr, dc;
      if (drawOffset(layout.cellHeight - logoHeight - 3, dr) != 0 || drawOffset(layout.cellWidth - logoWidth - 3, dc) != 0)
        return -1;
      const int top = r * layout.cellHeight + dr;
      const int left = c * layout.cellWidth + dc;
      for (int i = 0; i < logoHeight; ++i)
        for (int j = 0; j < logoWidth; ++j) {
          int x = top + i, y = left + j;
          sources.apply(x, y);
          sums[static_cast<size_t>(i) * logoWidth + j] += signs.at(x, y) ? 255.0f : 0.0f;
        }
    }
  finishLogo(sums, logoHeight, logoWidth, layout.replication, logoOut);
  return 0;
}

int extractLogoImpl(int32_t key, ByteMatrix* signOut, const ByteMatrix& plane, int rows, int columns, int logoHeight,
                    int logoWidth, ByteMatrix& logoOut, int patternType, int density) {
  if (key <= 0 || rows <= 0 || columns <= 0 || plane.rows() < rows || plane.columns() < columns) return -1;
  if (signOut != nullptr && (signOut->rows() < rows || signOut->columns() < columns)) return -1;
  if (signOut != nullptr) signOut->clear();
  if (logoHeight <= 0 || logoWidth <= 0 || logoOut.rows() < logoHeight || logoOut.columns() < logoWidth) return -1;
  LogoLayout layout;
  if (const int code = layoutFor(rows, columns, logoHeight, logoWidth, density, layout); code != 0) return code;

  if (signOut == nullptr) return extractFromSources(key, plane, logoHeight, logoWidth, logoOut, patternType, layout);

  auto sign = ByteMatrix::create(layout.n, layout.n);
  auto scratch = ByteMatrix::create(layout.n, layout.n);
  if (!sign || !scratch) return -1;
  for (int i = 0; i < layout.n; ++i) {
    const int y = kBorder + i;
    for (int j = 0; j < layout.n; ++j) {
      (*sign)[i][j] = signAt(plane, rows, columns, y, kBorder + j);
    }
  }

  Scrambler s;
  if (drawScrambler(key, layout.n, s) != 0) return -1;
  if (patternType == 1 && drawLogo(logoHeight, nullptr) != 0) return -1;
  scramble(*sign, *scratch, s.sides[0], s.a[0], s.b[0], s.periods[0] - s.iterations[0]);
  scramble(*sign, *scratch, s.sides[2], s.a[2], s.b[2], s.periods[2] - s.iterations[2]);
  scramble(*sign, *scratch, s.sides[1], s.a[1], s.b[1], s.periods[1] - s.iterations[1]);

  std::vector<float> sums(static_cast<size_t>(logoHeight) * logoWidth, 0.0f);
  for (int r = 0; r < layout.cellRows; ++r)
    for (int c = 0; c < layout.cellColumns; ++c) {
      int dr, dc;
      if (drawOffset(layout.cellHeight - logoHeight - 3, dr) != 0 || drawOffset(layout.cellWidth - logoWidth - 3, dc) != 0)
        return -1;
      const int top = r * layout.cellHeight + dr;
      const int left = c * layout.cellWidth + dc;
      for (int i = 0; i < logoHeight; ++i)
        for (int j = 0; j < logoWidth; ++j) sums[static_cast<size_t>(i) * logoWidth + j] += (*sign)[top + i][left + j];
    }
  finishLogo(sums, logoHeight, logoWidth, layout.replication, logoOut);
  if (signOut != nullptr)
    for (int i = 0; i < layout.n; ++i)
      std::memcpy((*signOut)[kBorder + i] + kBorder, (*sign)[i], static_cast<size_t>(layout.n));
  return 0;
}

}  // namespace

int largestPrimeNotAbove(int value) {
  const std::vector<int>& primes = primeTable();
  auto it = std::upper_bound(primes.begin(), primes.end(), value);
  if (it == primes.begin()) return 2;
  return *(it - 1);
}

int catMapPeriod(int n, int a, int b) {
  if (n <= 1) return 1;
  const int64_t N = n;
  const Map2 step = stepMatrix(n, a, b);
  // The map's order: every point's return time divides it.
  long order = 1;
  Map2 m = step;
  while (!(m.m00 == 1 && m.m01 == 0 && m.m10 == 0 && m.m11 == 1)) {
    m = multiply(m, step, N);
    ++order;
    if (order > 6L * n + 6) break;  // cannot happen for a map of determinant 1
  }
  std::vector<long> divisors;
  for (long d = 1; d * d <= order; ++d)
    if (order % d == 0) {
      divisors.push_back(d);
      if (d != order / d) divisors.push_back(order / d);
    }
  std::sort(divisors.begin(), divisors.end());
  std::vector<Map2> powers;
  powers.reserve(divisors.size());
  for (long d : divisors) powers.push_back(power(step, d, N));
  long largest = 1;
  const int xs = std::min(n, 8);
  for (int x = 0; x < xs && largest < order; ++x)
    for (int y = 0; y < n && largest < order; ++y) {
      for (size_t k = 0; k < divisors.size(); ++k) {
        if (divisors[k] <= largest) continue;  // cannot raise the maximum
        // Smallest divisor returning the point; divisors at or below the
        // current maximum are skipped, so test whether any smaller one works.
        const Map2& p = powers[k];
        if ((p.m00 * x + p.m01 * y) % N == x && (p.m10 * x + p.m11 * y) % N == y) {
          bool smaller = false;
          for (size_t q = 0; q < k && !smaller; ++q) {
            if (divisors[k] % divisors[q] != 0) continue;
            const Map2& r = powers[q];
            smaller = (r.m00 * x + r.m01 * y) % N == x && (r.m10 * x + r.m11 * y) % N == y;
          }
          if (!smaller) largest = divisors[k];
          break;
        }
      }
    }
  return static_cast<int>(largest);
}

void applyCatMap(int n, int a, int b, long iterations, const ByteMatrix& source, ByteMatrix& target) {
  if (n <= 0 || source.rows() < n || source.columns() < n || target.rows() < n || target.columns() < n) return;
  for (int i = 0; i < n; ++i) std::memset(target[i], 0, static_cast<size_t>(n));
  const int64_t N = n;
  // Many steps of the map are one step of its matrix power.
  const Map2 m = power(stepMatrix(n, a, b), iterations, N);
  // Along a row the image moves by (m01, m11) per column: additions instead of divisions.
  for (int x = 0; x < n; ++x) {
    const uint8_t* row = source[x];
    int64_t tx = (m.m00 * x) % N;
    int64_t ty = (m.m10 * x) % N;
    for (int y = 0; y < n; ++y) {
      if (row[y] != 0) target[static_cast<int>(tx)][static_cast<int>(ty)] = row[y];
      tx += m.m01;
      if (tx >= N) tx -= N;
      ty += m.m11;
      if (ty >= N) ty -= N;
    }
  }
}

int generatedLogoSide(int rows, int columns, int density) {
  const double n = std::min(rows, columns) - 2 * kBorder;
  if (n <= 0 || density <= 0) return 0;
  return static_cast<int>(std::floor(std::sqrt(0.2 * n * n / density)));
}

int buildLogoPattern(int32_t key, ByteMatrix& pattern, int rows, int columns, int patternType, const ByteMatrix* logo,
                     int logoHeight, int logoWidth, int density) {
  try {
    return buildLogoPatternImpl(key, pattern, rows, columns, patternType, logo, logoHeight, logoWidth, density);
  } catch (...) {
    return -1;
  }
}

int logoMarkBits(int32_t key, int rows, int columns, int patternType, const ByteMatrix* logo, int logoHeight,
                 int logoWidth, LogoMarkBits& out, int density) {
  try {
    const int n = std::min(rows, columns) - 2 * kBorder;
    out.side = std::max(n, 0);
    out.words = (static_cast<size_t>(out.side) + 63) / 64;
    out.present.assign(out.words * static_cast<size_t>(out.side), 0);
    out.positive.assign(out.present.size(), 0);
    return placeLogoMarks(key, rows, columns, patternType, logo, logoHeight, logoWidth, density,
                          [&out](int x, int y, uint8_t value) { out.place(x, y, value == kPositiveMark); });
  } catch (...) {
    return -1;
  }
}

int extractLogo(int32_t key, ByteMatrix* signOut, const ByteMatrix& luminancePlane, int rows, int columns,
                int logoHeight, int logoWidth, ByteMatrix& logoOut, int patternType, int density) {
  try {
    return extractLogoImpl(key, signOut, luminancePlane, rows, columns, logoHeight, logoWidth, logoOut, patternType,
                           density);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

// Key-sequence generator, casting lowpass and frame marking shared by the
// caster and the finder.
#include "sonidra/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace sonidra {

double buildKeySequence(int32_t key, int n, std::vector<double>& s, GeneratorConstants constants) {
  const double m = constants.multiplier;
  const double x0 = std::fmod(static_cast<double>(key) * constants.seedMultiplier, kPi);
  // The divisor is balanced from 2.0 for every seeding so that the sequence
  // depends on the key alone, not on what the process seeded before.
  double t = 2.0;
  double b = 0.0;
  for (int round = 0; round < 50; ++round) {
    t -= 3.0 * b;
    const double limit = kPi / t;
    double x = x0;
    int ones = 0;
    for (int i = 0; i < 10000; ++i) {
      x = std::fmod(m * x, kPi);
      if (x >= limit) ++ones;
    }
    b = static_cast<double>(ones - (10000 - ones)) / 10000.0;
    if (std::fabs(b) <= 0.001) break;
  }
  s.resize(static_cast<size_t>(std::max(n, 0)));
  const double limit = kPi / t;
  double x = x0;
  for (auto& v : s) {
    x = std::fmod(m * x, kPi);
    v = x >= limit ? 1.0 : -1.0;
  }
  return t;
}

const double kLowpass[26] = {-0.0015, -0.0013, -0.0007, 0.0012, 0.0054, 0.0128, 0.0239, 0.0384, 0.0551,
                             0.0724,  0.0881,  0.1,     0.1064, 0.1064, 0.1,    0.0881, 0.0724, 0.0551,
                             0.0384,  0.0239,  0.0128,  0.0054, 0.0012, -0.0007, -0.0013, -0.0015};

namespace {

// Four lanes of lowpass outputs. Every lane adds its 26 products in
// the order k = -13 .. 12 starting from zero, with separate multiplies and
// adds (no fused multiply-add: -ffp-contract=off), so each y[r] is the same
// double as the plain sum, to the last bit, whatever the vector width the
// machine runs it with.
#pragma GCC diagnostic push
// The vector helpers are always inlined, so no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes __attribute__((vector_size(32)));

// Filled through a reference, not returned: clang refuses a 32-byte vector
// crossing even an inlined call when the caller's target has no AVX.
__attribute__((always_inline)) inline void loadLanes(Lanes& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }

// y[r] for r in [first, last): the tail that does not fill a vector is
// summed one output at a time in the same order.
typedef int IntLanes __attribute__((vector_size(16)));

// y[r] for r in [first, last), handed over sixteen at a time to
// storeBlock(r, out) and, for the tail that does not fill a block, one at a
// time to store(r, value), summed in the same order.
template <typename StoreBlock, typename Store>
__attribute__((always_inline)) inline void lowpassRange(const double* u, int first, int last, StoreBlock storeBlock,
                                                        Store store) {
  // Sixteen outputs per step in four independent chains of additions: the
  // order inside each sum is fixed, so only separate outputs can overlap.
  int r = first;
  for (; r + 16 <= last; r += 16) {
    Lanes a = {0.0, 0.0, 0.0, 0.0}, b = a, c = a, d = a;
    const double* src = u + r - 13;
#pragma GCC unroll 26
    for (int k = 0; k < 26; ++k) {
      const double h = kLowpass[k];
      Lanes la, lb, lc, ld;
      loadLanes(la, src + k);
      loadLanes(lb, src + k + 4);
      loadLanes(lc, src + k + 8);
      loadLanes(ld, src + k + 12);
      a += h * la;
      b += h * lb;
      c += h * lc;
      d += h * ld;
    }
    const Lanes out[4] = {a, b, c, d};
    storeBlock(r, out);
  }
  for (; r < last; ++r) {
    double sum = 0.0;
    for (int k = 0; k < 26; ++k) sum += kLowpass[k] * u[r - 13 + k];
    store(r, sum);
  }
}

__attribute__((always_inline)) inline int16_t markedSample(int16_t x, double y) {
  const int t = static_cast<int16_t>(static_cast<int>(y));
  return static_cast<int16_t>(std::clamp(static_cast<int>(x) + t, -32767, 32767));
}

// Four samples at a stride, as ints.
__attribute__((always_inline)) inline IntLanes gatherSamples(const int16_t* x, int stride) {
  return IntLanes{x[0], x[stride], x[2 * stride], x[3 * stride]};
}

}  // namespace

__attribute__((target_clones("avx2", "default")))
void lowpassFrame(const double* u, double* y, int n) {
  if (n < 25) {
    std::fill(y, y + std::max(n, 0), 0.0);
    return;
  }
  const int first = 13, last = n - 12;  // y[first .. last-1] are filtered
  std::fill(y, y + first, 0.0);
  std::fill(y + last, y + n, 0.0);
  lowpassRange(
      u, first, last, [y](int r, const Lanes* out) { __builtin_memcpy(y + r, out, 4 * sizeof *out); },
      [y](int r, double v) { y[r] = v; });
}

__attribute__((target_clones("avx2", "default")))
void markFrame(int16_t* x, int stride, int n, const double* q, double alpha, double* u) {
  // u = (|x| * q) * alpha, four at a time: the int-to-double conversion is
  // exact and the two products are rounded in the same order.
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    IntLanes magnitude = gatherSamples(x + static_cast<std::ptrdiff_t>(i) * stride, stride);
    magnitude = magnitude < 0 ? -magnitude : magnitude;
    Lanes qi;
    loadLanes(qi, q + i);
    const Lanes v = __builtin_convertvector(magnitude, Lanes) * qi * alpha;
    __builtin_memcpy(u + i, &v, sizeof v);
  }
  for (; i < n; ++i) u[i] = static_cast<double>(std::abs(static_cast<int>(x[i * stride]))) * q[i] * alpha;
  // The filtered value goes straight into its sample; the edges get none
  // (y = 0) but are still held to the symmetric range.
  const int first = std::min(13, n), last = n < 25 ? first : n - 12;
  for (int k = 0; k < first; ++k) x[k * stride] = markedSample(x[k * stride], 0.0);
  lowpassRange(
      u, first, last,
      [x, stride](int r, const Lanes* out) {
        for (int b = 0; b < 4; ++b) {
          int16_t* p = x + static_cast<std::ptrdiff_t>(r + 4 * b) * stride;
          // trunc toward zero, cut to 16 bits (sign from bit 15), added as
          // an int and clamped: markedSample() four lanes at a time.
          IntLanes t = __builtin_convertvector(out[b], IntLanes);
          t = (t << 16) >> 16;
          IntLanes sum = gatherSamples(p, stride) + t;
          sum = sum < -32767 ? -32767 : sum;
          sum = sum > 32767 ? 32767 : sum;
          for (int l = 0; l < 4; ++l) p[l * stride] = static_cast<int16_t>(sum[l]);
        }
      },
      [x, stride](int r, double v) { x[r * stride] = markedSample(x[r * stride], v); });
  for (int k = last; k < n; ++k) x[k * stride] = markedSample(x[k * stride], 0.0);
}

#pragma GCC diagnostic pop

}  // namespace sonidra

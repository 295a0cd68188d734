#include "numerics/ran1.h"

#include <algorithm>
#include <cstddef>

namespace numerics {
namespace {

constexpr int32_t kIa = 16807;
constexpr int32_t kIm = 2147483647;
constexpr double kAm = 1.0 / kIm;
constexpr int32_t kIq = 127773;
constexpr int32_t kIr = 2836;
constexpr int32_t kNtab = 32;
constexpr int32_t kNdiv = 1 + (kIm - 1) / kNtab;
constexpr double kRnmx = 1.0 - 1.2e-7;

// Schrage's method: 16807 * seed mod (2^31 - 1) without leaving 32 bits.
int32_t step(int32_t seed) {
  const int32_t k = seed / kIq;
  int32_t next = kIa * (seed - k * kIq) - kIr * k;
  if (next < 0) next += kIm;
  return next;
}

// a * s mod (2^31 - 1) for a, s below 2^31, folding the high bits twice
// (2^31 = 1 modulo 2^31 - 1); the same value as Schrage's method.
constexpr uint32_t mulMod(uint64_t a, uint32_t s) {
  uint64_t x = a * s;
  x = (x & static_cast<uint64_t>(kIm)) + (x >> 31);
  x = (x & static_cast<uint64_t>(kIm)) + (x >> 31);
  return static_cast<uint32_t>(x >= static_cast<uint64_t>(kIm) ? x - static_cast<uint64_t>(kIm) : x);
}

constexpr uint64_t powMod(uint64_t a, int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) r = mulMod(a, r);
  return r;
}

static_assert(kNdiv == (1 << 26), "the shuffle slot is the top five bits of a word");

float toFloat(int32_t word) {
  const float temp = static_cast<float>(kAm * word);
  if (temp > kRnmx) return static_cast<float>(kRnmx);
  return temp;
}

}  // namespace

float Ran1::next(int32_t& seed) {
  if (seed <= 0 || m_iy == 0) {
    // -seed < 1 also covers INT32_MIN, whose negation wraps on 32 bits.
    if (seed == INT32_MIN || -seed < 1) {
      seed = 1;
    } else {
      seed = -seed;
    }
    for (int32_t j = kNtab + 7; j >= 0; --j) {
      seed = step(seed);
      if (j < kNtab) m_iv[static_cast<std::size_t>(j)] = seed;
    }
    m_iy = m_iv[0];
  }
  seed = step(seed);
  const int32_t j = m_iy / kNdiv;
  m_iy = m_iv[static_cast<std::size_t>(j)];
  m_iv[static_cast<std::size_t>(j)] = seed;
  return toFloat(m_iy);
}

void Ran1::fill(int32_t& seed, float* out, std::size_t count) {
  if (count == 0) return;
  // The first call may have to initialise; the rest continue.
  out[0] = next(seed);
  if (seed <= 0 || m_iy == 0) {
    // The degenerate seed word (the modulus steps to 0) re-initialises on
    // every call; leave that to next().
    for (std::size_t i = 1; i < count; ++i) out[i] = next(seed);
    return;
  }
  // From a word in 1 .. 2^31 - 2 the generator never meets 0 again. The
  // Park-Miller words of a chunk come first, four interleaved chains at a
  // time, so that only the shuffle is left as a chain of dependent steps.
  constexpr uint64_t kStep4 = powMod(kIa, 4);
  auto s = static_cast<uint32_t>(seed);
  int32_t iy = m_iy;
  std::array<int32_t, 32> iv = m_iv;
  constexpr std::size_t kChunk = 256;
  std::array<uint32_t, kChunk> words;
  for (std::size_t i = 1; i < count;) {
    const std::size_t n = std::min(kChunk, count - i);
    uint32_t c0 = mulMod(kIa, s);
    uint32_t c1 = mulMod(kIa, c0);
    uint32_t c2 = mulMod(kIa, c1);
    uint32_t c3 = mulMod(kIa, c2);
    for (std::size_t k = 0; k < n; k += 4) {
      words[k] = c0;
      if (k + 1 < n) words[k + 1] = c1;
      if (k + 2 < n) words[k + 2] = c2;
      if (k + 3 < n) words[k + 3] = c3;
      c0 = mulMod(kStep4, c0);
      c1 = mulMod(kStep4, c1);
      c2 = mulMod(kStep4, c2);
      c3 = mulMod(kStep4, c3);
    }
    for (std::size_t k = 0; k < n; ++k) {
      // Words are positive, so dividing by kNdiv = 2^26 is a shift.
      const auto j = static_cast<uint32_t>(iy) >> 26;
      iy = iv[j];
      iv[j] = static_cast<int32_t>(words[k]);
      out[i + k] = toFloat(iy);
    }
    s = words[n - 1];
    i += n;
  }
  seed = static_cast<int32_t>(s);
  m_iy = iy;
  m_iv = iv;
}

}  // namespace numerics

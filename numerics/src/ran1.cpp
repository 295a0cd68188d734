#include "numerics/ran1.h"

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
  int32_t s = seed;
  int32_t iy = m_iy;
  std::array<int32_t, 32> iv = m_iv;
  for (std::size_t i = 1; i < count; ++i) {
    if (s <= 0 || iy == 0) {
      // The degenerate seed word (the modulus steps to 0) re-initialises on
      // every call; leave that to next().
      seed = s;
      m_iy = iy;
      m_iv = iv;
      out[i] = next(seed);
      s = seed;
      iy = m_iy;
      iv = m_iv;
      continue;
    }
    s = step(s);
    const auto j = static_cast<std::size_t>(iy / kNdiv);
    iy = iv[j];
    iv[j] = s;
    out[i] = toFloat(iy);
  }
  seed = s;
  m_iy = iy;
  m_iv = iv;
}

}  // namespace numerics

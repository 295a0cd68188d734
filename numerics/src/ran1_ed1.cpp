#include "numerics/ran1_ed1.h"

namespace numerics {
namespace {

constexpr int32_t kM1 = 259200, kA1 = 7141, kC1 = 54773;
constexpr int32_t kM2 = 134456, kA2 = 8121, kC2 = 28411;
constexpr int32_t kM3 = 243000, kA3 = 4561, kC3 = 51349;

// Signed 32-bit arithmetic with wrap-around, written through unsigned so that
// it is defined behaviour in C++ and identical under the sanitizers.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// One LCG step; C++ '%' truncates toward zero as the original did.
int32_t step(int32_t x, int32_t a, int32_t c, int32_t m) { return wrapAdd(wrapMul(a, x), c) % m; }

float entry(int32_t ix1, int32_t ix2) {
  return static_cast<float>((static_cast<double>(ix1) + static_cast<double>(ix2) / kM2) / kM1);
}

}  // namespace

float Ran1Ed1::next(int32_t& seed) {
  if (seed < 0 || !m_initialised) {
    m_initialised = true;
    m_ix1 = wrapSub(kC1, seed) % kM1;
    m_ix1 = step(m_ix1, kA1, kC1, kM1);
    m_ix2 = m_ix1 % kM2;
    m_ix1 = step(m_ix1, kA1, kC1, kM1);
    m_ix3 = m_ix1 % kM3;
    for (int j = 1; j <= 97; ++j) {
      m_ix1 = step(m_ix1, kA1, kC1, kM1);
      m_ix2 = step(m_ix2, kA2, kC2, kM2);
      m_table[j] = entry(m_ix1, m_ix2);
    }
    seed = 1;
  }
  m_ix1 = step(m_ix1, kA1, kC1, kM1);
  m_ix2 = step(m_ix2, kA2, kC2, kM2);
  m_ix3 = step(m_ix3, kA3, kC3, kM3);
  const int32_t slot = 1 + wrapMul(97, m_ix3) / kM3;
  if (slot < 0 || slot > 97) return 1e-26f;
  const float value = m_table[slot];
  m_table[slot] = entry(m_ix1, m_ix2);
  return value;
}

}  // namespace numerics

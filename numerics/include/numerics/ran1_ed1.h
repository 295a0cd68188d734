#pragma once
// Portable uniform generator "ran1" of Numerical Recipes in C, first edition.
//
//   ix1: x -> (7141 x + 54773) mod 259200   \  table entry = (ix1 + ix2/134456) / 259200
//   ix2: x -> (8121 x + 28411) mod 134456   /  (single precision)
//   ix3: x -> (4561 x + 51349) mod 243000  -> slot = 1 + 97 ix3 / 243000
//
// A negative seed re-seeds the three generators and the 97-entry shuffle
// table, then the seed is set to 1. Each call steps all three generators,
// returns the table entry picked by ix3 and refills that slot.
//
// Marked media must be re-detectable by any build of the suite, so the integer
// steps are 32-bit two's-complement with wrap-around and remainders truncate
// toward zero, exactly as the historical 32-bit implementation behaved. Seeds
// below -(2^31 - 1 - 54773) therefore give negative intermediate values, which
// are used as they come. Such values can put the slot outside 1..97: a slot
// outside 0..97 returns 1e-26 and leaves the table alone, slot 0 is read and
// refilled like the others.
#include <array>
#include <cstddef>
#include <cstdint>

namespace numerics {

class Ran1Ed1 {
public:
  /// @param seed the caller's seed word; negative re-initialises, then it becomes 1.
  /// @returns a uniform deviate in (0, 1) for ordinary seeds.
  // Inline: the image marks draw one deviate per candidate position of every
  // pattern they build, and the call itself was a fair share of that.
  float next(int32_t& seed) {
    if (seed < 0 || !m_initialised) reseed(seed);
    m_ix1 = step(m_ix1, kA1, kC1, kM1);
    m_ix2 = step(m_ix2, kA2, kC2, kM2);
    m_ix3 = step(m_ix3, kA3, kC3, kM3);
    const int32_t slot = 1 + wrapMul(97, m_ix3) / kM3;
    if (slot < 0 || slot > 97) return 1e-26f;
    const float value = m_table[static_cast<size_t>(slot)];
    m_table[static_cast<size_t>(slot)] = entry(m_ix1, m_ix2);
    return value;
  }

private:
  static constexpr int32_t kM1 = 259200, kA1 = 7141, kC1 = 54773;
  static constexpr int32_t kM2 = 134456, kA2 = 8121, kC2 = 28411;
  static constexpr int32_t kM3 = 243000, kA3 = 4561, kC3 = 51349;

  // Signed 32-bit arithmetic with wrap-around, written through unsigned so
  // that it is defined behaviour in C++ and identical under the sanitizers.
  static int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
  static int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  }
  static int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  }
  // One LCG step; C++ '%' truncates toward zero as the original did.
  static int32_t step(int32_t x, int32_t a, int32_t c, int32_t m) { return wrapAdd(wrapMul(a, x), c) % m; }
  static float entry(int32_t ix1, int32_t ix2) {
    return static_cast<float>((static_cast<double>(ix1) + static_cast<double>(ix2) / kM2) / kM1);
  }

  /// Seeds the three generators and the shuffle table from @p seed; sets it to 1.
  void reseed(int32_t& seed);

  int32_t m_ix1 = 0;
  int32_t m_ix2 = 0;
  int32_t m_ix3 = 0;
  bool m_initialised = false;
  std::array<float, 98> m_table{};
};

}  // namespace numerics

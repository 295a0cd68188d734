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
#include <cstdint>

namespace numerics {

class Ran1Ed1 {
public:
  /// @param seed the caller's seed word; negative re-initialises, then it becomes 1.
  /// @returns a uniform deviate in (0, 1) for ordinary seeds.
  float next(int32_t& seed);

private:
  int32_t m_ix1 = 0;
  int32_t m_ix2 = 0;
  int32_t m_ix3 = 0;
  bool m_initialised = false;
  std::array<float, 98> m_table{};
};

}  // namespace numerics

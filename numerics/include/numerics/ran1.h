#pragma once
// Minimal-standard uniform generator "ran1" of Numerical Recipes in C, second
// edition: Park-Miller (multiplier 16807, modulus 2^31 - 1, Schrage's method)
// behind a 32-entry Bays-Durham shuffle.
//
// A seed word <= 0 (or the very first call) re-initialises: the seed becomes
// -seed (1 when that is below 1), eight warm-up steps are discarded and the
// next 32 fill the shuffle table. A positive seed word continues the current
// state. The output is the shuffled word times 1/2147483647, rounded to single
// precision and capped at 1 - 1.2e-7.
//
// The most negative seed word, whose negation does not fit in 32 bits, is
// treated as 1, which is what the historical 32-bit build did when the
// negation wrapped.
#include <array>
#include <cstddef>
#include <cstdint>

namespace numerics {

class Ran1 {
public:
  /// One uniform deviate in (0, 1).
  /// @param seed the caller's seed word; <= 0 re-initialises, then it holds the
  ///             generator's current word (always in 1..2147483646).
  float next(int32_t& seed);

  /// The next `count` deviates into `out`, exactly as `count` calls of next()
  /// would give them, without a call per deviate.
  void fill(int32_t& seed, float* out, std::size_t count);

  /// Forgets the shuffle table, so the next call re-initialises from any seed.
  void reset() {
    m_iy = 0;
    m_iv.fill(0);
  }

  /// The last shuffled word (0 before the first initialisation).
  int32_t lastWord() const { return m_iy; }

private:
  int32_t m_iy = 0;
  std::array<int32_t, 32> m_iv{};
};

}  // namespace numerics

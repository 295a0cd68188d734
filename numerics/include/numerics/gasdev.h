#pragma once
// Normal deviates "gasdev" of Numerical Recipes in C, second edition: the polar
// Box-Muller method on pairs (2 ran1 - 1, 2 ran1 - 1), rejecting pairs with a
// squared radius >= 1 or == 0. Every second call returns the cached partner of
// the previous pair.
//
// Precision is part of the contract, because marks depend on the exact bits:
// the two uniform values, the squared radius and the cached deviate are single
// precision; the factor sqrt(-2 ln(rsq) / rsq) and the fresh deviate are double.
#include <cmath>
#include <cstdint>

#include "numerics/ran1.h"

namespace numerics {

/// One polar Box-Muller step on the uniforms u1, u2 (in that order): false
/// when the pair is rejected; otherwise the fresh deviate (returned first) and
/// the cached one (returned by the following call).
inline bool gasdevPair(float u1, float u2, double& fresh, float& cached) {
  const auto v1 = static_cast<float>(2.0 * u1 - 1.0);
  const auto v2 = static_cast<float>(2.0 * u2 - 1.0);
  const float rsq = v1 * v1 + v2 * v2;
  if (rsq >= 1.0f || rsq == 0.0f) return false;
  const double fac = std::sqrt(-2.0 * std::log(static_cast<double>(rsq)) / rsq);
  cached = static_cast<float>(v1 * fac);
  fresh = v2 * fac;
  return true;
}

class GasDev {
public:
  /// One standard normal deviate.
  /// @param uniform the ran1 generator that supplies the pairs
  /// @param seed    the seed word handed to ran1 (see Ran1::next)
  double next(Ran1& uniform, int32_t& seed);

  /// True when the next call returns the cached deviate.
  bool hasCached() const { return m_haveCached; }

  /// Drops the cached deviate.
  void reset() {
    m_haveCached = false;
    m_cached = 0.0f;
  }

private:
  bool m_haveCached = false;
  float m_cached = 0.0f;
};

}  // namespace numerics

#pragma once
// Normal deviates "gasdev" of Numerical Recipes in C, second edition: the polar
// Box-Muller method on pairs (2 ran1 - 1, 2 ran1 - 1), rejecting pairs with a
// squared radius >= 1 or == 0. Every second call returns the cached partner of
// the previous pair.
//
// Precision is part of the contract, because marks depend on the exact bits:
// the two uniform values, the squared radius and the cached deviate are single
// precision; the factor sqrt(-2 ln(rsq) / rsq) and the fresh deviate are double.
#include <cstdint>

#include "numerics/ran1.h"

namespace numerics {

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

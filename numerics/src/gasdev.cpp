/*
 * Draws uniforms until a pair is accepted, returns one deviate and stores its partner, which the
 * next call returns without advancing the generator.
 */
#include "numerics/gasdev.h"

#include <cmath>

namespace numerics {

double GasDev::next(Ran1& uniform, int32_t& seed) {
  if (m_haveCached) {
    m_haveCached = false;
    return m_cached;
  }
  double fresh = 0.0;
  float cached = 0.0f;
  for (;;) {
    const float u1 = uniform.next(seed);
    const float u2 = uniform.next(seed);
    if (gasdevPair(u1, u2, fresh, cached)) break;
  }
  m_cached = cached;
  m_haveCached = true;
  return fresh;
}

}  // namespace numerics

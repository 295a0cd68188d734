#include "numerics/gasdev.h"

#include <cmath>

namespace numerics {

double GasDev::next(Ran1& uniform, int32_t& seed) {
  if (m_haveCached) {
    m_haveCached = false;
    return m_cached;
  }
  float v1 = 0.0f;
  float v2 = 0.0f;
  float rsq = 0.0f;
  do {
    v1 = static_cast<float>(2.0 * uniform.next(seed) - 1.0);
    v2 = static_cast<float>(2.0 * uniform.next(seed) - 1.0);
    rsq = v1 * v1 + v2 * v2;
  } while (rsq >= 1.0f || rsq == 0.0f);
  const double fac = std::sqrt(-2.0 * std::log(static_cast<double>(rsq)) / rsq);
  m_cached = static_cast<float>(v1 * fac);
  m_haveCached = true;
  return v2 * fac;
}

}  // namespace numerics

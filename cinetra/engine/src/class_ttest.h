#pragma once
// The t-test of the raised marks' residuals against the lowered ones', from
// single-precision running sums: the detection and the calibrated decision
// must round alike, or a key's calibrated score would not be its detection's.
#include <cstdint>

#include "numerics/ttest.h"

namespace cinetra::detail {

/// @p n, @p mean: each class's count and mean; @p s, @p q: the sum and the
/// sum of squares of its deviations from that mean.
inline numerics::TTestResult classTTest(int32_t nR, float mR, float sR, float qR, int32_t nL, float mL, float sL,
                                        float qL) {
  const float fnR = static_cast<float>(nR), fnL = static_cast<float>(nL);
  const float varR = (qR - sR * sR / fnR) / (fnR - 1.0f);
  const float varL = (qL - sL * sL / fnL) / (fnL - 1.0f);
  return numerics::ttestFromMoments(mR, varR, fnR, mL, varL, fnL);
}

}  // namespace cinetra::detail

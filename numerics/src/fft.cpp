/*
 * Works in place in two stages: the points are first permuted into bit-reversed order, then each
 * pass of the outer loop joins neighbouring transforms of mmax/2 points into ones twice as long,
 * until one spans the array.
 */
#include "numerics/fft.h"

#include <cmath>
#include <utility>

namespace numerics {

bool four1(double* data, std::size_t n, int isign) {
  if (n == 0 || (n & (n - 1)) != 0 || (isign != 1 && isign != -1)) return false;
  if (n == 1) return true;
  const std::size_t len = 2 * n;
  // Bit-reversal permutation of the complex points (0-based indices of the
  // real parts; imaginary parts follow each).
  std::size_t j = 0;
  for (std::size_t i = 0; i < len; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    // Adds one to a bit-reversed counter, carrying from the top bit downwards. For n = 8, j runs
    // 0, 8, 4, 12, 2, 10, 6, 14.
    std::size_t m = n;
    while (m >= 2 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  // Danielson-Lanczos butterflies.
  std::size_t mmax = 2;
  while (len > mmax) {
    const std::size_t istep = mmax << 1;
    const double theta = isign * (kFftTwoPi / static_cast<double>(mmax));
    double wtemp = std::sin(0.5 * theta);
    // Equals cos(theta) - 1, in a form that avoids cancellation for small angles.
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (std::size_t m = 0; m < mmax; m += 2) {
      for (std::size_t i = m; i < len; i += istep) {
        const std::size_t k = i + mmax;
        const double tempr = wr * data[k] - wi * data[k + 1];
        const double tempi = wr * data[k + 1] + wi * data[k];
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] += tempr;
        data[i + 1] += tempi;
      }
      // The old wr is kept because wi needs it too.
      wtemp = wr;
      wr = wtemp * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
  return true;
}

}  // namespace numerics

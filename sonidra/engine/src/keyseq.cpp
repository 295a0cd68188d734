// Key-sequence generator, casting lowpass and frame marking shared by the
// caster and the finder.
#include "sonidra/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonidra {

double buildKeySequence(int32_t key, int n, std::vector<double>& s, GeneratorConstants constants) {
  const double m = constants.multiplier;
  const double x0 = std::fmod(static_cast<double>(key) * constants.seedMultiplier, kPi);
  // The divisor is balanced from 2.0 for every seeding so that the sequence
  // depends on the key alone, not on what the process seeded before.
  double t = 2.0;
  double b = 0.0;
  for (int round = 0; round < 50; ++round) {
    t -= 3.0 * b;
    const double limit = kPi / t;
    double x = x0;
    int ones = 0;
    for (int i = 0; i < 10000; ++i) {
      x = std::fmod(m * x, kPi);
      if (x >= limit) ++ones;
    }
    b = static_cast<double>(ones - (10000 - ones)) / 10000.0;
    if (std::fabs(b) <= 0.001) break;
  }
  s.resize(static_cast<size_t>(std::max(n, 0)));
  const double limit = kPi / t;
  double x = x0;
  for (auto& v : s) {
    x = std::fmod(m * x, kPi);
    v = x >= limit ? 1.0 : -1.0;
  }
  return t;
}

const double kLowpass[26] = {-0.0015, -0.0013, -0.0007, 0.0012, 0.0054, 0.0128, 0.0239, 0.0384, 0.0551,
                             0.0724,  0.0881,  0.1,     0.1064, 0.1064, 0.1,    0.0881, 0.0724, 0.0551,
                             0.0384,  0.0239,  0.0128,  0.0054, 0.0012, -0.0007, -0.0013, -0.0015};

void lowpassFrame(const double* u, double* y, int n) {
  if (n < 25) {
    std::fill(y, y + std::max(n, 0), 0.0);
    return;
  }
  // Tap-major order vectorises; every y[r] still adds its 26 products in
  // the order k = -13 .. 12, so the sums are the same to the last bit.
  const int first = 13, last = n - 12;  // y[first .. last-1] are filtered
  std::fill(y, y + n, 0.0);
  for (int k = -13; k <= 12; ++k) {
    const double h = kLowpass[k + 13];
    const double* src = u + k;
    for (int r = first; r < last; ++r) y[r] += h * src[r];
  }
}

void markFrame(int16_t* x, int stride, int n, const double* q, double alpha, double* u, double* y) {
  for (int i = 0; i < n; ++i) u[i] = static_cast<double>(std::abs(static_cast<int>(x[i * stride]))) * q[i] * alpha;
  lowpassFrame(u, y, n);
  for (int i = 0; i < n; ++i) {
    const int t = static_cast<int16_t>(static_cast<int>(y[i]));
    const int sum = std::clamp(static_cast<int>(x[i * stride]) + t, -32767, 32767);
    x[i * stride] = static_cast<int16_t>(sum);
  }
}

}  // namespace sonidra

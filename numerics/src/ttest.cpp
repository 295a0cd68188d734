/*
 * Computes Student's t probabilities through the regularised incomplete beta function. The two t
 * functions map t and the degrees of freedom to x = df / (df + t * t) and hand it to betai, which
 * multiplies a prefactor built from gammln by the continued fraction in betacf. No state is kept
 * between calls.
 */
#include "numerics/ttest.h"

#include <cmath>
#include <limits>

namespace numerics {

// Natural log of the gamma function for xx > 0; staying in logs lets betai combine large gamma
// values without overflow.
double gammln(double xx) {
  static const double cof[6] = {76.18009172947146,     -86.50532032941678,    24.01409824083091,
                                -1.231739572450155,    0.1208650973866179e-2, -0.5395239384953e-5};
  double x = xx;
  double y = xx;
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double ser = 1.000000000190015;
  for (double c : cof) ser += c / ++y;
  return -tmp + std::log(2.5066282746310005 * ser / x);
}

double betacf(double a, double b, double x) {
  constexpr int kMaxIterations = 99;
  constexpr double kEps = 3.0e-7;
  constexpr double kFpMin = 1.0e-30;
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  // A denominator that vanishes is replaced by a tiny value so that the reciprocal stays finite;
  // the same guard follows each update below.
  if (std::fabs(d) < kFpMin) d = kFpMin;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= kMaxIterations; ++m) {
    const int m2 = 2 * m;
    // Each pass applies two terms of the fraction, this one and the negative one below; only the
    // second factor is tested for convergence.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  return h;
}

double betai(double a, double b, double x) {
  // The negated range test also catches NaN, which fails both comparisons.
  if (!(x >= 0.0 && x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  double bt = 0.0;
  // At the end points log(0) would appear, so bt stays 0 and the returns below give exactly 0 for
  // x = 0 and 1 for x = 1.
  if (x != 0.0 && x != 1.0)
    bt = std::exp(gammln(a + b) - gammln(a) - gammln(b) + a * std::log(x) + b * std::log(1.0 - x));
  // The fraction converges quickly only below this point; above it the symmetry I_x(a,b) = 1 -
  // I_(1-x)(b,a) is used.
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * betacf(a, b, x) / a;
  return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

TTestResult ttestFromMoments(double mean1, double var1, double n1, double mean2, double var2, double n2) {
  TTestResult r;
  r.df = n1 + n2 - 2.0;
  const double pooled = ((n1 - 1.0) * var1 + (n2 - 1.0) * var2) / r.df;
  r.t = (mean1 - mean2) / std::sqrt(pooled * (1.0 / n1 + 1.0 / n2));
  // This is the two-sided probability: t enters squared, so its sign has no effect.
  r.probability = betai(0.5 * r.df, 0.5, r.df / (r.df + r.t * r.t));
  return r;
}

double studentUpperTail(double t, double df) {
  if (!(df > 0.0) || std::isnan(t)) return 1.0;
  const double tail = 0.5 * betai(0.5 * df, 0.5, df / (df + t * t));
  // The beta function gives the tail beyond |t|, so a negative t takes the complement.
  return t >= 0.0 ? tail : 1.0 - tail;
}

}  // namespace numerics

#pragma once
// Student's t-test as in Numerical Recipes in C: the log-gamma function by the
// Lanczos series (gammln), the incomplete beta function (betai) with its
// modified-Lentz continued fraction (betacf), and the two-sample test with
// pooled variance (ttest), here fed with the group moments directly since the
// callers already hold means and variances.

namespace numerics {

/// ln(Gamma(xx)) for xx > 0.
double gammln(double xx);

/// Continued fraction of the incomplete beta function: modified Lentz with
/// floor 1e-30, tolerance 3e-7 and at most 99 rounds (the current value is
/// returned when they run out).
double betacf(double a, double b, double x);

/// Regularised incomplete beta function I_x(a, b); x outside [0, 1] gives NaN.
double betai(double a, double b, double x);

struct TTestResult {
  double t = 0.0;            ///< Student's t
  double df = 0.0;           ///< degrees of freedom
  double probability = 1.0;  ///< two-sided significance
};

/// Upper tail P(T >= t) of Student's t with df degrees of freedom; 1 when
/// df is not positive or t is not a number.
double studentUpperTail(double t, double df);

/// Two-sample t-test with pooled variance.
/// @param mean1,var1,n1 first group: mean, unbiased variance, size
/// @param mean2,var2,n2 second group
/// @returns t = (mean1 - mean2) / sqrt(pooled * (1/n1 + 1/n2)) with
///          df = n1 + n2 - 2, and probability = betai(df/2, 1/2, df/(df + t^2)).
TTestResult ttestFromMoments(double mean1, double var1, double n1, double mean2, double var2, double n2);

}  // namespace numerics

/*
 * Tests the t test from the bottom up: gammln against known gamma values, betai against identities
 * and tabled critical values, then ttestFromMoments on complete groups. The table comparisons need
 * wider tolerances because printed critical values are rounded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/ttest.h"

using numerics::betai;
using numerics::gammln;
using numerics::ttestFromMoments;

TEST(Gammln, MatchesFactorials) {
  // Gamma of a whole number n is (n - 1)!, so 5 pairs with 24; gamma of one half is the square
  // root of pi.
  struct Case { double x; double gamma; } cases[] = {{1, 1}, {2, 1}, {5, 24}, {10, 362880}, {0.5, std::sqrt(M_PI)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(gammln(c.x), std::log(c.gamma), 1e-10);
  }
}

TEST(Betai, ClosedForms) {
  // I_x(1,1) = x; I_x(a,b) = 1 - I_(1-x)(b,a); I_0.5(a,a) = 0.5.
  for (double x : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) EXPECT_NEAR(betai(1, 1, x), x, 1e-7) << x;
  EXPECT_NEAR(betai(4, 4, 0.5), 0.5, 1e-7);
  EXPECT_NEAR(betai(2.5, 7, 0.3), 1.0 - betai(7, 2.5, 0.7), 1e-7);
  EXPECT_TRUE(std::isnan(betai(1, 1, -0.1)));
  EXPECT_TRUE(std::isnan(betai(1, 1, 1.5)));
}

TEST(TTest, TwoSidedProbabilitiesOfStudentTable) {
  // Critical values of Student's t (two-sided): p = 0.05 and p = 0.01.
  struct Case { double t; double df; double p; } cases[] = {
      {2.228, 10, 0.05}, {3.169, 10, 0.01}, {1.960, 100000, 0.05}, {2.042, 30, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.df);
    // This repeats the mapping in ttestFromMoments: t = 2.228 with df = 10 gives 10 / 14.964,
    // about 0.668.
    const double x = c.df / (c.df + c.t * c.t);
    EXPECT_NEAR(betai(0.5 * c.df, 0.5, x), c.p, 2e-4);
  }
}

TEST(TTest, PooledFromMoments) {
  // Equal sizes and variances: t = (m1 - m2) / sqrt(v * 2 / n).
  const auto r = ttestFromMoments(6.0, 4.0, 8, 2.0, 4.0, 8);
  EXPECT_DOUBLE_EQ(r.df, 14.0);
  // The pooled variance is 4 and 4 * (1/8 + 1/8) = 1, so t is the mean difference of 4 over 1.
  EXPECT_NEAR(r.t, 4.0, 1e-12);
  EXPECT_NEAR(r.probability, 0.00131, 5e-5);
  const auto same = ttestFromMoments(1.0, 2.0, 50, 1.0, 2.0, 60);
  // Equal means give t = 0 and x = 1, where the probability is 1 whatever the group sizes.
  EXPECT_NEAR(same.probability, 1.0, 1e-7);
  // Swapping the groups flips the sign of t only.
  const auto swapped = ttestFromMoments(2.0, 4.0, 8, 6.0, 4.0, 8);
  EXPECT_NEAR(swapped.t, -4.0, 1e-12);
  EXPECT_DOUBLE_EQ(swapped.probability, r.probability);
}

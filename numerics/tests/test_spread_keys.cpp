/*
 * Tests that spreadKeys gives the requested number of distinct keys, repeatably and without
 * skipped ones, and that studentUpperTail agrees with a printed table and answers degenerate
 * input.
 */
#include "numerics/spread_keys.h"
#include "numerics/ttest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

TEST(SpreadKeys, InRangeDistinctRepeatableAndSkipHonoured) {
  // The predicate names keys to reject, so only even keys may remain.
  const auto odd = [](int32_t k) { return k % 2 != 0; };
  const auto keys = numerics::spreadKeys(42, 1000, odd);
  ASSERT_EQ(keys.size(), 1000u);
  std::set<int32_t> seen;
  for (const int32_t k : keys) {
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 2147483646);
    EXPECT_EQ(k % 2, 0);
    seen.insert(k);
  }
  // The set drops duplicates, so equal sizes prove that the keys are distinct.
  EXPECT_EQ(seen.size(), keys.size());
  EXPECT_EQ(numerics::spreadKeys(42, 1000, odd), keys);
  EXPECT_NE(numerics::spreadKeys(43, 1, nullptr), numerics::spreadKeys(42, 1, nullptr));
}

TEST(StudentUpperTail, TableValuesSymmetryAndDegenerateInput) {
  // t(0.05, 10) = 1.812, t(0.01, 30) = 2.457 from the usual one-sided table.
  EXPECT_NEAR(numerics::studentUpperTail(1.812, 10), 0.05, 5e-4);
  EXPECT_NEAR(numerics::studentUpperTail(2.457, 30), 0.01, 1e-4);
  EXPECT_NEAR(numerics::studentUpperTail(-1.812, 10), 0.95, 5e-4);
  // With t = 0, x is 1 and betai returns 1, so half of it is exactly 0.5.
  EXPECT_DOUBLE_EQ(numerics::studentUpperTail(0.0, 5), 0.5);
  // Without degrees of freedom the answer is 1, the least significant result possible.
  EXPECT_EQ(numerics::studentUpperTail(1.0, 0.0), 1.0);
  EXPECT_EQ(numerics::studentUpperTail(std::nan(""), 5), 1.0);
}

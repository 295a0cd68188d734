/*
 * Tests GasDev against the polar method recomputed from a second uniform generator, then by sample
 * moments and by reseeding. Deviates arise in pairs and the second is held for the following call,
 * so a comparison has to start with an empty cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/gasdev.h"
#include "numerics/ran1.h"

TEST(GasDev, PairsFollowThePolarMethodWithStatedPrecision) {
  // Recompute each pair from the same uniform stream: the fresh deviate is
  // v2 * fac in double, the cached one v1 * fac rounded to single precision.
  numerics::Ran1 genA, genB;
  numerics::GasDev normal;
  int32_t seedA = -2024, seedB = -2024;
  for (int pair = 0; pair < 500; ++pair) {
    float v1 = 0, v2 = 0, rsq = 0;
    do {
      v1 = static_cast<float>(2.0 * genB.next(seedB) - 1.0);
      v2 = static_cast<float>(2.0 * genB.next(seedB) - 1.0);
      rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0f || rsq == 0.0f);
    // The rejection loop leaves rsq strictly between 0 and 1, so the logarithm is negative and the
    // root is real.
    const double fac = std::sqrt(-2.0 * std::log(static_cast<double>(rsq)) / rsq);
    ASSERT_FALSE(normal.hasCached());
    ASSERT_EQ(normal.next(genA, seedA), v2 * fac) << pair;
    ASSERT_TRUE(normal.hasCached());
    const double cached = normal.next(genA, seedA);
    ASSERT_EQ(cached, static_cast<double>(static_cast<float>(v1 * fac))) << pair;
    // Equal seed words show that both sides consumed the same number of uniforms, rejected pairs
    // included.
    ASSERT_EQ(seedA, seedB);
  }
}

TEST(GasDev, StandardNormalMoments) {
  numerics::Ran1 gen;
  numerics::GasDev normal;
  int32_t seed = -31337;
  double sum = 0, sumSq = 0;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const double g = normal.next(gen, seed);
    sum += g;
    sumSq += g * g;
  }
  // The standard error of the mean is 1 / sqrt(200000), about 0.0022, so the tolerance is more
  // than four of them.
  EXPECT_NEAR(sum / count, 0.0, 0.01);
  EXPECT_NEAR(sumSq / count, 1.0, 0.02);
}

TEST(GasDev, ReseedingRepeatsTheSequenceAfterWholePairs) {
  numerics::Ran1 gen;
  numerics::GasDev normal;
  int32_t seed = -5;
  std::vector<double> first;
  for (int i = 0; i < 64; ++i) first.push_back(normal.next(gen, seed));
  // The 64 draws made 32 whole pairs, so no deviate of the old stream is left to come out first.
  seed = -5;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(normal.next(gen, seed), first[static_cast<size_t>(i)]);
}

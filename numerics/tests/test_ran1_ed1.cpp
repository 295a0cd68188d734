#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numerics/ran1_ed1.h"

namespace {
std::vector<float> draw(int32_t seed, int n) {
  numerics::Ran1Ed1 gen;
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(gen.next(seed));
  return out;
}
}  // namespace

TEST(Ran1Ed1, ReseedingRepeatsTheSequence) {
  numerics::Ran1Ed1 gen;
  int32_t seed = -12345;
  std::vector<float> first;
  for (int i = 0; i < 300; ++i) first.push_back(gen.next(seed));
  EXPECT_EQ(seed, 1);
  seed = -12345;  // a negative seed restarts from scratch on the same object
  for (int i = 0; i < 300; ++i) EXPECT_EQ(gen.next(seed), first[i]) << i;
  EXPECT_EQ(draw(-12345, 300), first);
  EXPECT_NE(draw(-12346, 300), first);
}

TEST(Ran1Ed1, UniformOnOrdinarySeeds) {
  const auto v = draw(-1, 20000);
  double sum = 0;
  for (float x : v) {
    ASSERT_GT(x, 0.0f);
    ASSERT_LT(x, 1.0f);
    sum += x;
  }
  EXPECT_NEAR(sum / static_cast<double>(v.size()), 0.5, 0.01);
}

TEST(Ran1Ed1, PinnedValues) {
  // Outputs that marks written by earlier builds depend on.
  struct Case { int32_t seed; float first[3]; } cases[] = {
      {-1, {0.390042514f, 0.171148419f, 0.642383933f}},
      {-12345, {0.144448176f, 0.543069661f, 0.511007845f}},
      // Largest key whose first step stays below 2^31.
      {-2147428874, {0.652587712f, 0.497626185f, 0.862235248f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    const auto v = draw(c.seed, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.first[i]);
  }
}

TEST(Ran1Ed1, LargeKeysWrapAndYieldTheOutOfRangeDeviate) {
  // Beyond 2^31 - 1 - 54773 the first step wraps negative; the slot then
  // falls below 0 and the generator answers 1e-26 (callers treat it as 0).
  for (int32_t seed : {-2147428875, -2147483647}) {
    SCOPED_TRACE(seed);
    for (float x : draw(seed, 5)) EXPECT_EQ(x, 1e-26f);
    draw(seed, 5000);  // slots 0 and 1 are reachable too: no out-of-bounds access
  }
}

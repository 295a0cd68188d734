#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numerics/ran1.h"

namespace {

// Park-Miller by plain 64-bit arithmetic, to check Schrage's method against.
int64_t parkMiller(int64_t x) { return x * 16807 % 2147483647; }

// The published shuffle, written independently of the class under test.
std::vector<float> reference(int32_t key, int count) {
  int64_t x = key;
  std::vector<int64_t> table(32);
  for (int j = 39; j >= 0; --j) {
    x = parkMiller(x);
    if (j < 32) table[static_cast<size_t>(j)] = x;
  }
  int64_t last = table[0];
  std::vector<float> out;
  for (int i = 0; i < count; ++i) {
    x = parkMiller(x);
    const auto j = static_cast<size_t>(last / (1 + 2147483646 / 32));
    last = table[j];
    table[j] = x;
    const float v = static_cast<float>(static_cast<double>(last) * (1.0 / 2147483647));
    out.push_back(v > 1.0 - 1.2e-7 ? static_cast<float>(1.0 - 1.2e-7) : v);
  }
  return out;
}

}  // namespace

TEST(Ran1, MatchesTheShuffledMinimalStandardGenerator) {
  for (int32_t key : {1, 2, 12345, 123456, 2147483646}) {
    SCOPED_TRACE(key);
    numerics::Ran1 gen;
    int32_t seed = -key;
    const auto expected = reference(key, 2000);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(gen.next(seed), expected[i]) << i;
  }
}

TEST(Ran1, SeedEqualToTheModulusDegeneratesToZeroThenRestarts) {
  // 2147483647 = 0 modulo the modulus: the table fills with zeros, the first
  // output is 0 and the seed word 0 makes the next call start over from 1.
  numerics::Ran1 gen;
  int32_t seed = -2147483647;
  EXPECT_EQ(gen.next(seed), 0.0f);
  EXPECT_EQ(seed, 0);
  const auto fromOne = reference(1, 100);
  for (size_t i = 0; i < fromOne.size(); ++i) ASSERT_EQ(gen.next(seed), fromOne[i]) << i;
}

TEST(Ran1, SeedWordFollowsTheMinimalStandardSequence) {
  // The 10000th value from seed 1 is the published check value 1043618065;
  // initialisation takes 40 steps, every call one more.
  numerics::Ran1 gen;
  int32_t seed = -1;
  for (int i = 0; i < 9960; ++i) gen.next(seed);
  EXPECT_EQ(seed, 1043618065);
}

TEST(Ran1, NonNegativeAndExtremeSeedWords) {
  // 0, 1 and -1 all start the stream of seed 1; so does the most negative word,
  // whose negation does not fit.
  const auto expected = reference(1, 50);
  for (int32_t start : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(start);
    numerics::Ran1 gen;
    int32_t seed = start;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(gen.next(seed), expected[i]);
  }
  // A positive word on a fresh generator initialises too (from 1).
  numerics::Ran1 fresh;
  int32_t seed = 777;
  EXPECT_EQ(fresh.next(seed), expected[0]);
}

TEST(Ran1, PositiveSeedContinuesAndNegativeRestarts) {
  numerics::Ran1 gen;
  int32_t seed = -4242;
  std::vector<float> first;
  for (int i = 0; i < 100; ++i) first.push_back(gen.next(seed));
  EXPECT_GT(seed, 0);
  const float next = gen.next(seed);
  seed = -4242;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(gen.next(seed), first[static_cast<size_t>(i)]);
  EXPECT_EQ(gen.next(seed), next);
}

TEST(Ran1, OutputStaysInsideTheOpenInterval) {
  numerics::Ran1 gen;
  int32_t seed = -99;
  double sum = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const float v = gen.next(seed);
    ASSERT_GT(v, 0.0f);
    ASSERT_LE(v, static_cast<float>(1.0 - 1.2e-7));
    sum += v;
  }
  EXPECT_NEAR(sum / 100000, 0.5, 0.005);
}

TEST(Ran1, FillGivesWhatSingleCallsGive) {
  // Block sizes that start fresh, continue after single calls, and cross the
  // initialisation; the seed word and the state must end where next() ends.
  for (int32_t key : {1, 123456, 2147483646, 2147483647}) {
    SCOPED_TRACE(key);
    numerics::Ran1 single, bulk;
    int32_t singleSeed = -key, bulkSeed = -key;
    for (const size_t count : {size_t(0), size_t(1), size_t(7), size_t(4096), size_t(100003)}) {
      std::vector<float> got(count + 1, -1.0f);
      bulk.fill(bulkSeed, got.data(), count);
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(got[i], single.next(singleSeed)) << count << " at " << i;
      EXPECT_EQ(got[count], -1.0f);
      EXPECT_EQ(bulkSeed, singleSeed);
      EXPECT_EQ(bulk.lastWord(), single.lastWord());
      EXPECT_EQ(bulk.next(bulkSeed), single.next(singleSeed));
    }
  }
}

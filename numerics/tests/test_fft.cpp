/*
 * Tests the in-place transform four1 against a direct sum, by a round trip, on an impulse and with
 * refused arguments. Samples are interleaved, real part at 2k and imaginary part at 2k + 1, so n
 * points take 2n doubles. The isign argument is the sign of the exponent, and neither direction
 * divides by n; the expected values rest on both conventions.
 */
#include "numerics/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Direct O(n^2) transform in long double as the yardstick.
std::vector<std::complex<long double>> naiveDft(const std::vector<double>& data, int isign) {
  const std::size_t n = data.size() / 2;
  std::vector<std::complex<long double>> out(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<long double> sum = 0;
    for (std::size_t t = 0; t < n; ++t) {
      // Whole turns do not change the factor, so k * t is reduced modulo n to keep the angle small
      // and its cosine and sine accurate. With n = 8, k = 3 and t = 5, 15 becomes 7.
      const long double angle = isign * 2 * pi * static_cast<long double>((k * t) % n) / n;
      sum += std::complex<long double>(data[2 * t], data[2 * t + 1]) *
             std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

std::vector<double> testSignal(std::size_t n, unsigned seed) {
  std::vector<double> data(2 * n);
  unsigned state = seed;
  for (auto& v : data) {
    state = state * 1103515245u + 12345u;
    // The remainder runs from 0 to 20000, giving values from -10 to 10 in steps of 0.001. The
    // shift drops the low bits, which repeat with short periods in this kind of generator.
    v = static_cast<double>((state >> 8) % 20001) / 1000.0 - 10.0;
  }
  return data;
}

TEST(Four1, MatchesDirectTransformInBothDirections) {
  for (std::size_t n : {1u, 2u, 4u, 8u, 64u, 512u}) {
    for (int isign : {1, -1}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " isign=" + std::to_string(isign));
      std::vector<double> data = testSignal(n, static_cast<unsigned>(n) + (isign > 0 ? 7 : 3));
      const auto expected = naiveDft(data, isign);
      ASSERT_TRUE(numerics::four1(data.data(), n, isign));
      // Starting from 1 keeps the tolerance at 1e-9 or more; it then grows with the largest
      // expected magnitude, as rounding error does.
      long double scale = 1;
      for (const auto& e : expected) scale = std::max(scale, std::abs(e));
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(data[2 * k], static_cast<double>(expected[k].real()), 1e-9 * static_cast<double>(scale)) << k;
        EXPECT_NEAR(data[2 * k + 1], static_cast<double>(expected[k].imag()), 1e-9 * static_cast<double>(scale)) << k;
      }
    }
  }
}

TEST(Four1, ForwardThenInverseScalesByN) {
  const std::size_t n = 4096;
  const std::vector<double> original = testSignal(n, 99);
  std::vector<double> data = original;
  ASSERT_TRUE(numerics::four1(data.data(), n, -1));
  ASSERT_TRUE(numerics::four1(data.data(), n, 1));
  // With no division by n in either direction, each value comes back multiplied by 4096.
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i], original[i] * n, 1e-7) << i;
}

TEST(Four1, ImpulseGivesFlatSpectrumAndShiftGivesTwiddle) {
  const std::size_t n = 16;
  std::vector<double> data(2 * n, 0.0);
  data[2] = 1.0;  // x_1 = 1
  ASSERT_TRUE(numerics::four1(data.data(), n, 1));
  for (std::size_t k = 0; k < n; ++k) {
    // Only the term for t = 1 survives, so output k is exp(2 pi i k / 16); k = 4 gives cosine 0
    // and sine 1.
    const double angle = 2 * M_PI * double(k) / double(n);
    EXPECT_NEAR(data[2 * k], std::cos(angle), 1e-12);
    EXPECT_NEAR(data[2 * k + 1], std::sin(angle), 1e-12);
  }
}

TEST(Four1, RefusesSizesThatAreNotPowersOfTwoAndBadDirections) {
  std::vector<double> data(2 * 12, 1.0);
  const std::vector<double> copy = data;
  EXPECT_FALSE(numerics::four1(data.data(), 12, 1));
  EXPECT_FALSE(numerics::four1(data.data(), 0, 1));
  EXPECT_FALSE(numerics::four1(data.data(), 8, 0));
  // A refused call must leave the buffer untouched.
  EXPECT_EQ(data, copy);
}

}  // namespace

// White-box tests of the engine pieces: key sequence, lowpass, marking and
// the FFT correlation.
#include "sonidra/engine/engine.h"
#include "numerics/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sonidra::buildKeySequence;

// Key 111 is built between the two runs of 222, so any state left over from one call to the next
// would make b1 and b2 differ. The comparison is exact, for the signs and for the returned
// divisor.
TEST(KeySequence, IsAPureFunctionOfTheKey) {
  std::vector<double> b1, a, b2;
  const double t1 = buildKeySequence(222, 4096, b1);
  buildKeySequence(111, 4096, a);
  const double t2 = buildKeySequence(222, 4096, b2);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(t1, t2);
  EXPECT_NE(a, b1);
}

TEST(KeySequence, IsBalancedAndMadeOfSigns) {
  // The keys reach from 1 to the largest 32-bit signed value, to cover the ends of the seed range.
  for (int key : {1, 7, 4711, 123456789, 2147483647}) {
    SCOPED_TRACE(key);
    std::vector<double> s;
    buildKeySequence(key, 32768, s);
    double sum = 0;
    for (double v : s) {
      ASSERT_TRUE(v == 1.0 || v == -1.0);
      sum += v;
    }
    // With 32768 signs the limit of 0.05 lets the sum stray by at most 1638 from zero, in either
    // direction.
    EXPECT_LT(std::fabs(sum) / static_cast<double>(s.size()), 0.05);
  }
}

TEST(KeySequence, FollowsTheMapStepByStep) {
  // Replaying the map with the returned divisor reproduces every sign.
  std::vector<double> s;
  const double t = buildKeySequence(99, 1000, s);
  // The seed itself gives no sign: the loop multiplies and wraps x once before the first
  // comparison. Since x carries over from step to step, the operations must be done in the
  // engine's order, or a rounding difference would be passed on to later signs.
  double x = std::fmod(99.0 * sonidra::kSeedMultiplier, sonidra::kPi);
  for (int i = 0; i < 1000; ++i) {
    x = std::fmod(sonidra::kMapMultiplier * x, sonidra::kPi);
    ASSERT_EQ(s[i], x >= sonidra::kPi / t ? 1.0 : -1.0) << i;
  }
}

TEST(Lowpass, LeavesTheFrameEdgesAtZeroAndKeepsDcGain) {
  const int n = 64;
  std::vector<double> u(n, 1.0), y(n);
  sonidra::lowpassFrame(u.data(), y.data(), n);
  for (int r = 0; r < n; ++r) {
    // The filter reaches 13 samples back and 12 ahead. For n = 64 only r = 13 to 51 has all its
    // neighbours inside the frame; the other outputs must be exactly zero.
    if (r < 13 || r >= n - 12) {
      EXPECT_EQ(y[r], 0.0) << r;
    } else {
      // With an input of all ones the output is the plain sum of the 26 coefficients.
      EXPECT_NEAR(y[r], 1.0004, 1e-12) << r;
    }
  }
}

TEST(Lowpass, EqualsTheDirectSumBitForBit) {
  const int n = 300;
  std::vector<double> u(n), y(n);
  unsigned st = 7;
  for (auto& v : u) {
    // Unsigned arithmetic wraps by definition, so the generator gives the same values on every
    // platform with a 32-bit unsigned int.
    st = st * 1103515245u + 12345u;
    v = static_cast<double>(static_cast<int>((st >> 9) % 65535) - 32767) * 0.07 * ((st & 1) ? 1 : -1);
  }
  sonidra::lowpassFrame(u.data(), y.data(), n);
  for (int r = 13; r < n - 12; ++r) {
    double sum = 0.0;
    // Floating-point addition depends on its order. The sum runs from k = -13 upward, and the
    // engine has to give the same result as this order for the exact comparison to hold.
    for (int k = -13; k <= 12; ++k) sum += sonidra::kLowpass[k + 13] * u[r + k];
    ASSERT_EQ(y[r], sum) << r;
  }
}

TEST(MarkFrame, ClampsToSymmetricRangeAndSparesTheEdges) {
  const int n = 64;
  std::vector<int16_t> x(n);
  for (int i = 0; i < n; ++i) x[i] = i % 2 ? 32767 : -32768;
  std::vector<int16_t> original = x;
  std::vector<double> q(n, -1.0), u(n), y(n);
  // Each sign matches the sign of its sample, and the samples already sit at the ends of the
  // 16-bit range.
  for (int i = 0; i < n; ++i) q[i] = i % 2 ? 1.0 : -1.0;
  sonidra::markFrame(x.data(), 1, n, q.data(), 0.5, u.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(x[i], -32767) << i;
    if (i < 13 || i >= n - 12) {
      // No marking at the edges, apart from the clamp of -32768.
      EXPECT_EQ(x[i], original[i] == -32768 ? -32767 : original[i]) << i;
    }
  }
  // Interleaved stride: the other channel is untouched.
  std::vector<int16_t> stereo(2 * n, 1000);
  std::vector<double> plus(n, 1.0);
  // Starting at the second sample with a stride of 2 marks only the right channel. The samples at
  // even positions must keep their value of 1000.
  sonidra::markFrame(stereo.data() + 1, 2, n, plus.data(), 0.07, u.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(stereo[2 * i], 1000);
    const int expected = i >= 13 && i < n - 12 ? 1000 + 70 : 1000;  // trunc(1000 * 0.07 * 1.0004)
    EXPECT_EQ(stereo[2 * i + 1], expected) << i;
  }
}

// The plain definition of marking, one sample at a time, against the
// engine's vectorised one: equal samples for frame lengths around the
// vector block, below the filter's length, with and without a stride.
TEST(MarkFrame, EqualsThePlainDefinitionBitForBit) {
  struct Case {
    int n, stride;
    double alpha;
  };
  // Lengths 20 and 25 leave no sample with a full filter span (r >= 13 and r < n - 12 cannot both
  // hold), so marking reduces to the clamp there. Length 26 would be the first with a filtered
  // sample.
  const Case cases[] = {{20, 1, 0.07}, {25, 1, 0.07}, {40, 2, 0.5}, {41, 1, 1.0}, {57, 2, 0.07},
                        {1024, 1, 0.07}, {1024, 2, 1.0}, {4099, 2, 0.33}};
  unsigned st = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " stride " + std::to_string(c.stride));
    std::vector<int16_t> x(static_cast<size_t>(c.n) * c.stride);
    for (auto& v : x) {
      st = st * 1103515245u + 12345u;
      // Taking all 16 bits covers the whole range, including -32768, the one value that the clamp
      // changes even without a mark.
      v = static_cast<int16_t>((st >> 8) & 0xffff);
    }
    std::vector<double> q(c.n), u(c.n);
    for (auto& v : q) {
      st = st * 1103515245u + 12345u;
      v = (st >> 16) & 1 ? 1.0 : -1.0;
    }
    std::vector<int16_t> expected = x;
    std::vector<double> plainU(c.n);
    // The absolute value is taken in int because 32768, the magnitude of -32768, does not fit in
    // int16_t.
    for (int i = 0; i < c.n; ++i)
      plainU[i] = static_cast<double>(std::abs(static_cast<int>(x[static_cast<size_t>(i) * c.stride]))) * q[i] * c.alpha;
    for (int r = 0; r < c.n; ++r) {
      double y = 0.0;
      if (r >= 13 && r < c.n - 12)
        for (int k = -13; k <= 12; ++k) y += sonidra::kLowpass[k + 13] * plainU[r + k];
      int16_t& e = expected[static_cast<size_t>(r) * c.stride];
      // The mark is cut toward zero and narrowed to 16 bits before it is added. The addition
      // itself is done in int, so 32767 + 70 reaches the clamp as 32837 and ends as 32767 instead
      // of wrapping.
      e = static_cast<int16_t>(std::clamp(e + static_cast<int16_t>(static_cast<int>(y)), -32767, 32767));
    }
    sonidra::markFrame(x.data(), c.stride, c.n, q.data(), c.alpha, u.data());
    // The whole buffer is compared, so with a stride of 2 a write to the samples in between would
    // fail too.
    ASSERT_EQ(x, expected);
  }
}

// Returns 2n pseudo-random samples from -32767 to 32767. The correlation at lag j reads w[j] to
// w[j + n - 1], so n lags need two periods of input.
std::vector<double> window(int n, unsigned seed) {
  std::vector<double> w(2 * n);
  unsigned st = seed;
  for (auto& v : w) {
    st = st * 1103515245u + 12345u;
    v = static_cast<double>(static_cast<int>((st >> 9) % 65535) - 32767);
  }
  return w;
}

TEST(Correlator, EqualsTheDirectSumAtEveryLag) {
  const int n = 256;
  std::vector<double> s;
  buildKeySequence(5, n, s);
  const auto w = window(n, 3);
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference" : "fftw");
    sonidra::Correlator c;
    ASSERT_TRUE(c.init(s, reference));
    std::vector<double> out(n);
    c.correlate(w.data(), out.data());
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int m = 0; m < n; ++m) sum += w[j + m] * s[m];
      // The correlator returns magnitudes and leaves the factor 2n in its result. The tolerance,
      // about 16.8 for n = 256, is a millionth of what one full-scale sample contributes.
      EXPECT_NEAR(out[j], 2.0 * n * std::fabs(sum), 1e-6 * 2 * n * 32767) << j;
    }
  }
}

TEST(Correlator, FftwAgreesWithTheReferenceTransformWithin1e9) {
  for (int n : {32, 4096, 32768}) {
    SCOPED_TRACE(n);
    std::vector<double> s;
    buildKeySequence(4711, n, s);
    sonidra::Correlator fast, reference;
    ASSERT_TRUE(fast.init(s, false));
    ASSERT_TRUE(reference.init(s, true));
    for (unsigned seed : {1u, 2u}) {
      const auto w = window(n, seed);
      std::vector<double> a(n), b(n);
      fast.correlate(w.data(), a.data());
      reference.correlate(w.data(), b.data());
      // The outputs are magnitudes, so the largest value is the peak. The error is measured
      // against it and not lag by lag, because a lag whose terms nearly cancel has a large
      // relative error from rounding alone.
      double scale = 0;
      for (double v : b) scale = std::max(scale, v);
      for (int j = 0; j < n; ++j) ASSERT_LE(std::fabs(a[j] - b[j]), 1e-9 * scale) << j;
    }
  }
}

}  // namespace

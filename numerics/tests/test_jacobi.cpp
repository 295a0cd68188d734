/*
 * Tests the eigenvalue solver jacobi and the sorter eigsrt on generated symmetric matrices and on
 * small fixed ones. Matrices are stored by rows and eigenvector k is column k of v, so its
 * component i sits at v[i * n + k]. The solver fills d and v, and eigsrt then reorders both
 * together, which keeps each value with its vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/jacobi.h"

namespace {

std::vector<double> symmetric(int n, unsigned salt) {
  std::vector<double> a(static_cast<size_t>(n * n));
  unsigned s = salt;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      s = s * 1103515245u + 12345u;
      // The remainder runs from 0 to 2000, giving entries from -10 to 10 in steps of 0.01.
      const double v = static_cast<double>((s >> 8) % 2001) / 100.0 - 10.0;
      a[static_cast<size_t>(i * n + j)] = a[static_cast<size_t>(j * n + i)] = v;
    }
  }
  return a;
}

}  // namespace

TEST(Jacobi, DiagonalisesSymmetricMatrices) {
  for (int n : {1, 2, 3, 4, 7}) {
    for (unsigned salt : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " salt=" << salt);
      const auto original = symmetric(n, salt);
      // The solver gets a writable copy, because the eigenvector check below needs the input
      // matrix unchanged.
      auto a = original;
      std::vector<double> d(static_cast<size_t>(n)), v(static_cast<size_t>(n * n));
      const auto result = numerics::jacobi(a.data(), n, d.data(), v.data());
      EXPECT_TRUE(result.converged);
      numerics::eigsrt(d.data(), v.data(), n);
      // Values must come out in descending order; for n = 1 there is no pair to compare.
      for (int k = 0; k + 1 < n; ++k) EXPECT_GE(d[static_cast<size_t>(k)], d[static_cast<size_t>(k + 1)]);
      for (int k = 0; k < n; ++k) {
        // A v_k = d_k v_k, and the columns are orthonormal.
        for (int i = 0; i < n; ++i) {
          double av = 0;
          for (int j = 0; j < n; ++j) av += original[static_cast<size_t>(i * n + j)] * v[static_cast<size_t>(j * n + k)];
          EXPECT_NEAR(av, d[static_cast<size_t>(k)] * v[static_cast<size_t>(i * n + k)], 1e-9);
        }
        for (int l = 0; l < n; ++l) {
          double dot = 0;
          for (int i = 0; i < n; ++i) dot += v[static_cast<size_t>(i * n + k)] * v[static_cast<size_t>(i * n + l)];
          // Pairs with k == l check unit length, the others check that the columns are
          // perpendicular.
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12);
        }
      }
    }
  }
}

TEST(Jacobi, DiagonalInputNeedsNoRotation) {
  double a[9] = {1, 0, 0, 0, 5, 0, 0, 0, 3};
  double d[3], v[9];
  const auto result = numerics::jacobi(a, 3, d, v);
  EXPECT_TRUE(result.converged);
  EXPECT_EQ(result.rotations, 0);
  // The pass that finds nothing to rotate still counts as a sweep.
  EXPECT_EQ(result.sweeps, 1);
  numerics::eigsrt(d, v, 3);
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[2], 1);
  // Columns follow their eigenvalues exactly: column 0 is e_y.
  const double expected[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  // Read down the columns, expected holds e_y, e_z and e_x, the input positions of 5, 3 and 1.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(Jacobi, EigsrtPicksTheLaterOfEqualValues) {
  double d[3] = {2, 2, 1};
  double v[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  numerics::eigsrt(d, v, 3);
  // The >= comparison moves the second 2 to the front.
  const double expected[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  // The sorted values are 2, 2, 1 whichever equal value moves, so only the swapped first two
  // columns reveal the choice.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(Jacobi, NonFiniteInputEndsAfterFiftySweeps) {
  // NaN never compares equal to zero, so the off-diagonal part cannot be found to vanish and the
  // sweep limit has to end the run.
  double a[9] = {1, NAN, 0, NAN, 2, 0, 0, 0, 3};
  double d[3], v[9];
  const auto result = numerics::jacobi(a, 3, d, v);
  EXPECT_FALSE(result.converged);
  EXPECT_EQ(result.sweeps, 50);
}

#pragma once
// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic Jacobi
// method (routine jacobi of Numerical Recipes in C, indices from 0, double
// precision), and the descending sort of the result (routine eigsrt).
//
// Matrices are n x n, row-major, in caller-owned storage of n * n doubles.
#include <cstddef>

namespace numerics {

struct JacobiResult {
  int rotations = 0;       ///< number of Jacobi rotations applied
  int sweeps = 0;          ///< sweeps started (at most 50)
  bool converged = false;  ///< false when 50 sweeps ended with off-diagonal mass left
};

/// Diagonalises the symmetric matrix `a`.
/// Thresholds as published: during the first three sweeps only elements above
/// 0.2 * sm / n^2 are rotated away (sm = sum of |off-diagonal| of the upper
/// triangle); from the fifth sweep an element that is negligible against both
/// diagonal entries (100 |a_pq| adds nothing to them) is set to zero. After 50
/// sweeps the current estimates are kept and `converged` is false; nothing is
/// reported otherwise.
/// @param a  n x n matrix; the elements above the diagonal are destroyed
/// @param n  order, >= 1
/// @param d  out: n eigenvalues (unsorted)
/// @param v  out: n x n matrix whose column k is the normalised eigenvector of d[k]
JacobiResult jacobi(double* a, int n, double* d, double* v);

/// Sorts eigenvalues into descending order and swaps the eigenvector columns
/// along (straight insertion; of equal values the later one is picked first).
void eigsrt(double* d, double* v, int n);

}  // namespace numerics

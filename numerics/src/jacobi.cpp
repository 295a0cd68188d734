/*
 * Rotates off-diagonal elements of a symmetric matrix to zero, sweep after sweep, until the upper
 * triangle sums to exactly zero. The eigenvalues build up in d, while v starts as the identity and
 * takes the same rotations, so its columns become the eigenvectors. eigsrt is a separate step on
 * the finished d and v.
 */
#include "numerics/jacobi.h"

#include <cmath>
#include <vector>

namespace numerics {
namespace {

// The published ROTATE step on elements (i, j) and (k, l).
inline void rotate(double* m, int n, int i, int j, int k, int l, double s, double tau) {
  const double g = m[i * n + j];
  const double h = m[k * n + l];
  m[i * n + j] = g - s * (h + g * tau);
  m[k * n + l] = h + s * (g - h * tau);
}

}  // namespace

JacobiResult jacobi(double* a, int n, double* d, double* v) {
  JacobiResult result;
  if (n < 1) {
    result.converged = true;
    return result;
  }
  const auto un = static_cast<size_t>(n);
  std::vector<double> b(un), z(un);
  for (int ip = 0; ip < n; ++ip) {
    for (int iq = 0; iq < n; ++iq) v[ip * n + iq] = 0.0;
    v[ip * n + ip] = 1.0;
  }
  for (int ip = 0; ip < n; ++ip) {
    b[static_cast<size_t>(ip)] = d[ip] = a[ip * n + ip];
    z[static_cast<size_t>(ip)] = 0.0;
  }
  for (int i = 1; i <= 50; ++i) {
    result.sweeps = i;
    double sm = 0.0;
    for (int ip = 0; ip < n - 1; ++ip) {
      for (int iq = ip + 1; iq < n; ++iq) sm += std::fabs(a[ip * n + iq]);
    }
    if (sm == 0.0) {
      result.converged = true;
      return result;
    }
    const double tresh = i < 4 ? 0.2 * sm / (n * n) : 0.0;
    for (int ip = 0; ip < n - 1; ++ip) {
      for (int iq = ip + 1; iq < n; ++iq) {
        double& apq = a[ip * n + iq];
        const double g = 100.0 * std::fabs(apq);
        if (i > 4 && std::fabs(d[ip]) + g == std::fabs(d[ip]) && std::fabs(d[iq]) + g == std::fabs(d[iq])) {
          apq = 0.0;
        } else if (std::fabs(apq) > tresh) {
          double h = d[iq] - d[ip];
          double t = 0.0;
          // With h this large against apq, theta squared could overflow, so t takes its limit 1 /
          // (2 theta).
          if (std::fabs(h) + g == std::fabs(h)) {
            t = apq / h;
          } else {
            const double theta = 0.5 * h / apq;
            // The smaller root of t^2 + 2 theta t - 1 = 0 keeps the rotation within 45 degrees.
            // For the matrix 2 1 / 1 2, theta is 0 and t is 1, giving eigenvalues 1 and 3.
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1 + t * t);
          const double s = t * c;
          const double tau = s / (1.0 + c);
          h = t * apq;
          z[static_cast<size_t>(ip)] -= h;
          z[static_cast<size_t>(iq)] += h;
          d[ip] -= h;
          d[iq] += h;
          apq = 0.0;
          // The three ranges of j keep each access above the diagonal, so the diagonal and lower
          // triangle of a stay as passed in.
          for (int j = 0; j < ip; ++j) rotate(a, n, j, ip, j, iq, s, tau);
          for (int j = ip + 1; j < iq; ++j) rotate(a, n, ip, j, j, iq, s, tau);
          for (int j = iq + 1; j < n; ++j) rotate(a, n, ip, j, iq, j, s, tau);
          for (int j = 0; j < n; ++j) rotate(v, n, j, ip, j, iq, s, tau);
          ++result.rotations;
        }
      }
    }
    // b holds the diagonal from the start of the sweep and z the summed corrections; rebuilding d
    // from them limits the rounding error left by many small updates.
    for (int ip = 0; ip < n; ++ip) {
      const auto up = static_cast<size_t>(ip);
      b[up] += z[up];
      d[ip] = b[up];
      z[up] = 0.0;
    }
  }
  return result;
}

void eigsrt(double* d, double* v, int n) {
  for (int i = 0; i < n - 1; ++i) {
    int k = i;
    double p = d[k];
    for (int j = i + 1; j < n; ++j) {
      if (d[j] >= p) p = d[k = j];
    }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 0; j < n; ++j) {
        // The eigenvalue is already stored in d[i], so p is free to serve as the swap temporary.
        p = v[j * n + i];
        v[j * n + i] = v[j * n + k];
        v[j * n + k] = p;
      }
    }
  }
}

}  // namespace numerics

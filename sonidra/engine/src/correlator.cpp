// FFT correlation of a window with the key sequence. The radix-2 routine of
// numerics defines the result; FFTW's real transforms compute the same
// correlation in about a quarter of the time and are used by default (a test
// holds the two within 1e-9 relative).
#include "fftw_owned.h"
#include "sonidra/engine/engine.h"

#include "numerics/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace sonidra {

namespace {
using RealBuffer = fftw::Real;
using ComplexBuffer = fftw::Complex;
using Plan = fftw::Plan;
}  // namespace

// Holds the state behind one prepared key: the transformed key stays fixed after init, while the
// other buffers are scratch that each run overwrites. The order of calls is init, then fill
// input() with 2N samples, then run, runAccumulate or correlate. Only one of the two buffer groups
// is allocated, as the reference flag decides.
struct Correlator::Impl {
  int n = 0;  // N; transforms have 2N points
  bool reference = false;
  // FFTW path
  RealBuffer real;
  ComplexBuffer spectrum;
  // Kept apart from spectrum because each forward transform overwrites that buffer and FFTW's
  // complex-to-real transform destroys its input.
  ComplexBuffer keySpectrum;
  // Both plans are bound to the addresses of real and spectrum, so those buffers must not be
  // reallocated while the plans are in use.
  Plan forward;
  Plan inverse;
  // reference path
  std::vector<double> refData;
  std::vector<double> refKey;
  std::vector<double> refInput;
};

Correlator::Correlator() : m_impl(nullptr) {}
Correlator::~Correlator() { delete m_impl; }

// Zero-pads the N key values to 2N and stores their transform. After false the object must not be
// run, but init may be called again, since it drops the old state first.
bool Correlator::init(const std::vector<double>& s, bool reference) {
  delete m_impl;
  m_impl = new (std::nothrow) Impl;
  if (!m_impl) return false;
  Impl& im = *m_impl;
  const int n = static_cast<int>(s.size());
  im.n = n;
  im.reference = reference;
  const size_t m = 2 * static_cast<size_t>(n);
  if (reference) {
    try {
      im.refData.assign(2 * m, 0.0);
      im.refKey.assign(2 * m, 0.0);
      im.refInput.assign(m, 0.0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int i = 0; i < n; ++i) im.refKey[2 * static_cast<size_t>(i)] = s[static_cast<size_t>(i)];
    numerics::four1(im.refKey.data(), m, 1);
    return true;
  }
  if (m > static_cast<size_t>(std::numeric_limits<int>::max())) return false;  // FFTW sizes are ints
  im.real.reset(fftw_alloc_real(m));
  // The spectrum of 2N real values is conjugate-symmetric, so N + 1 bins describe it fully: N = 4
  // gives 8 points and 5 bins.
  im.spectrum.reset(fftw_alloc_complex(m / 2 + 1));
  im.keySpectrum.reset(fftw_alloc_complex(m / 2 + 1));
  if (!im.real || !im.spectrum || !im.keySpectrum) return false;
  im.forward.reset(fftw_plan_dft_r2c_1d(static_cast<int>(m), im.real.get(), im.spectrum.get(), FFTW_ESTIMATE));
  im.inverse.reset(fftw_plan_dft_c2r_1d(static_cast<int>(m), im.spectrum.get(), im.real.get(), FFTW_ESTIMATE));
  if (!im.forward || !im.inverse) return false;
  double* r = im.real.get();
  for (size_t i = 0; i < m; ++i) r[i] = i < static_cast<size_t>(n) ? s[i] : 0.0;
  fftw_execute(im.forward.get());
  for (size_t k = 0; k <= m / 2; ++k) {
    im.keySpectrum.get()[k][0] = im.spectrum.get()[k][0];
    im.keySpectrum.get()[k][1] = im.spectrum.get()[k][1];
  }
  return true;
}

// On the FFTW path this is also the buffer the inverse transform writes to, so the 2N samples must
// be filled in again before every run.
double* Correlator::input() { return m_impl->reference ? m_impl->refInput.data() : m_impl->real.get(); }

void Correlator::correlate(const double* window, double* out) {
  std::copy(window, window + 2 * static_cast<size_t>(m_impl->n), input());
  run(out);
}

void Correlator::run(double* out) { transform(out, false); }

void Correlator::runAccumulate(double* acc) { transform(acc, true); }

// Writes or adds 2N * |sum of window[j + i] * s[i]| for lags j = 0 .. N-1; neither inverse divides
// by 2N. With s = {1, -1} and window {3, 1, 4, 2} the sums are 2 and -3, giving 8 and 12. Lags
// stop at N-1, so j + i stays inside the window and nothing wraps around. When accumulating, the
// caller must have initialised the array.
void Correlator::transform(double* out, bool accumulate) {
  Impl& im = *m_impl;
  const size_t n = static_cast<size_t>(im.n);
  const size_t m = 2 * n;
  if (im.reference) {
    double* d = im.refData.data();
    const double* window = im.refInput.data();
    for (size_t i = 0; i < m; ++i) {
      d[2 * i] = window[i];
      d[2 * i + 1] = 0.0;
    }
    numerics::four1(d, m, 1);
    const double* k = im.refKey.data();
    for (size_t i = 0; i < m; ++i) {
      const double re = d[2 * i], imv = d[2 * i + 1];
      // Conjugating the key's spectrum turns the product into a correlation; without the minus
      // sign it would be a convolution.
      const double kr = k[2 * i], ki = -k[2 * i + 1];
      d[2 * i] = re * kr - imv * ki;
      d[2 * i + 1] = re * ki + imv * kr;
    }
    numerics::four1(d, m, -1);
    for (size_t j = 0; j < n; ++j) {
      if (accumulate)
        out[j] += std::fabs(d[2 * j]);
      else
        out[j] = std::fabs(d[2 * j]);
    }
    return;
  }
  double* r = im.real.get();
  fftw_execute(im.forward.get());
  fftw_complex* x = im.spectrum.get();
  const fftw_complex* k = im.keySpectrum.get();
  for (size_t i = 0; i <= n; ++i) {
    const double re = x[i][0], imv = x[i][1];
    const double kr = k[i][0], ki = -k[i][1];
    x[i][0] = re * kr - imv * ki;
    x[i][1] = re * ki + imv * kr;
  }
  fftw_execute(im.inverse.get());
  if (accumulate) {
    for (size_t j = 0; j < n; ++j) out[j] += std::fabs(r[j]);
  } else {
    for (size_t j = 0; j < n; ++j) out[j] = std::fabs(r[j]);
  }
}

}  // namespace sonidra

#pragma once
// Radix-2 complex fast Fourier transform in the classic Danielson-Lanczos
// form: bit-reversal reordering followed by butterflies whose twiddle factors
// come from the trigonometric recurrence. The audio watermark correlation is
// defined on this exact routine, so its rounding behaviour is the reference
// that faster transforms are checked against.

#include <cstddef>

namespace numerics {

/// 2*pi as the decimal literal the recurrence is defined with.
inline constexpr double kFftTwoPi = 6.28318530717959;

/// In-place complex FFT of @p n points.
/// @param data  2*n doubles, interleaved real and imaginary parts
///              (data[2k] = Re x_k, data[2k+1] = Im x_k)
/// @param n     number of complex points, a power of two (n >= 1)
/// @param isign +1 for the transform with exp(+2*pi*i*jk/n), -1 for
///              exp(-2*pi*i*jk/n); neither direction is scaled by 1/n, so a
///              forward/inverse pair multiplies the input by n.
/// @returns false (and leaves data untouched) when n is not a power of two
///          or isign is neither +1 nor -1.
bool four1(double* data, std::size_t n, int isign);

}  // namespace numerics

#pragma once
// Sums of a pixel's 3 x 3 neighbourhood, the local mean both the calibrated
// decision and the logo extraction compare each pixel with, and the widening
// loads they are built from. Rows are given by their above/here/below
// pointers; index j must have a neighbour either side.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "watermark/watermark_internal.h"

#if defined(IMAGE_ENGINE_AVX2)
#include <immintrin.h>
#endif

namespace image_engine::detail {

inline int boxSum3x3(const uint8_t* above, const uint8_t* here, const uint8_t* below, int j) {
  return above[j - 1] + above[j] + above[j + 1] + here[j - 1] + here[j] + here[j + 1] + below[j - 1] + below[j] +
         below[j + 1];
}

#if defined(__SSE2__)
/// Eight pixels from @p p widened to 16-bit lanes.
inline __m128i widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

/// The sums of pixels j .. j+7 in 16-bit lanes (at most 9 x 255 = 2295).
inline __m128i boxSum3x3x8(const uint8_t* above, const uint8_t* here, const uint8_t* below, int j) {
  const __m128i left = _mm_add_epi16(_mm_add_epi16(widen8(above + j - 1), widen8(here + j - 1)), widen8(below + j - 1));
  const __m128i mid = _mm_add_epi16(_mm_add_epi16(widen8(above + j), widen8(here + j)), widen8(below + j));
  const __m128i right =
      _mm_add_epi16(_mm_add_epi16(widen8(above + j + 1), widen8(here + j + 1)), widen8(below + j + 1));
  return _mm_add_epi16(_mm_add_epi16(left, mid), right);
}
#endif

#if defined(IMAGE_ENGINE_AVX2)
/// Sixteen pixels from @p p widened to 16-bit lanes.
IMAGE_ENGINE_AVX2_TARGET inline __m256i widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

/// boxSum3x3x8 for pixels j .. j+15.
IMAGE_ENGINE_AVX2_TARGET inline __m256i boxSum3x3x16(const uint8_t* above, const uint8_t* here, const uint8_t* below,
                                                     int j) {
  const __m256i left =
      _mm256_add_epi16(_mm256_add_epi16(widen16(above + j - 1), widen16(here + j - 1)), widen16(below + j - 1));
  const __m256i mid = _mm256_add_epi16(_mm256_add_epi16(widen16(above + j), widen16(here + j)), widen16(below + j));
  const __m256i right =
      _mm256_add_epi16(_mm256_add_epi16(widen16(above + j + 1), widen16(here + j + 1)), widen16(below + j + 1));
  return _mm256_add_epi16(_mm256_add_epi16(left, mid), right);
}
#endif

}  // namespace image_engine::detail

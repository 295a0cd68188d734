/*
 * Builds repeatable test pictures from a seed and wraps the long embed and detect calls, so a test
 * states just the arguments it varies. A typical path is sampleGrey for the input, embedGrey to
 * mark it, rotated or resized to distort the marked plane, then detect to look for the key. The
 * helpers share no state: each returns a matrix or struct that the caller owns, and embedGrey
 * writes into a plane the caller has allocated.
 */
#pragma once
// Generated planes and small helpers shared by the watermark tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "image_engine/byte_matrix.h"
#include "image_engine/watermark.h"
#include "watermark/watermark_internal.h"
#include "image_engine/sample_image.h"

namespace image_engine::testing {

inline std::unique_ptr<ByteMatrix> filled(int rows, int columns, uint8_t value) {
  auto m = ByteMatrix::create(rows, columns);
  m->fill(value);
  return m;
}

inline std::unique_ptr<ByteMatrix> copyOf(const ByteMatrix& m) {
  auto c = ByteMatrix::create(m.rows(), m.columns());
  std::memcpy(c->data(), m.data(), m.size());
  return c;
}

// The shape is compared first, so memcmp runs only on buffers of the same length, and a 2 x 8
// plane never equals a 4 x 4 plane holding the same bytes.
inline bool equal(const ByteMatrix& a, const ByteMatrix& b) {
  return a.rows() == b.rows() && a.columns() == b.columns() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

inline long countValue(const ByteMatrix& m, uint8_t value) {
  long n = 0;
  for (size_t k = 0; k < m.size(); ++k) n += m.data()[k] == value ? 1 : 0;
  return n;
}

/// Colour planes of the sample picture.
struct SamplePlanes {
  ByteMatrixPtr red, green, blue;
};

inline SamplePlanes makeSamplePicture(int rows, int columns, uint32_t seed = 1) {
  Image image;
  // A failed generation gives three null planes, so a caller that dereferences them relies on rows
  // and columns the generator accepts.
  if (makeSampleImage(image, rows, columns, true, seed) != kFormatOk) return {};
  return {std::move(image.red), std::move(image.green), std::move(image.blue)};
}

/// Grey plane of the sample picture (its luminance).
inline std::unique_ptr<ByteMatrix> sampleGrey(int rows, int columns, uint32_t seed = 1) {
  SamplePlanes p = makeSamplePicture(rows, columns, seed);
  auto y = ByteMatrix::create(rows, columns);
  luminance(p.red.get(), p.green.get(), p.blue.get(), *y, rows, columns);
  return y;
}

/// Result of one detectWatermark call with fresh maps.
struct Detection {
  // Starting values, replaced by the return value of detectWatermark and by what it writes through
  // the pointers.
  int result = -99;
  double log10Probability = 0.0;
  float ratio = -1.0f;
  std::unique_ptr<ByteMatrix> tamperMap;
  std::unique_ptr<ByteMatrix> regionMap;
};

// The defaults leave the geometry search off, with angle 0 and scale 128, which stands for unit
// size. No logo is passed, and the key's level keeps its default.
inline Detection detect(int32_t key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows,
                        int columns, bool isColour, int usage, int geometrySearch = 0, int firstAngle = 0,
                        int lastAngle = 0, int angleStep = 1, int smallestScale = 128, int largestScale = 128,
                        int scaleStep = 1) {
  Detection d;
  d.tamperMap = ByteMatrix::create(rows, columns);
  d.regionMap = ByteMatrix::create(rows, columns);
  WatermarkKey k;
  k.key = key;
  d.result = detectWatermark(k, red, green, blue, d.tamperMap.get(), rows, columns, isColour, &d.log10Probability,
                             &d.ratio, usage, d.regionMap.get(), 0, nullptr, nullptr, 0, 0, geometrySearch, firstAngle,
                             lastAngle, angleStep, smallestScale, largestScale, scaleStep);
  return d;
}

inline int embedGrey(int32_t key, int level, const ByteMatrix& in, ByteMatrix& out, int usage) {
  WatermarkKey k;
  k.key = key;
  k.level = level;
  return embedWatermark(k, &in, nullptr, nullptr, in.rows(), in.columns(), false, &out, nullptr, nullptr, usage, 0,
                        nullptr, 0, 0);
}

/// Bilinear sample with edge replication.
inline double sampleAt(const ByteMatrix& m, double y, double x) {
  const auto at = [&](int r, int c) {
    r = r < 0 ? 0 : (r >= m.rows() ? m.rows() - 1 : r);
    c = c < 0 ? 0 : (c >= m.columns() ? m.columns() - 1 : c);
    return static_cast<double>(m[r][c]);
  };
  // floor, not truncation, keeps the fraction in 0..1 for negative positions: y = -0.25 gives y0 =
  // -1 and fy = 0.75, and row -1 is then clamped to row 0.
  const int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
  const double fy = y - y0, fx = x - x0;
  return (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x0 + 1)) +
         fy * ((1 - fx) * at(y0 + 1, x0) + fx * at(y0 + 1, x0 + 1));
}

/// The picture turned by `degrees` about its centre in the sense rotatePattern uses.
inline std::unique_ptr<ByteMatrix> rotated(const ByteMatrix& in, double degrees) {
  const int rows = in.rows(), columns = in.columns();
  auto out = ByteMatrix::create(rows, columns);
  const double t = degrees * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      // Works backwards from each output pixel to its source position, so no holes appear. At 90
      // degrees the pixel 10 right of the centre reads the one 10 below it. The size stays the
      // same, so turned corners are cut off and gaps repeat edge pixels.
      const double di = i - rows / 2, dj = j - columns / 2;
      const double si = di * c + dj * s + rows / 2, sj = -di * s + dj * c + columns / 2;
      (*out)[i][j] = static_cast<uint8_t>(std::lround(sampleAt(in, si, sj)));
    }
  return out;
}

/// The picture resized by `factor`.
inline std::unique_ptr<ByteMatrix> resized(const ByteMatrix& in, double factor) {
  // Sizes are truncated: 512 at factor 0.9 is 460.8 and becomes 460.
  const int rows = static_cast<int>(in.rows() * factor), columns = static_cast<int>(in.columns() * factor);
  auto out = ByteMatrix::create(rows, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      (*out)[i][j] = static_cast<uint8_t>(std::lround(sampleAt(in, i / factor, j / factor)));
  return out;
}

}  // namespace image_engine::testing

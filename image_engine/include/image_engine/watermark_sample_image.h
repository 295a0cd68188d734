#pragma once
// A reproducible natural-looking picture for tests, benchmarks and demos:
// smooth colour gradients, a few hard-edged shapes, a periodic texture and
// pixel noise, kept away from 0 and 255. A flat or purely synthetic field
// would say little about a mark that lives in local differences.
#include <cmath>
#include <cstdint>
#include <memory>

#include "image_engine/byte_matrix.h"

namespace image_engine {

/// Planes of a generated sample picture.
struct SamplePlanes {
  std::unique_ptr<ByteMatrix> red;
  std::unique_ptr<ByteMatrix> green;
  std::unique_ptr<ByteMatrix> blue;
};

/// Fills rows x columns colour planes with the sample picture of `seed`.
/// @returns planes, all null when memory is short.
inline SamplePlanes makeSamplePicture(int rows, int columns, uint32_t seed = 1) {
  SamplePlanes p;
  p.red = ByteMatrix::create(rows, columns);
  p.green = ByteMatrix::create(rows, columns);
  p.blue = ByteMatrix::create(rows, columns);
  if (!p.red || !p.green || !p.blue) return SamplePlanes{};
  uint32_t state = seed * 2654435761u + 12345u;
  const auto noise = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 24) % 13) - 6;  // -6..6
  };
  const double cr = rows * 0.55, cc = columns * 0.4, radius = 0.22 * (rows < columns ? rows : columns);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double y = static_cast<double>(i) / rows, x = static_cast<double>(j) / columns;
      double r = 70 + 90 * x + 30 * y;
      double g = 90 + 70 * y - 20 * x;
      double b = 150 - 60 * x + 20 * std::sin(6.0 * y);
      // Texture: woven sinusoids of a few pixels' period, stronger on the right.
      const double t = (6 + 10 * x) * std::sin(0.9 * i + 0.35 * j) * std::cos(0.23 * j - 0.5 * i);
      r += t;
      g += 0.8 * t;
      b += 0.6 * t;
      // Hard edges: a bright disc and a dark band.
      const double dr = i - cr, dc = j - cc;
      if (dr * dr + dc * dc < radius * radius) {
        r += 35;
        g += 25;
        b -= 20;
      }
      if (j > columns * 3 / 4 && i > rows / 5 && i < rows * 2 / 5) {
        r -= 40;
        g -= 35;
        b -= 30;
      }
      const auto store = [](double v) {
        const int q = static_cast<int>(std::lround(v));
        return static_cast<uint8_t>(q < 12 ? 12 : (q > 243 ? 243 : q));
      };
      (*p.red)[i][j] = store(r + noise());
      (*p.green)[i][j] = store(g + noise());
      (*p.blue)[i][j] = store(b + noise());
    }
  }
  return p;
}

}  // namespace image_engine

#include "image_engine/sample_image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace image_engine {
namespace {

// Small, fast, reproducible generator (xorshift32); quality is irrelevant here.
struct Noise {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double uniform() { return (next() & 0xFFFFFF) / double(0x1000000); }
};

struct Disc {
  double r, c, radius;
  double colour[3];
};

}  // namespace

int makeSampleImage(Image& image, int rows, int columns, bool colour, uint32_t seed) {
  if (allocateImage(image, rows, columns, colour) != kFormatOk) return kMissingArgument;
  Noise noise{seed * 2654435761u + 1u};
  std::vector<Disc> discs(12);
  for (auto& d : discs) {
    d.r = noise.uniform() * rows;
    d.c = noise.uniform() * columns;
    d.radius = (0.05 + 0.15 * noise.uniform()) * std::min(rows, columns);
    for (double& v : d.colour) v = 30 + 200 * noise.uniform();
  }
  const double phase = noise.uniform() * 6.283;
  ByteMatrix* planes[3] = {image.red.get(), image.green.get(), image.blue.get()};
  const int planeCount = colour ? 3 : 1;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double y = double(i) / rows;
      const double x = double(j) / columns;
      double base[3] = {60 + 120 * x + 40 * y, 50 + 100 * y + 30 * std::sin(6 * x + phase), 140 - 80 * x * y};
      // Texture: a fabric-like weave in the lower half, a fine ripple elsewhere.
      const double texture = (y > 0.5) ? 18 * std::sin(j * 0.9) * std::sin(i * 0.7)
                                       : 6 * std::sin((i + j) * 0.35 + phase);
      for (const auto& d : discs) {
        const double dr = i - d.r;
        const double dc = j - d.c;
        if (dr * dr + dc * dc < d.radius * d.radius) {
          for (int p = 0; p < 3; ++p) base[p] = 0.3 * base[p] + 0.7 * d.colour[p];
        }
      }
      const double grain = (noise.uniform() - 0.5) * 16;
      for (int p = 0; p < planeCount; ++p) {
        const double value = (colour ? base[p] : (0.299 * base[0] + 0.587 * base[1] + 0.114 * base[2])) +
                             texture + grain;
        (*planes[p])[i][j] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  return kFormatOk;
}

}  // namespace image_engine

/*
 * Draws two kinds of synthetic picture, one of discs over a textured gradient and one resembling a
 * landscape, from a size and a seed. Each function allocates the image, draws its shapes from a
 * local Noise, then computes pixels in floating point and clamps them on storing. Shapes and
 * per-pixel grain share one number sequence, so adding, dropping or reordering a draw changes what
 * follows it. Nothing is kept between calls.
 */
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
  // Uses the low 24 bits, so the result can be 0 but never reaches 1.
  double uniform() { return (next() & 0xFFFFFF) / double(0x1000000); }
};

struct Disc {
  double r, c, radius;
  double colour[3];
};

}  // namespace

int makeSampleImage(Image& image, int rows, int columns, bool colour, uint32_t seed) {
  if (allocateImage(image, rows, columns, colour) != kFormatOk) return kMissingArgument;
  // The product wraps at 32 bits and spreads neighbouring seeds far apart; seed 0 starts at state
  // 1.
  Noise noise{seed * 2654435761u + 1u};
  std::vector<Disc> discs(12);
  for (auto& d : discs) {
    d.r = noise.uniform() * rows;
    d.c = noise.uniform() * columns;
    // Between 5 and 20 % of the shorter side: 5 to 20 pixels for 100 by 200.
    d.radius = (0.05 + 0.15 * noise.uniform()) * std::min(rows, columns);
    for (double& v : d.colour) v = 30 + 200 * noise.uniform();
  }
  const double phase = noise.uniform() * 6.283;
  // Only the first planeCount entries are dereferenced; a grey image uses just the first.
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
      // Later discs cover earlier ones. Each leaves 30 % of what was below, so two overlapping
      // discs leave 9 % of the background.
      for (const auto& d : discs) {
        const double dr = i - d.r;
        const double dc = j - d.c;
        if (dr * dr + dc * dc < d.radius * d.radius) {
          for (int p = 0; p < 3; ++p) base[p] = 0.3 * base[p] + 0.7 * d.colour[p];
        }
      }
      // One draw per pixel, shared by the channels, so the grain of -8 to 8 changes brightness and
      // not hue.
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

int makePhotoLikeImage(Image& image, int rows, int columns, uint32_t seed) {
  if (allocateImage(image, rows, columns, true) != kFormatOk) return kMissingArgument;
  // The different offset gives another sequence than makeSampleImage has for the same seed.
  Noise noise{seed * 2654435761u + 7u};
  // Hill line: a few slow waves around 45 % of the height.
  std::vector<int> horizon(static_cast<size_t>(columns));
  const double p1 = noise.uniform() * 6.283, p2 = noise.uniform() * 6.283;
  for (int j = 0; j < columns; ++j) {
    const double x = double(j) / columns;
    // The waves add at most 8.5 %, so for 200 rows the line stays between about 73 and 107.
    horizon[j] = static_cast<int>(rows * (0.45 + 0.06 * std::sin(7 * x + p1) + 0.025 * std::sin(23 * x + p2)));
  }
  struct Box {
    int top, left, bottom, right;
    double colour[3];
  };
  std::vector<Box> buildings(9);
  for (auto& b : buildings) {
    b.left = static_cast<int>(noise.uniform() * columns * 0.9);
    // May lie beyond the last column; the edges are only compared with j, never used as an index.
    b.right = b.left + static_cast<int>((0.04 + 0.08 * noise.uniform()) * columns);
    b.top = static_cast<int>(rows * (0.25 + 0.25 * noise.uniform()));
    b.bottom = static_cast<int>(rows * (0.62 + 0.1 * noise.uniform()));
    for (double& v : b.colour) v = 70 + 120 * noise.uniform();
  }
  ByteMatrix& r = *image.red;
  ByteMatrix& g = *image.green;
  ByteMatrix& bl = *image.blue;
  for (int i = 0; i < rows; ++i) {
    const double y = double(i) / rows;
    for (int j = 0; j < columns; ++j) {
      double c[3];
      if (i < horizon[j]) {  // sky: a smooth vertical gradient
        c[0] = 110 + 90 * y;
        c[1] = 150 + 70 * y;
        c[2] = 235 - 20 * y;
      } else {  // grass: green with a fine, irregular texture
        // The hash depends on position alone and takes nothing from the noise sequence. Its part
        // of blade runs from -11 to 11; subtracting a double avoids unsigned wrap-around.
        const uint32_t h = (static_cast<uint32_t>(i) * 73856093u) ^ (static_cast<uint32_t>(j) * 19349663u);
        const double blade = ((h >> 7) % 23) - 11.0 + 10 * std::sin(j * 0.8 + (i % 7));
        c[0] = 60 + 30 * y + 0.6 * blade;
        c[1] = 110 + 20 * y + blade;
        c[2] = 45 + 0.4 * blade;
      }
      for (const Box& b : buildings) {
        if (i < b.top || i >= b.bottom || j < b.left || j >= b.right) continue;
        // Windows repeat every 40 rows and 32 columns from the building's corner, covering offsets
        // 13 to 39 down and 11 to 23 across. Where buildings overlap, the last one wins.
        const bool window = ((i - b.top) % 40) > 12 && ((j - b.left) % 32) > 10 && ((j - b.left) % 32) < 24;
        for (int p = 0; p < 3; ++p) c[p] = window ? 0.35 * b.colour[p] + 20 : b.colour[p];
      }
      const double grain = (noise.uniform() - 0.5) * 6;
      r[i][j] = static_cast<uint8_t>(std::clamp(c[0] + grain, 0.0, 255.0));
      g[i][j] = static_cast<uint8_t>(std::clamp(c[1] + grain, 0.0, 255.0));
      bl[i][j] = static_cast<uint8_t>(std::clamp(c[2] + grain, 0.0, 255.0));
    }
  }
  return kFormatOk;
}

}  // namespace image_engine

/*
 * Makes a synthetic raw video that is the same for the same seed and sizes. A noise canvas larger
 * than the frame is drawn once, and each frame is a window cut from it at a moving offset. The
 * writer saves these windows as luma files, with flat chroma planes where the mode has them.
 */
#include "cinetra/app/sample.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>

#include "cinetra/io/raw_yuv_source.h"

namespace cinetra::app {

/// A smooth random texture (bilinear coarse noise plus fine grain) larger
/// than the frame; frame f shows it shifted by (f*vy, f*vx).
std::vector<std::vector<uint8_t>> sampleFrames(int32_t rows, int32_t cols, int32_t count, int32_t vy, int32_t vx,
                                               uint32_t seed) {
  std::mt19937 rng(seed);
  // The margin grows with the frame count, which leaves room for the movement. For 10 frames it is
  // 48.
  const int32_t pad = 8 + 4 * count;
  const int32_t ch = rows + pad, cw = cols + pad, cell = 8;
  // Plain modulo keeps the frames the same with every standard library.
  auto coarseDist = [&rng] { return 30 + static_cast<int>(rng() % 191); };
  auto grain = [&rng] { return static_cast<int>(rng() % 21) - 10; };
  // The two extra cells per direction give the last pixels a right and lower neighbour to blend
  // with. All coarse values are drawn before any grain; changing that order would change the
  // frames of a given seed.
  std::vector<int> coarse(static_cast<size_t>((ch / cell + 2) * (cw / cell + 2)));
  for (auto& v : coarse) v = coarseDist();
  const int32_t gw = cw / cell + 2;
  std::vector<uint8_t> canvas(static_cast<size_t>(ch) * cw);
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x) {
      const int32_t y0 = y / cell, x0 = x / cell;
      // At x = 12 the cell is 1 and fx is 0.5, so both neighbours weigh the same.
      const double fy = (y % cell) / double(cell), fx = (x % cell) / double(cell);
      const double v = coarse[y0 * gw + x0] * (1 - fy) * (1 - fx) + coarse[y0 * gw + x0 + 1] * (1 - fy) * fx +
                       coarse[(y0 + 1) * gw + x0] * fy * (1 - fx) + coarse[(y0 + 1) * gw + x0 + 1] * fy * fx;
      canvas[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>(std::clamp(int(v) + grain(), 0, 255));
    }
  std::vector<std::vector<uint8_t>> frames;
  for (int32_t f = 0; f < count; ++f) {
    // The double modulo keeps negative shifts in range. With a margin of 48, a shift of -3 becomes
    // 21 and the offset 33; offsets run from 12 to 35, so the window stays inside the canvas.
    const int32_t oy = ((f * vy) % (pad / 2) + pad / 2) % (pad / 2) + pad / 4;
    const int32_t ox = ((f * vx) % (pad / 2) + pad / 2) % (pad / 2) + pad / 4;
    std::vector<uint8_t> frame(static_cast<size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        frame[static_cast<size_t>(r) * cols + c] = canvas[static_cast<size_t>(r + oy) * cw + (c + ox)];
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Frames are numbered from 0. The first failed write ends the run, and files written before it
// stay on disk.
int32_t writeSampleSequence(const std::string& base, int32_t rows, int32_t cols, int32_t count, int32_t uvMode,
                            uint32_t seed) {
  int32_t cr = 0, cc = 0;
  if (!chromaSize(uvMode, rows, cols, cr, cc)) return kCodeBadChromaFormat;
  const auto frames = sampleFrames(rows, cols, count, 1, 2, seed);
  auto put = [](const std::string& name, const uint8_t* data, size_t n) {
    struct Closer {
      void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
      }
    };
    std::unique_ptr<std::FILE, Closer> f(std::fopen(name.c_str(), "wb"));
    if (!f || std::fwrite(data, 1, n, f.get()) != n) return false;
    // The close result counts as part of the write, since buffered bytes may reach the disk only
    // now.
    return std::fclose(f.release()) == 0;
  };
  // The chroma planes are constant and reused for each frame, so only luma moves.
  const std::vector<uint8_t> u(static_cast<size_t>(cr) * cc, 118), v(u.size(), 140);
  for (int32_t n = 0; n < count; ++n) {
    const auto& y = frames[static_cast<size_t>(n)];
    if (!put(rawFrameName(base, n, "Y"), y.data(), y.size())) return kRawFileError;
    if (uvMode == 0) continue;
    if (!put(rawFrameName(base, n, "U"), u.data(), u.size()) || !put(rawFrameName(base, n, "V"), v.data(), v.size()))
      return kRawFileError;
  }
  return 0;
}

}  // namespace cinetra::app

// Embedding and detection time of every watermark kind on a 2048 x 2048
// colour picture, run next to the zero-bit figures of this program.
//
// Goals: multibit and logo embedding and detection <= 2 x the zero-bit
// figures; visible embedding <= 1 x the zero-bit embedding. Each iteration
// also runs the zero-bit operation; the counter x_zero_bit is the ratio of
// the two CPU times in the same iterations.
#include <benchmark/benchmark.h>

#include <time.h>

#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"
#include "image_engine/sample_image.h"

namespace {

using image_engine::ByteMatrix;
using image_engine::ByteMatrixPtr;

constexpr int kSide = 2048;
constexpr int kKey = 4711;
// The values double as benchmark arguments and as indexes into modeName's table, so a new mode
// must also be added there, in embed() and in the ranges registered at the end.
enum Mode { kZeroBit = 0, kMultibit = 1, kLogo = 2, kVisible = 3 };

// One picture and one set of output planes serve all modes. Each embed() writes its result to r, g
// and b, and detection reads whatever the last call left there.
struct ModeFixture {
  image_engine::Image in;
  ByteMatrixPtr r, g, b;
  ByteMatrixPtr logo;
  ModeFixture() {
    image_engine::makeSampleImage(in, kSide, kSide, true, 7);
    r = ByteMatrix::create(kSide, kSide);
    g = ByteMatrix::create(kSide, kSide);
    b = ByteMatrix::create(kSide, kSide);
    logo = ByteMatrix::create(32, 32);
    // A checkerboard of 4 x 4 cells in 255 and 0: pixel (0, 0) is 0 and pixel (0, 4) is 255.
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) (*logo)[i][j] = (i / 4 + j / 4) % 2 ? 255 : 0;
  }
  // Marks the source picture in the given mode and returns the engine's code, which the callers
  // take as success when it is 0. Logo and zero-bit share embedWatermark and differ in the mode
  // argument (2 or 0) and in the logo passed.
  int embed(int mode) {
    const image_engine::WatermarkKey key{kKey, 2};
    switch (mode) {
      case kMultibit:
        return image_engine::embedMultibit(key, in.red.get(), in.green.get(), in.blue.get(), kSide, kSide, true,
                                           r.get(), g.get(), b.get(), "Bench123");
      case kLogo:
        return image_engine::embedWatermark(key, in.red.get(), in.green.get(), in.blue.get(), kSide, kSide, true,
                                            r.get(), g.get(), b.get(), 0, 2, logo.get(), 32, 32);
      // Visible embedding takes the logo but no key.
      case kVisible:
        return image_engine::embedVisible(in.red.get(), in.green.get(), in.blue.get(), kSide, kSide, logo.get(), 32,
                                          32, r.get(), g.get(), b.get(), 2, 20, 0.2f);
      default:
        return image_engine::embedWatermark(key, in.red.get(), in.green.get(), in.blue.get(), kSide, kSide, true,
                                            r.get(), g.get(), b.get(), 0, 0, nullptr, 0, 0);
    }
  }
};

// Built on first use, which both benchmarks reach before their timed loops.
ModeFixture& fixture() {
  static ModeFixture f;
  return f;
}

// CPU time of the calling thread only: waiting and other processes do not count, nor would work
// done on other threads.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The mode is used as an index without a check, so it must be 0 to 3.
const char* modeName(int mode) {
  static const char* names[] = {"zero-bit", "multibit", "logo", "visible"};
  return names[mode];
}

// The reported time of an iteration covers the mode and its zero-bit partner; only the counter
// x_zero_bit separates them. In zero-bit mode both halves do the same work, so the ratio should
// lie near 1.
void BM_ModeEmbed(benchmark::State& state) {
  ModeFixture& f = fixture();
  const int mode = static_cast<int>(state.range(0));
  state.SetLabel(modeName(mode));
  double spent = 0, zeroBit = 0;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    if (f.embed(mode) != 0) state.SkipWithError("embedding failed");
    // One reading ends the first interval and starts the second, so nothing between them goes
    // uncounted.
    const double middle = threadCpuSeconds();
    if (f.embed(kZeroBit) != 0) state.SkipWithError("embedding failed");
    spent += middle - start;
    zeroBit += threadCpuSeconds() - middle;
  }
  // A ratio of sums, not a mean of ratios: 300 ms against 200 ms over all iterations gives 1.5.
  // Zero stands for no measured zero-bit time.
  state.counters["x_zero_bit"] = zeroBit > 0 ? spent / zeroBit : 0;
}

void BM_ModeDetect(benchmark::State& state) {
  ModeFixture& f = fixture();
  const int mode = static_cast<int>(state.range(0));
  state.SetLabel(modeName(mode));
  // The planes must be marked again here, because BM_ModeEmbed ends each iteration with a zero-bit
  // embedding and leaves that in r, g and b.
  if (f.embed(mode) != 0) return state.SkipWithError("embedding failed");
  auto tamper = ByteMatrix::create(kSide, kSide);
  auto region = ByteMatrix::create(kSide, kSide);
  auto logoOut = ByteMatrix::create(32, 32);
  const image_engine::WatermarkKey key{kKey, 0};
  // The reference detection always runs in mode 0. It has its own lp and ratio but writes to the
  // same tamper, region and logo buffers as the measured call.
  const auto zeroBitDetect = [&] {
    double lp = 0;
    float ratio = 0;
    return image_engine::detectWatermark(key, f.r.get(), f.g.get(), f.b.get(), tamper.get(), kSide, kSide, true, &lp,
                                         &ratio, 0, region.get(), 0, logoOut.get(), f.logo.get(), 32, 32, 0, 0, 0, 1,
                                         128, 128, 1);
  };
  double spent = 0, zeroBit = 0;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    int result = 0;
    if (mode == kMultibit) {
      float score = 0;
      // Room for the eight characters of "Bench123" and a terminator.
      char message[9];
      // detectMultibit reports success as 0, so the code and the score are folded into 1 for
      // found, the value that the check below expects from both branches. A score of exactly 0.75
      // counts as not found.
      result = image_engine::detectMultibit(key, f.r.get(), f.g.get(), f.b.get(), kSide, kSide, true, &score, message,
                                            1) == 0 && score > 0.75f;
    } else {
      double lp = 0;
      float ratio = 0;
      result = image_engine::detectWatermark(key, f.r.get(), f.g.get(), f.b.get(), tamper.get(), kSide, kSide, true,
                                             &lp, &ratio, 0, region.get(), mode == kLogo ? 2 : 0, logoOut.get(),
                                             f.logo.get(), 32, 32, 0, 0, 0, 1, 128, 128, 1);
    }
    if (result != 1) state.SkipWithError("not detected");
    // The zero-bit detection of the same picture (its statistic is the
    // same work whatever mark the picture carries).
    const double middle = threadCpuSeconds();
    // The result only has to be kept alive for the compiler; whether the mark is found does not
    // matter here.
    benchmark::DoNotOptimize(zeroBitDetect());
    spent += middle - start;
    zeroBit += threadCpuSeconds() - middle;
  }
  state.counters["x_zero_bit"] = zeroBit > 0 ? spent / zeroBit : 0;
}

}  // namespace

BENCHMARK(BM_ModeEmbed)->DenseRange(0, 3)->ArgNames({"mode"})->Unit(benchmark::kMillisecond)->UseRealTime();
// The range stops at the logo mode, since the visible mode has no detection branch.
BENCHMARK(BM_ModeDetect)->DenseRange(0, 2)->ArgNames({"mode"})->Unit(benchmark::kMillisecond)->UseRealTime();

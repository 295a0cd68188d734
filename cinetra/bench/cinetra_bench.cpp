// Cast and detection throughput of the video engine on generated textured,
// moving frames held in memory (no file I/O): frames per second at 720x576
// and 1920x1080. Rates are per CPU second of the one thread (the figure that
// matters for one core, and steady on a busy machine).
#include <benchmark/benchmark.h>

#include <map>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/detect.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"
#include "keeping_sink.h"
#include "testing/cpu_time.h"

namespace {

using cinetra::testing::Frame;
constexpr int32_t kFrames = 50;
constexpr int32_t kKey = 123456789;

using cinetra::bench::KeepingSink;

// Hands out frames held elsewhere (no copy of the clip per run).
class ClipSource : public cinetra::FrameSource {
public:
  explicit ClipSource(const std::vector<Frame>* frames) : m_frames(frames) {}
  int32_t readInfo(const std::string&, cinetra::FileInfo&) override { return 0; }
  int32_t open(const std::string&, cinetra::RunState& state) override {
    state.chunkLength = 12;
    state.chromaFormat = 0;
    return 0;
  }
  int32_t read(cinetra::FrameVolume& v, int32_t first, int32_t count, bool) override {
    for (int32_t j = 0; j < count; ++j) {
      const Frame& f = (*m_frames)[size_t(first + j)];
      std::copy(f.begin(), f.end(), v.frame(cinetra::FrameVolume::kY, j));
    }
    return 0;
  }
  int32_t lastFrame() const override { return int32_t(m_frames->size()) - 1; }
  void close() override {}

private:
  const std::vector<Frame>* m_frames;
};

const std::vector<Frame>& clip(int32_t rows, int32_t cols) {
  static std::map<std::pair<int32_t, int32_t>, std::vector<Frame>> cache;
  auto& frames = cache[{rows, cols}];
  if (frames.empty()) frames = cinetra::testing::movingFrames(rows, cols, kFrames, 1, 2, 17);
  return frames;
}

void castBench(benchmark::State& state) {
  const int32_t cols = int32_t(state.range(0)), rows = int32_t(state.range(1));
  const auto& frames = clip(rows, cols);
  std::vector<Frame> out = frames;
  for (auto _ : state) {
    ClipSource source(&frames);
    KeepingSink sink(&out);
    const auto o = cinetra::castRange(source, sink, "in", "out", cols, rows, 0, kFrames - 1, kKey, 3);
    if (o.code != 0) state.SkipWithError("cast failed");
    benchmark::DoNotOptimize(out.back().data());
  }
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The benchmark's clip cast with its key, in memory.
std::vector<Frame> markedFrames(int32_t cols, int32_t rows) {
  std::vector<Frame> marked = clip(rows, cols);
  cinetra::testing::MemorySource source(clip(rows, cols), rows, cols);
  KeepingSink sink(&marked);
  cinetra::castRange(source, sink, "in", "out", cols, rows, 0, kFrames - 1, kKey, 3);
  return marked;
}

void detectBench(benchmark::State& state) {
  const int32_t cols = int32_t(state.range(0)), rows = int32_t(state.range(1));
  const std::vector<Frame> marked = markedFrames(cols, rows);
  int32_t detected = 0;
  for (auto _ : state) {
    ClipSource source(&marked);
    const auto o = cinetra::detectRange(source, "in", cols, rows, 0, kFrames - 1, kKey, cinetra::DetectOptions{});
    if (o.code != 0) state.SkipWithError("detection failed");
    detected = o.framesDetected;
  }
  state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["detected"] = detected;
}

// What the calibrated decision adds to a detection: the same run with and
// without it, one thread, frames already in memory (no decoding, so the
// share of the other keys is the largest it can be). The counter is the
// ratio of processor times.
void calibrationCostBench(benchmark::State& state) {
  const int32_t cols = int32_t(state.range(0)), rows = int32_t(state.range(1));
  const std::vector<Frame> marked = markedFrames(cols, rows);
  double plain = 0.0, calibrated = 0.0;
  for (auto _ : state) {
    for (const bool calibrate : {false, true}) {
      ClipSource source(&marked);
      cinetra::DetectOptions options;
      options.calibrate = calibrate;
      const double before = wmtest::processCpuSeconds();
      const auto o = cinetra::detectRange(source, "in", cols, rows, 0, kFrames - 1, kKey, options);
      (calibrate ? calibrated : plain) += wmtest::processCpuSeconds() - before;
      if (o.code != 0) state.SkipWithError("detection failed");
      if (calibrate && o.calibrated.kind != cinetra::CalibratedDecision::Kind::Found)
        state.SkipWithError("calibrated decision missed the mark");
    }
  }
  state.counters["calibrated_over_plain"] = plain > 0.0 ? calibrated / plain : 0.0;
}

}  // namespace

BENCHMARK(calibrationCostBench)->Args({352, 288})->Args({720, 576})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(castBench)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(detectBench)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

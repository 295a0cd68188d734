// What the frame sources and sinks add around the engine, on one generated
// MPEG-2 clip: plain decode (the MPEG source reading every frame's Y plane),
// plain transcode (source into the MPEG-2 sink with the same encoder settings
// and colour steps, no marking),
// and the headless cast (MPEG-2 -> MPEG-2) and detection of its output.
// Compare with the engine-only frames per second of cinetra_bench.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "cinetra/app/cli.h"
#include "cinetra/app/sample.h"
#include "cinetra/engine/frame_volume.h"
#include "cinetra/io/tables.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/detect_range.h"
#include "cinetra/run/frame_source.h"
#include "cmdline/exit_status.h"
#include "testing/cpu_time.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using namespace cinetra;

constexpr const char* kKey = "123456789";

// Reads frames 0..frames-1 of `path` chunk by chunk and, when `sink` is
// given, writes them unchanged: the run loop of a cast without the engine.
// `lumaOnly` reads as detection does (the decoded Y plane, no colour steps).
int32_t pumpFrames(FrameSource& source, FrameSink* sink, const std::string& path, const std::string& output,
                   int32_t cols, int32_t rows, int32_t frames, bool lumaOnly = false) {
  RunState state;
  state.from = 0;
  state.to = frames - 1;
  state.cols = cols;
  state.rows = rows;
  if (int32_t code = source.open(path, state); code != 0) return code;
  if (sink) {
    if (int32_t code = sink->open(output, state); code != 0) {
      source.close();
      return code;
    }
  }
  const int32_t chunk = state.chunkLength > 0 ? state.chunkLength : 12;
  FrameVolume volume;
  int32_t code = volume.allocate(1, state.chromaFormat != 0 ? 2 : 1, chunk + 2, rows, cols);
  for (int32_t start = 0; code == 0 && start < frames; start += chunk) {
    const int32_t count = std::min(chunk, frames - start);
    state.start = start;
    state.chunkIndex = start / chunk;
    state.chunkLength = count;
    code = source.read(volume, start, count, lumaOnly);
    if (code == 0 && sink) code = sink->write(volume, state);
  }
  if (sink) sink->close();
  source.close();
  return code;
}

struct Clip {
  fs::path dir;
  std::string mpeg;  // the MPEG-2 input
  int32_t rows = 0, cols = 0, frames = 0;
};

// One generated clip per size, made once: raw frames encoded by the sink.
const Clip& clipFor(int32_t cols, int32_t rows, int32_t frames) {
  static std::map<std::pair<int32_t, int32_t>, Clip> clips;
  auto it = clips.find({cols, rows});
  if (it != clips.end()) return it->second;
  Clip clip;
  // One scratch folder for the whole run, removed when the program ends.
  static const wmtest::ScratchDir scratch("cinetra_codec_bench");
  clip.dir = fs::path(scratch.path()) / std::to_string(cols);
  fs::create_directories(clip.dir);
  clip.rows = rows;
  clip.cols = cols;
  clip.frames = frames;
  const std::string base = (clip.dir / "clip").string();
  app::writeSampleSequence(base, rows, cols, frames, 1);
  SourceConfig config;
  config.raw = RawFormat{base, 0, frames - 1, cols, rows, 1};
  auto raw = findSource(kTypeYuv)->create(config);
  auto sink = findSink(kTypeMpeg)->create(SinkConfig{});
  clip.mpeg = (clip.dir / "input.m2v").string();
  pumpFrames(*raw, sink.get(), base, clip.mpeg, cols, rows, frames);
  for (int32_t f = 0; f < frames; ++f)
    for (const char* ext : {".Y", ".U", ".V"}) fs::remove(base + std::to_string(f) + ext);
  return clips.emplace(std::make_pair(cols, rows), std::move(clip)).first->second;
}

void setFps(benchmark::State& state, const Clip& clip) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(clip.frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainDecode(benchmark::State& state) {
  const Clip& clip = clipFor(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
  for (auto _ : state) {
    auto source = findSource(kTypeMpeg)->create(SourceConfig{});
    benchmark::DoNotOptimize(pumpFrames(*source, nullptr, clip.mpeg, "", clip.cols, clip.rows, clip.frames, true));
  }
  setFps(state, clip);
}

void BM_PlainTranscode(benchmark::State& state) {
  const Clip& clip = clipFor(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
  const std::string out = (clip.dir / "plain.m2v").string();
  for (auto _ : state) {
    auto source = findSource(kTypeMpeg)->create(SourceConfig{});
    auto sink = findSink(kTypeMpeg)->create(SinkConfig{});
    benchmark::DoNotOptimize(pumpFrames(*source, sink.get(), clip.mpeg, out, clip.cols, clip.rows, clip.frames));
  }
  setFps(state, clip);
}

void BM_CinetraCast(benchmark::State& state) {
  const Clip& clip = clipFor(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
  const std::string out = (clip.dir / "marked.m2v").string();
  for (auto _ : state) {
    std::ostringstream o, e;
    const int status = app::runCli({"cast", "--key", kKey, clip.mpeg, out}, o, e);
    if (status != cmdline::code(cmdline::ExitStatus::Ok)) state.SkipWithError(e.str().c_str());
  }
  setFps(state, clip);
}

// The clip cast once with the benchmark's key, kept beside it for the
// detection benchmarks.
std::string markedClip(const Clip& clip) {
  const std::string marked = (clip.dir / "marked.m2v").string();
  if (!fs::exists(marked)) {
    std::ostringstream o, e;
    app::runCli({"cast", "--key", kKey, clip.mpeg, marked}, o, e);
  }
  return marked;
}

void BM_CinetraDetect(benchmark::State& state) {
  const Clip& clip = clipFor(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
  const std::string marked = markedClip(clip);
  for (auto _ : state) {
    std::ostringstream o, e;
    const int status = app::runCli({"detect", "--key", kKey, marked}, o, e);
    if (status != cmdline::code(cmdline::ExitStatus::Ok)) state.SkipWithError(("not detected: " + o.str() + e.str()).c_str());
  }
  setFps(state, clip);
}

// What the calibrated decision adds to a detection of an MPEG file, decoding
// included (as `cinetra detect` runs it): the same run with and without it,
// one thread; the counter is the ratio of processor times.
void BM_CalibrationCostMpeg(benchmark::State& state) {
  const Clip& clip = clipFor(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
  const std::string marked = markedClip(clip);
  double plain = 0.0, calibrated = 0.0;
  for (auto _ : state) {
    for (const bool calibrate : {false, true}) {
      auto source = findSource(kTypeMpeg)->create(SourceConfig{});
      DetectOptions options;
      options.needsChroma = true;
      options.readErrorCode = kCodeMpegReadError;
      options.calibrate = calibrate;
      const double before = wmtest::processCpuSeconds();
      const DetectOutcome o = detectRange(*source, marked, clip.cols, clip.rows, 0, clip.frames - 1, 123456789, options);
      (calibrate ? calibrated : plain) += wmtest::processCpuSeconds() - before;
      if (o.code != 0 || o.framesDetected == 0) state.SkipWithError("detection failed");
    }
  }
  state.counters["calibrated_over_plain"] = plain > 0.0 ? calibrated / plain : 0.0;
}

#define CODEC_SIZES ->Args({720, 576, 250})->Args({1920, 1080, 50})->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_PlainDecode) CODEC_SIZES;
BENCHMARK(BM_PlainTranscode) CODEC_SIZES;
BENCHMARK(BM_CinetraCast) CODEC_SIZES;
BENCHMARK(BM_CinetraDetect) CODEC_SIZES;
BENCHMARK(BM_CalibrationCostMpeg)->Args({352, 288, 100})->Args({720, 576, 100})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

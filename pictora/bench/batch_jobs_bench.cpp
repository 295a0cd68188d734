// Batch throughput on one worker against two (--jobs 1 / --jobs 2) over the
// same generated folder, in the same run: the counter `speedup` is the
// elapsed time of one worker over that of two, `cpu_ratio` the processor
// time (with the workers') of two over that of one. On a loaded machine the
// speed-up needs the second core free: read it beside the load average.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/cpu_time.h"
#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "pictora/batch.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;


const wmtest::ScratchDir& folder() {
  static wmtest::ScratchDir dir("pictora_jobs_bench");
  static const bool made = [] {
    fs::create_directories(dir.file("src"));
    for (int i = 0; i < 8; ++i) {
      image_engine::Image image;
      image_engine::makeSampleImage(image, 1024, 1024, true, static_cast<uint32_t>(i + 1));
      image_engine::saveImage(dir.file("src/p" + std::to_string(i) + ".tif"), image,
                              image_engine::defaultSaveOptions(true));
    }
    return true;
  }();
  (void)made;
  return dir;
}

double seconds(const pictora::BatchSettings& s) {
  const auto start = std::chrono::steady_clock::now();
  if (s.embedding) {
    fs::remove_all(s.destination);
    fs::create_directories(s.destination);
  }
  pictora::runBatch(s, nullptr, nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, bool embedding) {
  const wmtest::ScratchDir& dir = folder();
  pictora::BatchSettings s;
  s.embedding = embedding;
  s.source = dir.file("src");
  s.destination = dir.file("dst");
  s.embed.key = 1234;
  s.detect.key = 1234;
  double one = 0, two = 0, cpuOne = 0, cpuTwo = 0;
  for (auto _ : state) {
    s.jobs = 1;
    double cpu = wmtest::processCpuSeconds();
    one += seconds(s);
    cpuOne += wmtest::processCpuSeconds() - cpu;
    s.jobs = 2;
    cpu = wmtest::processCpuSeconds();
    const double t = seconds(s);
    cpuTwo += wmtest::processCpuSeconds() - cpu;
    two += t;
    state.SetIterationTime(t);  // the reported time is that of two workers
  }
  const double files = 8.0 * static_cast<double>(state.iterations());
  state.counters["files_per_s_jobs1"] = files / one;
  state.counters["files_per_s_jobs2"] = files / two;
  state.counters["speedup"] = one / two;
  // The work the workers add: CPU time of two workers over that of one.
  state.counters["cpu_ratio"] = cpuTwo / cpuOne;
}

void BM_BatchEmbedJobs(benchmark::State& state) { run(state, true); }
void BM_BatchDetectJobs(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_BatchEmbedJobs)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDetectJobs)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Batch throughput on one worker against two (--jobs 1 / --jobs 2) over the
// same generated folder of worlds, in the same run: the counter `speedup` is
// the elapsed time of one worker over that of two, `cpu_ratio` the processor
// time (with the workers') of two over that of one. On a loaded machine the
// speed-up needs the second core free: read it beside the load average.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/cpu_time.h"
#include "lattica/app/operations.h"
#include "lattica/testing/mesh_fixtures.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWorlds = 6;

const wmtest::ScratchDir& folder() {
  static wmtest::ScratchDir dir("lattica_jobs_bench");
  static const bool made = [] {
    fs::create_directories(dir.file("src"));
    for (int i = 0; i < kWorlds; ++i)
      wmtest::writeFile(dir.file("src/w" + std::to_string(i) + ".wrl"),
                        lattica::fixtures::worldText({lattica::fixtures::bumpyTerrain(300 + i, 300)}));
    return true;
  }();
  (void)made;
  return dir;
}

template <class Run>
double seconds(const Run& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(benchmark::State& state, bool embedding) {
  const wmtest::ScratchDir& dir = folder();
  const std::string src = dir.file("src"), dst = dir.file("dst");
  double one = 0, two = 0, cpuOne = 0, cpuTwo = 0;
  for (auto _ : state) {
    for (unsigned jobs : {1u, 2u}) {
      lattica::app::BatchRun run;
      run.jobs = jobs;
      fs::remove_all(dst);
      fs::create_directories(dst);
      const double cpu = wmtest::processCpuSeconds();
      const double t = seconds([&] {
        if (embedding) lattica::app::batchEmbed(src, dst, 4242, 0.003, {}, run);
        else lattica::app::batchDetect(src, 4242, 0.7, {}, run);
      });
      (jobs == 1 ? cpuOne : cpuTwo) += wmtest::processCpuSeconds() - cpu;
      (jobs == 1 ? one : two) += t;
      if (jobs == 2) state.SetIterationTime(t);  // the reported time is that of two workers
    }
  }
  const double worlds = kWorlds * static_cast<double>(state.iterations());
  state.counters["worlds_per_s_jobs1"] = worlds / one;
  state.counters["worlds_per_s_jobs2"] = worlds / two;
  state.counters["speedup"] = one / two;
  // The work the workers add: CPU time of two workers over that of one.
  state.counters["cpu_ratio"] = cpuTwo / cpuOne;
}

void BM_BatchEmbedJobs(benchmark::State& state) { measure(state, true); }
void BM_BatchDetectJobs(benchmark::State& state) { measure(state, false); }

BENCHMARK(BM_BatchEmbedJobs)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDetectJobs)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

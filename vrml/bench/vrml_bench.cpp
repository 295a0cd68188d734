// Load and save speed of a large world: one IndexedFaceSet of 1,000,000
// points and 2,000,000 triangles, plain and gzip-compressed, and the peak
// memory of a load measured in a child process. Throughput is over CPU time
// (user and system), which stays meaningful on a shared machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/worlds.h"
#include "vrml/vrml.h"

namespace {

constexpr int kGrid = 1000;  // kGrid × kGrid points, 2 (kGrid-1)² ≈ 2,000,000 triangles

struct Files {
  wmtest::ScratchDir dir{"vrml_bench"};
  std::string plain = dir.file("world.wrl");
  std::string gz = dir.file("world.wrl.gz");
  size_t plainSize = 0, gzSize = 0;
  Files() {
    std::string text = wmtest::terrainWorld(kGrid);
    plainSize = text.size();
    wmtest::writeFile(plain, text);
    if (gzFile g = gzopen(gz.c_str(), "wb6")) {
      gzwrite(g, text.data(), unsigned(text.size()));
      gzclose(g);
    }
    gzSize = std::filesystem::file_size(gz);
  }
};

Files& files() {
  static Files f;
  return f;
}

void BM_Load(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    vrml::Scene scene;
    int r = vrml::load(scene, f.plain, true);
    if (r != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.firstNode());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plainSize));
  state.counters["file_MB"] = double(f.plainSize) / 1e6;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LoadGzip(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    vrml::Scene scene;
    if (vrml::load(scene, f.gz, true) != 0) state.SkipWithError("load failed");
  }
  // Throughput in uncompressed text.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plainSize));
  state.counters["gz_MB"] = double(f.gzSize) / 1e6;
}
BENCHMARK(BM_LoadGzip)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  auto& f = files();
  vrml::Scene scene;
  vrml::load(scene, f.plain, true);
  std::string out = f.dir.file("saved.wrl");
  size_t bytes = 0;
  for (auto _ : state) {
    if (!vrml::save(scene, out)) state.SkipWithError("save failed");
    bytes = std::filesystem::file_size(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["out_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Peak resident memory of one load in a fresh process, against the goal of
// three times the point and index data plus the file size.
void BM_LoadPeakMemory(benchmark::State& state) {
  auto& f = files();
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      struct rusage before {};
      getrusage(RUSAGE_SELF, &before);
      long peakBefore = before.ru_maxrss;
      vrml::Scene scene;
      int r = vrml::load(scene, f.plain, true);
      struct rusage after {};
      getrusage(RUSAGE_SELF, &after);
      long result[3] = {r, peakBefore, after.ru_maxrss};
      ssize_t w = write(fds[1], result, sizeof result);
      (void)w;
      _exit(0);
    }
    close(fds[1]);
    long result[3] = {-1, 0, 0};
    ssize_t n = read(fds[0], result, sizeof result);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (n != ssize_t(sizeof result) || result[0] != 0) {
      state.SkipWithError("child load failed");
      return;
    }
    double points = double(kGrid) * kGrid * 3 * 4;
    double indices = double(kGrid - 1) * (kGrid - 1) * 8 * 4;
    double goal = 3 * (points + indices) + double(f.plainSize);
    state.counters["peak_MB"] = double(result[2]) / 1024.0;
    state.counters["base_MB"] = double(result[1]) / 1024.0;
    state.counters["goal_MB"] = goal / 1e6;
  }
}
BENCHMARK(BM_LoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

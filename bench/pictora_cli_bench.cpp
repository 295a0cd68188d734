// The console detector end to end on a marked 2048 x 2048 quality-90 JPEG:
// parameter file, JPEG decoding, luminance, pattern, statistic, result file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console_detector.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "synthetic_image.h"

namespace {

constexpr int32_t kKey = 12345;

void BM_PictoraCliEndToEnd(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int side = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("pictora_cli_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  image_engine::Image source, marked;
  pictora::makeSyntheticImage(source, side, side, true, 11);
  image_engine::allocateImage(marked, side, side, true);
  image_engine::embedWatermark({kKey, 2}, source.red.get(), source.green.get(), source.blue.get(), side, side, true,
                               marked.red.get(), marked.green.get(), marked.blue.get(), 0, 0, nullptr, 0, 0);
  const std::string image = (dir / "marked.jpg").string();
  image_engine::jpegWrite(image, marked.planes(), true, {0, side, 0, side}, {90, false});
  std::ofstream(dir / "watermark.par") << "0 0 0 0 0 2\n";
  for (auto _ : state) {
    const int status = pictora_cli::runConsoleDetection(dir.string(), image, kKey);
    benchmark::DoNotOptimize(status);
  }
  std::ifstream result(dir / "watermarkResult.txt");
  std::string verdict;
  std::getline(result, verdict);
  state.SetLabel("verdict " + verdict);
  fs::remove_all(dir);
}
BENCHMARK(BM_PictoraCliEndToEnd)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

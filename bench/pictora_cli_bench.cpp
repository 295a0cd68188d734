// The console detector end to end on a marked 2048 x 2048 quality-90 JPEG:
// parameter file, JPEG decoding, luminance, pattern, statistic, result file.
#include <benchmark/benchmark.h>

#include <string>

#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark.h"
#include "pictora_cli/console_detector.h"
#include "testing/files.h"

namespace {

constexpr int32_t kKey = 12345;

// Only runConsoleDetection is timed: the picture is made, marked and stored as a JPEG once before
// the loop, so encoding stays out of the figure. The key embedded here is the key passed to the
// detector.
void BM_PictoraCliEndToEnd(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const wmtest::ScratchDir dir("pictora_cli_bench");
  image_engine::Image source, marked;
  image_engine::makeSampleImage(source, side, side, true, 11);
  image_engine::allocateImage(marked, side, side, true);
  image_engine::embedWatermark({kKey, 2}, source.red.get(), source.green.get(), source.blue.get(), side, side, true,
                               marked.red.get(), marked.green.get(), marked.blue.get(), 0, 0, nullptr, 0, 0);
  const std::string image = dir.file("marked.jpg");
  image_engine::jpegWrite(image, marked.planes(), true, {0, side, 0, side}, {90, false});
  // The detector gets the folder and not this file's name, so the parameters must be in that
  // folder before the first iteration.
  wmtest::writeFile(dir.file("watermark.par"), "0 0 0 0 0 2\n");
  for (auto _ : state) {
    const int status = pictora_cli::runConsoleDetection(dir.path(), image, kKey);
    benchmark::DoNotOptimize(status);
  }
  // Read after the loop so the label shows what was decided without adding to the time. The empty
  // test is needed because back() on an empty string is undefined.
  std::string verdict = wmtest::readFile(dir.file("watermarkResult.txt"));
  if (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
  state.SetLabel("verdict " + verdict);
}
BENCHMARK(BM_PictoraCliEndToEnd)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

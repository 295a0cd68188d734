// `pictora detect` and `pictora embed` as whole commands on 12-megapixel
// quality-90 JPEG photographs (4:2:0 and 4:4:4), each run beside the `djpeg`
// program decoding the same file. Both are child processes; their user +
// system CPU time is what is compared, so a loaded machine changes little.
//
// Goal: detection <= 1.5 x djpeg. The counter `x_djpeg` is the ratio of the
// command's CPU time to djpeg's, measured in the same iterations.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testing/cpu_time.h"
#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/watermark.h"
#include "testing/files.h"

namespace {

constexpr int32_t kKey = 31415;
constexpr int kRows = 3000;
constexpr int kColumns = 4000;

// CPU seconds (user + system) of one run of argv; -1 when it could not run
// or ended with a status other than `expected`.
double childCpu(const std::vector<std::string>& argv, int expected) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Quiet children: the benchmark's own output stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) return -1;
  return wmtest::cpuSeconds(usage);
}

struct Photos {
  wmtest::ScratchDir dir{"pictora_bench"};
  std::map<int, std::string> marked;    // by chroma subsampling (1: 4:2:0)
  std::map<int, std::string> original;  // unmarked, for embedding
  Photos() {
    image_engine::Image photo, marks;
    image_engine::makePhotoLikeImage(photo, kRows, kColumns, 3);
    image_engine::allocateImage(marks, kRows, kColumns, true);
    image_engine::embedWatermark({kKey, 2}, photo.red.get(), photo.green.get(), photo.blue.get(), kRows, kColumns,
                                 true, marks.red.get(), marks.green.get(), marks.blue.get(), 0, 0, nullptr, 0, 0);
    const image_engine::WriteRect all{0, kRows, 0, kColumns};
    for (int subsampled : {0, 1}) {
      const std::string tag = subsampled != 0 ? "420" : "444";
      marked[subsampled] = dir.file("marked" + tag + ".jpg");
      original[subsampled] = dir.file("photo" + tag + ".jpg");
      image_engine::jpegWrite(marked[subsampled], marks.planes(), true, all, {90, subsampled != 0});
      image_engine::jpegWrite(original[subsampled], photo.planes(), true, all, {90, subsampled != 0});
    }
  }
};

Photos& photos() {
  static Photos p;
  return p;
}

// Runs the command and djpeg alternately; reports the command's CPU time
// per run as the iteration time and the ratio as a counter.
void compareWithDjpeg(benchmark::State& state, const std::vector<std::string>& command, int expected,
                      const std::string& input) {
  double spent = 0, djpeg = 0;
  for (auto _ : state) {
    const double c = childCpu(command, expected);
    const double d = childCpu({"djpeg", "-outfile", "/dev/null", input}, 0);
    if (c < 0 || d < 0) {
      state.SkipWithError(c < 0 ? "the command failed" : "djpeg failed (install libjpeg-turbo-progs)");
      return;
    }
    spent += c;
    djpeg += d;
    state.SetIterationTime(c);
  }
  state.counters["djpeg_ms"] = 1000 * djpeg / static_cast<double>(state.iterations());
  state.counters["x_djpeg"] = djpeg > 0 ? spent / djpeg : 0;
}

void BM_PictoraDetect(benchmark::State& state) {
  const std::string& in = photos().marked[static_cast<int>(state.range(0))];
  compareWithDjpeg(state, {PICTORA_PROGRAM, "detect", "--key", std::to_string(kKey), "-q", in}, 0, in);
}

void BM_PictoraEmbed(benchmark::State& state) {
  const std::string& in = photos().original[static_cast<int>(state.range(0))];
  const std::string out = photos().dir.file("out.tif");
  compareWithDjpeg(state, {PICTORA_PROGRAM, "embed", "--key", std::to_string(kKey), "-q", in, out}, 0, in);
}

}  // namespace

BENCHMARK(BM_PictoraDetect)->Arg(1)->Arg(0)->ArgNames({"420"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictoraEmbed)->Arg(1)->Arg(0)->ArgNames({"420"})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

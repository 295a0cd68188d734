// `pictora detect` and `pictora embed` as whole commands on 12-megapixel
// quality-90 JPEG photographs (4:2:0 and 4:4:4), each run beside the `djpeg`
// program decoding the same file. Both are child processes; their user +
// system CPU time is what is compared, so a loaded machine changes little.
//
// The photographs are real ones: a 4000 x 3000 mosaic of the sample pictures
// Debian's python3-skimage ships (scaled to 1000 rows each, by python3-pil).
// Where those are missing, a generated photograph-like picture stands in and
// the label says so; it decodes slower than a photograph and flatters the
// ratios.
//
// Goals: detection <= 1.5 x djpeg (counter x_djpeg); embedding <= 1.5 x
// djpeg. Embedding into a JPEG file is also set beside djpeg + cjpeg, the
// decode and encode every such embedding must do (counter x_transcode).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// Writes the mosaic of the skimage photographs to `tiff`; false when python3,
// PIL or the photographs are missing.
bool writePhotoMosaic(const std::string& tiff) {
  static const char* kScript =
      "import os, sys\n"
      "from PIL import Image\n"
      "d = '/usr/lib/python3/dist-packages/skimage/data'\n"
      "names = ['astronaut.png', 'coffee.png', 'rocket.jpg', 'motorcycle_left.png', 'chelsea.png', 'ihc.png',\n"
      "         'hubble_deep_field.jpg', 'retina.jpg', 'color.png', 'camera.png', 'moon.png', 'grass.png']\n"
      "canvas = Image.new('RGB', (4000, 3000))\n"
      "x = y = k = 0\n"
      "while y < 3000:\n"
      "    p = Image.open(os.path.join(d, names[k % len(names)])).convert('RGB'); k += 1\n"
      "    w = round(p.width * 1000 / p.height)\n"
      "    canvas.paste(p.resize((w, 1000), Image.BICUBIC), (x, y)); x += w\n"
      "    if x >= 4000: x = 0; y += 1000\n"
      "canvas.save(sys.argv[1], compression=None)\n";
  const std::string script = tiff + ".py";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(kScript, f);
  std::fclose(f);
  // Debian's interpreter, where python3-pil and python3-skimage are installed.
  return childCpu({"/usr/bin/python3", script, tiff}, 0) >= 0;
}

struct Photos {
  wmtest::ScratchDir dir{"pictora_bench"};
  std::map<int, std::string> marked;    // by chroma subsampling (1: 4:2:0)
  std::map<int, std::string> original;  // unmarked, for embedding
  std::string label = "skimage photographs";
  Photos() {
    image_engine::Image photo, marks;
    const std::string mosaic = dir.file("mosaic.tif");
    if (!writePhotoMosaic(mosaic) || image_engine::loadImage(mosaic, photo) != 0 || photo.rows != kRows ||
        photo.columns != kColumns || !photo.colour) {
      label = "generated picture (no python3-skimage / python3-pil)";
      image_engine::makePhotoLikeImage(photo, kRows, kColumns, 3);
    }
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
// per run as the iteration time and the ratio as a counter. With
// `transcodeQuality` the reference also encodes djpeg's output again with
// cjpeg at that quality and the input's chroma sampling (x_transcode).
void compareWithDjpeg(benchmark::State& state, const std::vector<std::string>& command, int expected,
                      const std::string& input, int transcodeQuality = 0, bool subsampled = false) {
  state.SetLabel(photos().label);
  // The encoder's input is written once, outside the timing: writing a
  // 36 MB file is no part of either side's work.
  const std::string decoded = photos().dir.file("decoded.ppm");
  if (transcodeQuality > 0 && childCpu({"djpeg", "-outfile", decoded, input}, 0) < 0)
    return state.SkipWithError("djpeg failed (install libjpeg-turbo-progs)");
  double spent = 0, djpeg = 0, cjpeg = 0;
  for (auto _ : state) {
    const double c = childCpu(command, expected);
    const double d = childCpu({"djpeg", "-outfile", "/dev/null", input}, 0);
    double e = 0;
    if (transcodeQuality > 0)
      e = childCpu({"cjpeg", "-quality", std::to_string(transcodeQuality), "-sample", subsampled ? "2x2" : "1x1",
                    "-outfile", "/dev/null", decoded},
                   0);
    if (c < 0 || d < 0 || e < 0) {
      state.SkipWithError(c < 0 ? "the command failed" : "djpeg/cjpeg failed (install libjpeg-turbo-progs)");
      return;
    }
    spent += c;
    djpeg += d;
    cjpeg += e;
    state.SetIterationTime(c);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["djpeg_ms"] = 1000 * djpeg / n;
  state.counters["x_djpeg"] = djpeg > 0 ? spent / djpeg : 0;
  if (transcodeQuality > 0) {
    state.counters["cjpeg_ms"] = 1000 * cjpeg / n;
    state.counters["x_transcode"] = djpeg + cjpeg > 0 ? spent / (djpeg + cjpeg) : 0;
  }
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

// Embedding into a quality-90 JPEG of the input's sampling.
void BM_PictoraEmbedJpeg(benchmark::State& state) {
  const bool subsampled = state.range(0) != 0;
  const std::string& in = photos().original[subsampled ? 1 : 0];
  const std::string out = photos().dir.file("out.jpg");
  std::vector<std::string> command{PICTORA_PROGRAM, "embed", "--key", std::to_string(kKey), "-q", "--quality", "90"};
  if (subsampled) command.push_back("--chroma-subsampling");
  command.push_back(in);
  command.push_back(out);
  compareWithDjpeg(state, command, 0, in, 90, subsampled);
}

// The program's start: what every subcommand pays before its work.
void BM_PictoraHelp(benchmark::State& state) {
  double spent = 0;
  for (auto _ : state) {
    const double c = childCpu({PICTORA_PROGRAM, "--help"}, 0);
    if (c < 0) return state.SkipWithError("pictora --help failed");
    spent += c;
    state.SetIterationTime(c);
  }
  state.counters["cpu_ms"] = 1000 * spent / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_PictoraHelp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictoraDetect)->Arg(1)->Arg(0)->ArgNames({"420"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictoraEmbed)->Arg(1)->Arg(0)->ArgNames({"420"})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictoraEmbedJpeg)->Arg(1)->Arg(0)->ArgNames({"420"})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

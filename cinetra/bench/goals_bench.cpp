// The video goals, each beside its reference measured in the same run.
//
// An MPEG-2 clip is made by the `ffmpeg` program from a moving test pattern
// with grain (250 frames at 720x576, 50 at 1920x1080, 5 Mbit/s). Then, on
// that clip:
//   - the `ffmpeg` program's one-thread transcode with the encoder settings
//     of cinetra's MPEG-2 output, and its one-thread plain decode;
//   - the engine alone casting and detecting the decoded luminance in memory
//     (one thread);
//   - `cinetra cast` MPEG-2 -> MPEG-2 and `cinetra detect` as whole programs,
//     with --threads 1 and with the default (every core).
// Programs are timed by their user + system CPU seconds (steady on a busy
// machine) and by wall time; the engine by this process's CPU seconds.
// Counters:
//   cast_ratio   = cinetra cast --threads 1 CPU / (ffmpeg transcode + engine cast) CPU   (goal <= 1.1)
//   detect_ratio = cinetra detect --threads 1 CPU / (ffmpeg decode + engine detect) CPU (goal <= 1.1),
//                  the engine's detection with its calibrated decision, as the program makes it;
//   detect_ratio_plain = the same held against the detection without that decision
//   cast_fps, detect_fps = frames / wall seconds of the default run (goals at 1920x1080: 25 and 50)
// and the parts of each (seconds) so a missed goal shows where it is missed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/cpu_time.h"
#include "cinetra/io/tables.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"
#include "keeping_sink.h"
#include "testing/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using cinetra::testing::Frame;

constexpr const char* kKey = "123456789";
constexpr int32_t kKeyValue = 123456789;

struct Timing {
  int status = -1;
  double cpu = 0;   // user + system seconds
  double wall = 0;  // seconds
};


// Runs a program with its output thrown away and measures it.
Timing runTimed(const std::vector<std::string>& argv) {
  Timing t;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return t;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = wmtest::cpuSeconds(usage);
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return t;
}

double processCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The encoder settings of cinetra's MPEG-2 output (N 12, M 3, 5 Mbit/s,
// VBV 112 x 16 kbit, Main at Main, 4:3, PAL, progressive), for the reference.
std::vector<std::string> encoderSettings() {
  return {"-c:v", "mpeg2video", "-b:v", "5000000", "-maxrate", "5000000", "-bufsize", std::to_string(112 * 16384),
          "-rc_init_occupancy", std::to_string(112 * 16384 * 3 / 4), "-g", "15", "-bf", "2", "-qmax", "28",
          "-mpv_flags", "+strict_gop", "-sc_threshold", "1000000000", "-intra_vlc", "1", "-non_linear_quant", "1",
          "-video_format", "pal", "-seq_disp_ext", "1", "-aspect", "4:3", "-r", "25", "-profile:v", "4",
          "-level:v", "8", "-color_primaries", "bt470bg", "-color_trc", "gamma28", "-colorspace", "bt470bg",
          "-pix_fmt", "yuv420p", "-threads", "1"};
}

// Decoded luminance of a clip, for the engine-only runs.
std::vector<Frame> lumaOf(const std::string& path, int32_t cols, int32_t rows, int32_t frames) {
  auto source = cinetra::findSource(cinetra::kTypeMpeg)->create(cinetra::SourceConfig{});
  cinetra::RunState state;
  state.cols = cols;
  state.rows = rows;
  state.to = frames - 1;
  std::vector<Frame> out;
  if (source->open(path, state) != 0) return out;
  cinetra::FrameVolume v;
  if (v.allocate(1, 1, 1, rows, cols) != 0) return out;
  for (int32_t f = 0; f < frames; ++f) {
    if (source->read(v, f, 1, true) != 0) break;
    const uint8_t* y = v.frame(cinetra::FrameVolume::kY, 0);
    out.emplace_back(y, y + v.frameBytes());
  }
  source->close();
  return out;
}

using cinetra::bench::KeepingSink;

void BM_VideoGoals(benchmark::State& state) {
  const int32_t cols = int32_t(state.range(0)), rows = int32_t(state.range(1)), frames = int32_t(state.range(2));
  static const wmtest::ScratchDir scratch("cinetra_goals_bench");
  const fs::path dir = fs::path(scratch.path()) / std::to_string(cols);
  fs::create_directories(dir);
  const std::string input = (dir / "input.m2v").string(), reference = (dir / "reference.m2v").string();
  const std::string marked = (dir / "marked.m2v").string(), markedPool = (dir / "marked_pool.m2v").string();
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);

  std::vector<std::string> make = {"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=25,noise=alls=12:allf=t", "-frames:v",
                                   std::to_string(frames)};
  for (auto& s : encoderSettings()) make.push_back(s);
  make.push_back(input);
  if (runTimed(make).status != 0) {
    state.SkipWithError("the ffmpeg program is needed (Debian package ffmpeg)");
    return;
  }
  const std::vector<Frame> luma = lumaOf(input, cols, rows, frames);
  if (int32_t(luma.size()) != frames) {
    state.SkipWithError("cannot decode the clip");
    return;
  }

  for (auto _ : state) {
    // References: the ffmpeg program on one thread.
    std::vector<std::string> transcode = {"ffmpeg", "-nostdin", "-y", "-threads", "1", "-i", input};
    for (auto& s : encoderSettings()) transcode.push_back(s);
    transcode.push_back(reference);
    const Timing ffTranscode = runTimed(transcode);
    const Timing ffDecode = runTimed({"ffmpeg", "-nostdin", "-threads", "1", "-i", input, "-f", "null", "-"});

    // The engine alone, one thread, frames in memory.
    std::vector<Frame> out = luma;
    double t0 = processCpu();
    {
      cinetra::testing::MemorySource source(luma, rows, cols);
      KeepingSink sink(&out);
      cinetra::castRange(source, sink, "in", "out", cols, rows, 0, frames - 1, kKeyValue, 3);
    }
    const double engineCast = processCpu() - t0;
    t0 = processCpu();
    int32_t engineFound = 0;
    {
      cinetra::testing::MemorySource source(out, rows, cols);
      engineFound =
          cinetra::detectRange(source, "in", cols, rows, 0, frames - 1, kKeyValue, cinetra::DetectOptions{})
              .framesDetected;
    }
    const double enginePlainDetect = processCpu() - t0;
    // The program's detection also makes the calibrated decision, so the
    // engine work it is held against includes it too.
    t0 = processCpu();
    {
      cinetra::testing::MemorySource source(out, rows, cols);
      cinetra::DetectOptions calibrated;
      calibrated.calibrate = true;
      cinetra::detectRange(source, "in", cols, rows, 0, frames - 1, kKeyValue, calibrated);
    }
    const double engineDetect = processCpu() - t0;

    // The whole program, one thread and every core.
    const Timing cast1 = runTimed({CINETRA_PROGRAM, "cast", "-q", "--threads", "1", "--key", kKey, input, marked});
    const Timing castN = runTimed({CINETRA_PROGRAM, "cast", "-q", "--key", kKey, input, markedPool});
    const Timing detect1 = runTimed({CINETRA_PROGRAM, "detect", "-q", "--threads", "1", "--key", kKey, marked});
    const Timing detectN = runTimed({CINETRA_PROGRAM, "detect", "-q", "--key", kKey, marked});
    if (ffTranscode.status != 0 || ffDecode.status != 0 || cast1.status != 0 || castN.status != 0 ||
        detect1.status > 1 || detectN.status > 1) {
      state.SkipWithError("a program failed");
      return;
    }
    if (wmtest::readFile(marked) != wmtest::readFile(markedPool)) state.SkipWithError("outputs differ by threads");

    state.counters["cast_ratio"] = cast1.cpu / (ffTranscode.cpu + engineCast);
    state.counters["detect_ratio"] = detect1.cpu / (ffDecode.cpu + engineDetect);
    state.counters["cast_fps"] = frames / castN.wall;
    state.counters["detect_fps"] = frames / detectN.wall;
    state.counters["cast1_cpu_s"] = cast1.cpu;
    state.counters["castN_cpu_s"] = castN.cpu;
    state.counters["ff_transcode_s"] = ffTranscode.cpu;
    state.counters["engine_cast_s"] = engineCast;
    state.counters["detect1_cpu_s"] = detect1.cpu;
    state.counters["ff_decode_s"] = ffDecode.cpu;
    state.counters["engine_detect_s"] = engineDetect;
    state.counters["engine_plain_detect_s"] = enginePlainDetect;
    state.counters["detect_ratio_plain"] = detect1.cpu / (ffDecode.cpu + enginePlainDetect);
    state.counters["engine_found"] = engineFound;
    state.counters["detected"] = detectN.status == 0;
  }
}

BENCHMARK(BM_VideoGoals)
    ->Args({720, 576, 250})
    ->Args({1920, 1080, 50})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

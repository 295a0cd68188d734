// Audio engine timings on a generated 3-minute 44.1 kHz stereo 16-bit WAV of
// music-like content, beside the time of one forward plus one inverse
// 65536-point complex FFT with FFTW, the yardstick of the goal
//   thorough find (and multibit cast) <= 1.2 x FFT pairs x FFT pair time.
#include "sonidra/engine/engine.h"

#include <benchmark/benchmark.h>
#include <testing/files.h>
#include <fftw3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long kFrames = 180L * kRate;  // 3 minutes
constexpr int kChannels = 2;
// Samples per channel in one search frame; the FFT yardstick length of 65536 is twice this.
constexpr int kN = 32768;

// Writes the lowest byte first whatever the host's byte order: 44100 (0xAC44) in four bytes comes
// out as 44 AC 00 00.
void putLe(FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}

// Several tones with note envelopes plus noise, written in blocks so that the
// generator's memory does not count against the engine's.
void writeMusic(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // 7,938,000 frames of two 16-bit samples make 31,752,000 bytes, well within 32 bits.
  const uint32_t dataBytes = static_cast<uint32_t>(kFrames * kChannels * 2);
  std::fputs("RIFF", f);
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header contributes 36.
  putLe(f, 36 + dataBytes, 4);
  std::fputs("WAVEfmt ", f);
  putLe(f, 16, 4);
  putLe(f, 1, 2);
  putLe(f, kChannels, 2);
  putLe(f, kRate, 4);
  putLe(f, kRate * kChannels * 2, 4);
  putLe(f, kChannels * 2, 2);
  putLe(f, 16, 2);
  std::fputs("data", f);
  putLe(f, dataBytes, 4);
  const double twoPi = 6.283185307179586;
  const double freqs[2][4] = {{196.0, 246.9, 293.7, 587.3}, {220.0, 277.2, 329.6, 659.3}};
  // A fixed seed gives the same noise, and so the same input, on every run.
  uint32_t rng = 12345;
  std::vector<int16_t> block(4096 * kChannels);
  for (long t0 = 0; t0 < kFrames; t0 += 4096) {
    // The frame count is no multiple of 4096: 1937 full blocks are followed by one of 4048 frames.
    const long n = std::min<long>(4096, kFrames - t0);
    for (long i = 0; i < n; ++i) {
      const long t = t0 + i;
      const double time = static_cast<double>(t) / kRate;
      // Position from 0 up to 1 within a note of 14,700 frames, a third of a second. The envelope
      // below rises quickly from zero and decays to about 0.018 by the end of the note.
      const double pos = static_cast<double>(t % (kRate / 3)) / (kRate / 3);
      const double env = std::exp(-4.0 * pos) * (1.0 - std::exp(-80.0 * pos));
      for (int ch = 0; ch < kChannels; ++ch) {
        double x = 0;
        // The integer division steps the pitch up by 1% every 4 seconds, through five steps, and
        // starts over after 20 seconds. Partials are weighted 1, 1/2, 1/3 and 1/4, so x stays
        // within about 2.08.
        for (int k = 0; k < 4; ++k) x += std::sin(twoPi * freqs[ch][k] * (1.0 + 0.01 * static_cast<double>(t / (4 * kRate) % 5)) * time) / (k + 1);
        // Relies on unsigned arithmetic wrapping at 32 bits. The noise uses the upper 24 bits,
        // scaled to the range -0.04 to 0.04.
        rng = rng * 1664525u + 1013904223u;
        const double noise = ((rng >> 8) / 16777216.0 - 0.5) * 0.08;
        // The peak is at most 0.25 * 2.08 + 0.04, about 0.56 of full scale, so the cast to 16 bits
        // cannot overflow.
        block[static_cast<size_t>(i) * kChannels + ch] = static_cast<int16_t>(std::lround(32767.0 * (0.25 * env * x + noise)));
      }
    }
    for (long i = 0; i < n * kChannels; ++i) putLe(f, static_cast<uint16_t>(block[static_cast<size_t>(i)]), 2);
  }
  std::fclose(f);
}

// Member order matters: dir is initialised from scratch and must be declared after it. The
// constructor writes the input file before handing the directory to Init_dll.
struct Setup {
  wmtest::ScratchDir scratch{"sdrbench"};
  std::string dir = scratch.path();
  std::string input;
  Setup() {
    input = dir + "/music.wav";
    writeMusic(input);
    Init_dll(nullptr, nullptr, dir.c_str(), nullptr);
  }
};

// Built on the first call and shared by the benchmarks that use it. They call it ahead of their
// timing loop, so generating three minutes of audio is not timed.
Setup& setup() {
  static Setup s;
  return s;
}

AudioFile descriptor(const std::string& path) {
  AudioFile f;
  std::memset(&f, 0, sizeof f);
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  return f;
}

// A null message selects the single-bit mark through a first byte of 2; text selects a multibit
// one. The same parameters serve casting and finding, so the keys match.
WatermarkParams params(const char* message) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = 4711;
  p.strength = 7;
  p.threshold = 0.6;
  if (message)
    std::snprintf(reinterpret_cast<char*>(p.message), sizeof p.message, "%s", message);
  else
    p.message[0] = 2;
  return p;
}

// Linux reports ru_maxrss in kilobytes. It is the peak of the whole process so far, so a benchmark
// also shows the peak left by those run before it.
double maxRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// FFT pairs of a thorough find (and of the offset search of a multibit cast).
double fftPairs(long windowsLimit) {
  const long total = kFrames * kChannels;
  const long frame = static_cast<long>(kN) * kChannels;
  long windows = 0;
  // Starts one frame in and stops short of the last one. With 15,876,000 samples and frames of
  // 65,536 that makes 241 windows, or 482 pairs over two channels; a limit of 15 gives 30.
  for (long p = frame; p < total - frame && windows < windowsLimit; p += frame) ++windows;
  return static_cast<double>(windows * kChannels);
}

void BM_FftwComplexPair65536(benchmark::State& state) {
  const int n = 65536;
  fftw_complex* a = fftw_alloc_complex(n);
  fftw_complex* b = fftw_alloc_complex(n);
  fftw_plan forward = fftw_plan_dft_1d(n, a, b, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_1d(n, b, a, FFTW_BACKWARD, FFTW_MEASURE);
  // Filled only after planning, because FFTW_MEASURE overwrites the arrays while it tries out
  // plans.
  for (int i = 0; i < n; ++i) {
    a[i][0] = std::sin(i * 0.01);
    a[i][1] = 0;
  }
  for (auto _ : state) {
    fftw_execute(forward);
    fftw_execute(inverse);
    benchmark::DoNotOptimize(a[0][0]);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(a);
  fftw_free(b);
}
BENCHMARK(BM_FftwComplexPair65536)->Unit(benchmark::kMicrosecond);

void BM_CastSingleBit(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    // The marked file stays in the scratch directory, where findBench picks it up under this name.
    AudioFile in = descriptor(s.input), out = descriptor(s.dir + "/single.wav");
    if (allcast(&in, &out, params(nullptr)) != 0) state.SkipWithError("cast failed");
  }
  state.counters["maxrss_MB"] = maxRssMb();
}
BENCHMARK(BM_CastSingleBit)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CastMultibit(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    AudioFile in = descriptor(s.input), out = descriptor(s.dir + "/multi.wav");
    if (allcast(&in, &out, params("Sonidra!")) != 0) state.SkipWithError("cast failed");
  }
  // 1L << 30 lies far above the number of windows, so it acts as no limit.
  state.counters["fft_pairs"] = fftPairs(1L << 30);
  state.counters["maxrss_MB"] = maxRssMb();
}
BENCHMARK(BM_CastMultibit)->Unit(benchmark::kMillisecond)->Iterations(2);

// Counts processor time of all threads in the process, not elapsed time, so waiting on the disk is
// left out.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU seconds of one forward plus one inverse 65536-point complex FFTW
// transform, the unit of the FFT work (median of a few batches).
double fftPairSeconds() {
  const int n = 65536;
  fftw_complex* a = fftw_alloc_complex(n);
  fftw_complex* b = fftw_alloc_complex(n);
  fftw_plan forward = fftw_plan_dft_1d(n, a, b, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_1d(n, b, a, FFTW_BACKWARD, FFTW_MEASURE);
  for (int i = 0; i < n; ++i) {
    a[i][0] = std::sin(i * 0.01);
    a[i][1] = 0;
  }
  std::vector<double> batches;
  for (int r = 0; r < 5; ++r) {
    const double t0 = cpuSeconds();
    for (int k = 0; k < 40; ++k) {
      fftw_execute(forward);
      fftw_execute(inverse);
    }
    // Averaging over 40 pairs keeps the clock's resolution from mattering. Of the five sorted
    // batches the third is returned, so one or two disturbed batches do not shift the result much.
    batches.push_back((cpuSeconds() - t0) / 40);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(a);
  fftw_free(b);
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

// The goal's figure: CPU time of a multibit cast divided by its FFT work
// (one 65536-point pair per frame and channel of the offset search), both
// measured in this run, so that the load of the machine cancels out.
void BM_CastMultibitOverFftWork(benchmark::State& state) {
  Setup& s = setup();
  double castCpu = 0, fftWork = 0;
  int runs = 0;
  for (auto _ : state) {
    // Measured right before each cast so both see a similar machine load. This sits inside the
    // timed loop, so the benchmark's own time includes FFT planning and batches; the counters hold
    // the separated figures.
    fftWork += fftPairs(1L << 30) * fftPairSeconds();
    AudioFile in = descriptor(s.input), out = descriptor(s.dir + "/multi.wav");
    const double t0 = cpuSeconds();
    if (allcast(&in, &out, params("Sonidra!")) != 0) state.SkipWithError("cast failed");
    castCpu += cpuSeconds() - t0;
    ++runs;
  }
  state.counters["cast_cpu_s"] = castCpu / runs;
  state.counters["fft_work_s"] = fftWork / runs;
  // Divides the sums, so the run count drops out. At 1 ms a pair the work is 0.482 s, and a cast
  // of 0.53 s would give about 1.1.
  state.counters["ratio"] = castCpu / fftWork;
  state.counters["maxrss_MB"] = maxRssMb();
}
BENCHMARK(BM_CastMultibitOverFftWork)->Unit(benchmark::kMillisecond)->Iterations(3);

// The limit is not passed to allfind; it only sizes the fft_pairs counter, so it has to agree with
// what the level searches.
void findBench(benchmark::State& state, int level, long limit) {
  Setup& s = setup();
  const std::string marked = s.dir + "/single.wav";
  // Lets the find benchmarks run alone under a filter, without the single-bit cast benchmark
  // before them. This cast happens outside the timed loop.
  if (!std::filesystem::exists(marked)) {
    AudioFile in = descriptor(s.input), out = descriptor(marked);
    allcast(&in, &out, params(nullptr));
  }
  for (auto _ : state) {
    AudioFile in = descriptor(marked), res = descriptor("");
    if (allfind(&in, &res, params(nullptr), level, 1) != 1) state.SkipWithError("mark not found");
  }
  state.counters["fft_pairs"] = fftPairs(limit);
  // Belongs to the last search of the loop, not to an average.
  state.counters["S"] = sonidra_statistic();
  state.counters["maxrss_MB"] = maxRssMb();
}

void BM_FindThorough(benchmark::State& state) { findBench(state, 1, 1L << 30); }
BENCHMARK(BM_FindThorough)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FindPartial(benchmark::State& state) { findBench(state, 4, 15); }
BENCHMARK(BM_FindPartial)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Cast and find on MPEG streams beside the plain decode and encode of the
// same libraries and the WAV cast and find, on a generated 3-minute stereo
// 44.1 kHz signal encoded at layer II and layer III 192 kbit/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sonidra/mpeg/mpeg_audio.h"
#include "sonidra.h"
#include "signals.h"

#include <testing/files.h>

namespace {

using namespace sonidra_test;
namespace fs = std::filesystem;

// Zeroing first gives the fields not set here a defined value. Copying one byte less than the
// field leaves its last byte zero, so the path is terminated even when a long one is cut.
AudioFile descriptor(const std::string& path) {
  AudioFile f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.path, path.c_str(), sizeof f.path - 1);
  return f;
}

// Casting and finding both build their parameters here, so a mark is searched for with the
// settings it was cast with.
WatermarkParams params(int key) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  p.message[0] = 2;
  return p;
}

// Creates the inputs shared by the benchmarks: one signal as WAV and raw, and the raw file encoded
// once per layer. dir is a member, so its paths exist before the constructor body uses them.
struct Material {
  wmtest::ScratchDir dir{"mpegbench"};
  bool ok = false;
  Material() {
    Init_dll(nullptr, nullptr, dir.path().c_str(), nullptr);
    const auto samples = makeSignal(Content::Music, 180L * 44100, 2, 77);
    ok = writeFile(dir.file("in.wav"), wavBytes(samples, 2, 44100)) &&
         writeFile(dir.file("in.raw"), rawBytes(samples));
    for (int layer : {2, 3}) {
      StreamHeader h{};
      h.version = 1;
      h.layer = layer;
      // The same bitrate has a different index in each layer's table, so the index has to follow
      // the layer.
      h.bitrateIndex = layer == 2 ? 10 : 11;  // 192 kbit/s
      h.original = 1;
      ok = ok && writempeg(&h, layer == 3 ? 2 : 1, -1, dir.file("in.raw").c_str(), stream(layer).c_str()) == 0;
    }
  }
  std::string stream(int layer) const { return dir.file("in.mp" + std::to_string(layer)); }
};

// Built on the first call and reused afterwards. The benchmarks call it ahead of their timing
// loop, so generating and encoding the signal is not measured.
const Material& material() {
  static const Material m;
  return m;
}

void decode(benchmark::State& state) {
  const Material& m = material();
  const int layer = int(state.range(0));
  for (auto _ : state)
    if (sonidra::mpeg::decodeToPcm(m.stream(layer), m.dir.file("dec.raw"), nullptr) != 0) state.SkipWithError("decode");
  // Removing the output after the loop keeps the deletion out of the measured time.
  fs::remove(m.dir.file("dec.raw"));
}

void encode(benchmark::State& state) {
  const Material& m = material();
  const int layer = int(state.range(0));
  StreamHeader h{};
  // Takes the encoder settings from the stream made for this layer, before timing starts, instead
  // of repeating them here.
  decoded_info(m.stream(layer).c_str(), &h);
  for (auto _ : state)
    if (writempeg(&h, layer == 3 ? 2 : 1, -1, m.dir.file("in.raw").c_str(), m.dir.file("enc.mp").c_str()) != 0)
      state.SkipWithError("encode");
  fs::remove(m.dir.file("enc.mp"));
}

// Returns the result of allcast, where the callers accept 0 as success. The key must match the one
// in findFile.
int castFile(const std::string& in, const std::string& out) {
  AudioFile i = descriptor(in), o = descriptor(out);
  return allcast(&i, &o, params(4711));
}

// Unlike castFile, the callers expect 1 here, not 0.
int findFile(const std::string& in) {
  AudioFile i = descriptor(in), r = descriptor("");
  return allfind(&i, &r, params(4711), 1, 1);
}

void wavCast(benchmark::State& state) {
  const Material& m = material();
  for (auto _ : state)
    if (castFile(m.dir.file("in.wav"), m.dir.file("out.wav")) != 0) state.SkipWithError("cast");
}

void wavFind(benchmark::State& state) {
  const Material& m = material();
  // Casts its own input before the timed loop, so this benchmark also works when a filter leaves
  // out wavCast.
  if (castFile(m.dir.file("in.wav"), m.dir.file("out.wav")) != 0) state.SkipWithError("cast");
  for (auto _ : state)
    if (findFile(m.dir.file("out.wav")) != 1) state.SkipWithError("find");
}

void mpegCast(benchmark::State& state) {
  const Material& m = material();
  const int layer = int(state.range(0));
  const std::string out = m.dir.file("out.mp" + std::to_string(layer));
  for (auto _ : state)
    if (castFile(m.stream(layer), out) != 0) state.SkipWithError("cast");
}

void mpegFind(benchmark::State& state) {
  const Material& m = material();
  const int layer = int(state.range(0));
  const std::string out = m.dir.file("out.mp" + std::to_string(layer));
  // The marked stream is made anew for this layer outside the timing, independent of mpegCast,
  // which writes the same path.
  if (castFile(m.stream(layer), out) != 0) state.SkipWithError("cast");
  for (auto _ : state)
    if (findFile(out) != 1) state.SkipWithError("find");
}

}  // namespace

// Arg supplies the layer that state.range(0) reads, giving one result for layer II and one for
// layer III. With Iterations(1) the reported time is a single pass over the whole signal, not an
// average.
BENCHMARK(decode)->Name("mpeg_decode")->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(encode)->Name("mpeg_encode")->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(wavCast)->Name("wav_cast")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(wavFind)->Name("wav_find")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(mpegCast)->Name("mpeg_cast")->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(mpegFind)->Name("mpeg_find")->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

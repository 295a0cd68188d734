// Speed of the zero-bit watermark engine against decoding the same picture
// from an in-memory quality-90 JPEG, and the extra memory of detection. The
// picture is photograph-like (smooth sky, edges, fine texture, mild noise):
// busier pictures decode slower and would flatter the engine.
//
// Goals: detection <= 0.5 x decode time, embedding <= 1.5 x decode time on
// 4:4:4 and 4:2:0 files, extra detection memory <= 6 bytes per pixel. The
// closing table prints the ratios of each size; BM_EmbedVsDjpeg also compares
// with the djpeg program decoding the same file (counter x_djpeg).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "testing/cpu_time.h"
#include "image_engine/watermark.h"
#include "watermark/watermark_internal.h"
#include "image_engine/sample_image.h"

// --- allocation accounting --------------------------------------------------
// Every operator new of the process goes through here so that the peak of the
// bytes alive during one detection can be measured.
namespace {
// g_live sums the requested sizes of blocks not yet freed, and g_peak is its highest value since
// BM_Detect last reset it. They are atomic because operator new may be called from any thread.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

// Puts a 16-byte prefix before each block to remember its size for countedFree. A request for 100
// bytes allocates 116, stores 100 at the start and returns the address 16 further on. Sixteen
// bytes, not just eight for the size, keep the 16-byte alignment that malloc gives on common
// 64-bit platforms.
void* countedAlloc(size_t size) {
  void* p = std::malloc(size + 16);
  // Null is passed up so that each operator new can fail in its own way: the plain form throws,
  // the nothrow form returns null.
  if (p == nullptr) return nullptr;
  *static_cast<size_t*>(p) = size;
  // fetch_add returns the old total, so the size is added again to get the total including this
  // block. A separate load could mix in other threads' changes.
  const long long now = g_live.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends when this total is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
// Steps back over the prefix to find the size and the address malloc returned. The pointer must
// therefore come from countedAlloc, which is why the new and delete forms below are replaced
// together. Null is accepted because deleting null is valid.
void countedFree(void* p) {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(static_cast<long long>(*reinterpret_cast<size_t*>(base)));
  std::free(base);
}
}  // namespace

void* operator new(size_t size) {
  void* p = countedAlloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
// The size passed by the compiler is ignored, since the prefix already holds it.
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

using image_engine::ByteMatrix;

using image_engine::WatermarkKey;

constexpr int32_t kKey = 20240611;

// One test picture in all the forms the benchmarks need. planes is the unmarked source, marked
// holds the embedded result, and both JPEG files are encoded from marked, so detection and
// decoding work on the same content.
struct Picture {
  int side = 0;
  image_engine::Image planes;
  std::unique_ptr<ByteMatrix> marked[3];
  std::vector<unsigned char> jpeg444;
  std::vector<unsigned char> jpeg420;
};

// Compresses the marked planes in memory at quality 90, with chroma at half resolution both ways
// (4:2:0) or at full resolution (4:4:4).
std::vector<unsigned char> encodeJpeg(const Picture& p, bool subsample) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself using malloc and grows it as needed, so
  // the caller must release it with free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(p.side);
  cinfo.image_height = static_cast<JDIMENSION>(p.side);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and sampling come
  // after, or this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  // The defaults for RGB input sample luma 2 x 2 against chroma, which is 4:2:0. Setting all
  // factors to 1 gives 4:4:4.
  if (!subsample) {
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(p.side) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int i = static_cast<int>(cinfo.next_scanline);
    for (int j = 0; j < p.side; ++j) {
      row[3 * j] = (*p.marked[0])[i][j];
      row[3 * j + 1] = (*p.marked[1])[i][j];
      row[3 * j + 2] = (*p.marked[2])[i][j];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer and its size are final only after jpeg_finish_compress, so the copy is taken here.
  std::vector<unsigned char> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// Embeds in zero-bit mode with no logo, reading the unmarked planes and writing to matrices the
// caller owns. Zero means success.
int embed(const Picture& p, ByteMatrix* out[3]) {
  WatermarkKey k;
  k.key = kKey;
  k.level = 2;
  return image_engine::embedWatermark(k, p.planes.red.get(), p.planes.green.get(), p.planes.blue.get(), p.side, p.side,
                                      true, out[0], out[1], out[2], 0, 0, nullptr, 0, 0);
}

// Searches the marked planes with the key used by embed(). The level is not set here and keeps its
// default.
int detect(const Picture& p, ByteMatrix* tamper, double* lp, float* ratio) {
  WatermarkKey k;
  k.key = kKey;
  return image_engine::detectWatermark(k, p.marked[0].get(), p.marked[1].get(), p.marked[2].get(), tamper, p.side,
                                       p.side, true, lp, ratio, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 1, 128,
                                       128, 1);
}

// Builds a picture on first use and keeps it for the whole run. The benchmarks call this before
// their loops, so generation, embedding and encoding are not timed. References stay valid because
// each Picture lives in its own heap block.
Picture& picture(int side) {
  static std::map<int, std::unique_ptr<Picture>> cache;
  auto& slot = cache[side];
  if (!slot) {
    slot = std::make_unique<Picture>();
    slot->side = side;
    image_engine::makePhotoLikeImage(slot->planes, side, side, 7);
    ByteMatrix* out[3];
    for (int c = 0; c < 3; ++c) {
      slot->marked[c] = ByteMatrix::create(side, side);
      out[c] = slot->marked[c].get();
    }
    // Embedding comes before encoding because encodeJpeg reads the marked planes.
    if (embed(*slot, out) != 0) std::fprintf(stderr, "embedding failed\n");
    slot->jpeg444 = encodeJpeg(*slot, false);
    slot->jpeg420 = encodeJpeg(*slot, true);
  }
  return *slot;
}

// Decodes to interleaved RGB in a buffer the caller keeps. Once that is large enough, resize
// allocates nothing, so repeated calls measure decoding only.
void decodeJpeg(const std::vector<unsigned char>& data, std::vector<unsigned char>& pixels) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Rows are decoded straight into their final place, without a copy from a line buffer.
    JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void BM_Embed(benchmark::State& state) {
  Picture& p = picture(static_cast<int>(state.range(0)));
  std::unique_ptr<ByteMatrix> out[3];
  ByteMatrix* raw[3];
  // The output planes are created before the loop, so their allocation is not part of the
  // embedding time.
  for (int c = 0; c < 3; ++c) {
    out[c] = ByteMatrix::create(p.side, p.side);
    raw[c] = out[c].get();
  }
  for (auto _ : state) benchmark::DoNotOptimize(embed(p, raw));
  // An item is a pixel, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * p.side * p.side);
}

// Measures detection time and, from the counters fed by operator new, the extra memory it needs.
// The tamper plane exists before the loop and so is not counted as extra.
void BM_Detect(benchmark::State& state) {
  Picture& p = picture(static_cast<int>(state.range(0)));
  auto tamper = ByteMatrix::create(p.side, p.side);
  double lp = 0.0;
  float ratio = 0.0f;
  int result = 0;
  long long extra = 0;
  for (auto _ : state) {
    const long long before = g_live.load();
    // Resetting the peak to the bytes alive now makes the later difference the detection's own
    // need. At side 2048, a peak 25165824 bytes above the start gives 6 bytes per pixel, the limit
    // of the goal. The value of the last iteration is the one reported.
    g_peak.store(before);
    result = detect(p, tamper.get(), &lp, &ratio);
    extra = g_peak.load() - before;
  }
  state.counters["found"] = result;
  state.counters["log10p"] = lp;
  state.counters["extra_B_per_px"] = static_cast<double>(extra) / (static_cast<double>(p.side) * p.side);
  state.SetItemsProcessed(state.iterations() * p.side * p.side);
}

void BM_JpegDecode(benchmark::State& state) {
  Picture& p = picture(static_cast<int>(state.range(0)));
  // The second argument picks the file: 0 for 4:4:4, anything else for 4:2:0.
  const std::vector<unsigned char>& data = state.range(1) != 0 ? p.jpeg420 : p.jpeg444;
  std::vector<unsigned char> pixels;
  decodeJpeg(data, pixels);  // the output buffer is allocated once, outside the timing
  for (auto _ : state) {
    decodeJpeg(data, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(data.size());
  state.SetItemsProcessed(state.iterations() * p.side * p.side);
}

// CPU seconds (user + system) of the djpeg program decoding `path`, -1 on failure.
double djpegCpu(const std::string& path) {
  // The decoder runs as a child process so that wait4 can return the CPU time of that process
  // alone.
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execlp("djpeg", "djpeg", "-outfile", "/dev/null", path.c_str(), static_cast<char*>(nullptr));
    // Reached only if djpeg could not be started. _exit skips the exit handlers and stdio flushing
    // inherited from the benchmark, which would otherwise run a second time in the child.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // A signal or a nonzero exit code makes the time meaningless, so both count as failure.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return wmtest::cpuSeconds(usage);
}

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Embedding (CPU time of this thread) beside the djpeg program decoding the
// quality-90 file of the same picture, alternately in every iteration.
void BM_EmbedVsDjpeg(benchmark::State& state) {
  Picture& p = picture(static_cast<int>(state.range(0)));
  const std::vector<unsigned char>& data = state.range(1) != 0 ? p.jpeg420 : p.jpeg444;
  // mkstemp replaces the X characters in place, so this must be a writable array.
  char name[] = "/tmp/embed_bench_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    if (fd >= 0) close(fd);
    return state.SkipWithError("cannot write the JPEG file");
  }
  close(fd);
  std::unique_ptr<ByteMatrix> out[3];
  ByteMatrix* raw[3];
  for (int c = 0; c < 3; ++c) {
    out[c] = ByteMatrix::create(p.side, p.side);
    raw[c] = out[c].get();
  }
  double engine = 0, djpeg = 0;
  for (auto _ : state) {
    const double start = threadCpu();
    benchmark::DoNotOptimize(embed(p, raw));
    // The interval is closed before djpeg starts, so starting and awaiting the child are not
    // charged to the engine.
    const double e = threadCpu() - start;
    const double d = djpegCpu(name);
    if (d < 0) {
      state.SkipWithError("djpeg failed (install libjpeg-turbo-progs)");
      // Leaves the loop without returning, so that the temporary file is still removed below.
      break;
    }
    engine += e;
    djpeg += d;
    // Only the embedding is reported as the iteration's time; this needs the UseManualTime in the
    // registration.
    state.SetIterationTime(e);
  }
  std::remove(name);
  // The mean per iteration in milliseconds; max prevents a division by zero when no iteration was
  // completed.
  state.counters["djpeg_ms"] = 1000 * djpeg / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["x_djpeg"] = djpeg > 0 ? engine / djpeg : 0;
}

// Angles 0..10, scales 100..156 in steps of 1 on a 512 x 512 picture searched
// with a key it does not carry: every angle at every scale is tried.
void BM_GeometrySearch(benchmark::State& state) {
  Picture& p = picture(512);
  auto plane = ByteMatrix::create(512, 512);
  // The luminance plane is computed once, outside the timing, because only the search is of
  // interest.
  image_engine::luminance(p.marked[0].get(), p.marked[1].get(), p.marked[2].get(), *plane, 512, 512);
  // Argument 1 searches with the embedded key; argument 0 uses its neighbour, which the picture
  // does not carry. The ranges hold 11 angles and 57 scales, 627 pairs in all.
  const int32_t key = state.range(0) != 0 ? kKey : kKey + 1;
  int result = 0;
  image_engine::GeometrySearchTrace trace;
  for (auto _ : state) {
    // Clearing the trace makes the counter show the tries of one search, not a running total.
    trace = {};
    result = image_engine::searchGeometry(*plane, 512, 512, key, 0, 10, 1, 100, 156, 1, &trace);
  }
  state.counters["found"] = result;
  state.counters["tries"] = static_cast<double>(trace.tries.size());
}

BENCHMARK(BM_Embed)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Detect)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument names become part of the run name, as in "BM_JpegDecode/side:2048/420:0/real_time".
// GoalReporter::summary looks times up by these strings, so renaming an argument or dropping
// UseRealTime there, on BM_Embed or on BM_Detect leaves gaps in the table.
BENCHMARK(BM_JpegDecode)
    ->Args({2048, 0})
    ->Args({4096, 0})
    ->Args({2048, 1})
    ->Args({4096, 1})
    ->ArgNames({"side", "420"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EmbedVsDjpeg)
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->ArgNames({"side", "420"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometrySearch)->Arg(0)->Arg(1)->ArgNames({"own_key"})->Unit(benchmark::kMillisecond)->Iterations(1);

// Collects the run times so that the goals can be checked at the end.
class GoalReporter : public benchmark::ConsoleReporter {
public:
  // Stores one CPU time per run name, then hands the runs on to the console output.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median is used, otherwise the single run.
    for (const Run& run : runs) {
      // A single run is stored only while no median is known for its name, so a later one cannot
      // replace the median. Among repetitions the last run stands until the median arrives.
      if (run.run_type == Run::RT_Iteration && m_medians.count(run.run_name.str()) == 0)
        m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
        m_medians.insert(run.run_name.str());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void summary() const {
    // CPU time: the machine running the benchmark may be shared.
    std::printf("\nCPU time ratios (decode: quality 90; goals: embed <= 1.5, detect <= 0.5)\n");
    std::printf("side  embed/decode444  embed/decode420  detect/decode444\n");
    for (int side : {2048, 4096}) {
      const std::string s = std::to_string(side);
      const auto find = [&](const std::string& name) {
        const auto it = m_times.find(name);
        // A benchmark that did not run, for example because of a filter, yields 0.
        return it == m_times.end() ? 0.0 : it->second;
      };
      const double decode = find("BM_JpegDecode/side:" + s + "/420:0/real_time");
      const double decode420 = find("BM_JpegDecode/side:" + s + "/420:1/real_time");
      const double embed = find("BM_Embed/" + s + "/real_time");
      const double detect = find("BM_Detect/" + s + "/real_time");
      // Both decode times are divisors, so a size lacking either gets no row. An embedding of 30
      // ms against a decode of 25 ms prints 1.20; a missing embedding prints 0.00.
      if (decode > 0.0 && decode420 > 0.0)
        std::printf("%4d  %15.2f  %15.2f  %16.2f\n", side, embed / decode, embed / decode420, detect / decode);
    }
  }

private:
  std::map<std::string, double> m_times;
  std::set<std::string> m_medians;
};

}  // namespace

// A main of its own is needed to pass in the GoalReporter and to print its table afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the options it knows from argv, so whatever is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the runs, since ReportRuns fills the times that the table reads.
  reporter.summary();
  benchmark::Shutdown();
  return 0;
}

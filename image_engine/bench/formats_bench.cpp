// Image file reading and writing against plain libjpeg decoding of the same
// file, on 2048 x 2048 and 4096 x 4096 colour pictures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "image_engine/formats.h"
#include "testing/files.h"

using namespace image_engine;

namespace {

/// A scratch folder with one picture saved in each format, per size.
class FormatFiles {
public:
  // Built on the first call and shared by all the benchmarks, so each size is generated and saved
  // once per process.
  static FormatFiles& get() {
    static FormatFiles files;
    return files;
  }
  // The returned reference stays valid when another size is prepared later, because std::map does
  // not move its elements.
  const Image& image(int size) {
    prepare(size);
    return m_images[size];
  }
  // Only ".jpg", ".tif" and ".tga" exist for a prepared size; the extension must include the dot.
  std::string path(int size, const char* ext) {
    prepare(size);
    return m_stems[size] + ext;
  }

private:
  FormatFiles() = default;
  void prepare(int size) {
    // The map entry itself marks a size as done. The benchmarks get here before their timed loops,
    // so making the picture is not measured.
    if (m_images.count(size)) return;
    Image& image = m_images[size];
    allocateImage(image, size, size, true);
    // Gradients, edges and noise, so that the codecs have real work.
    uint32_t noise = 12345;
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < size; ++c) {
        // A linear congruential generator that relies on unsigned wrap-around; the fixed start
        // value gives the same picture on every run.
        noise = noise * 1664525u + 1013904223u;
        // The top four bits, 0 to 15, are shifted to -8 to 7. The same noise goes to all three
        // channels.
        const int n = static_cast<int>(noise >> 28) - 8;
        // Tiles of 97 x 131 pixels are not multiples of 8, so most of their edges cut through JPEG
        // blocks.
        const int edge = ((r / 97 + c / 131) % 2) * 60;
        // The sum can leave the byte range, hence the clamp: for size 2048, row 2047 gives 199,
        // and with edge 60 and noise 7 that is 266, stored as 255.
        image.red->at(r, c) = static_cast<uint8_t>(std::clamp(r * 200 / size + edge + n, 0, 255));
        image.green->at(r, c) = static_cast<uint8_t>(std::clamp(c * 180 / size + 40 + n, 0, 255));
        image.blue->at(r, c) =
            static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 90 * std::sin((r + c) * 0.01)) + n, 0, 255));
      }
    const std::string stem = m_dir.file(std::to_string(size));
    m_stems[size] = stem;
    SaveOptions options = defaultSaveOptions(true);
    // Set before the saves below, so that both JPEG readers decode a quality-90 file.
    options.jpeg.quality = 90;
    saveImage(stem + ".jpg", image, options);
    saveImage(stem + ".tif", image, options);
    saveImage(stem + ".tga", image, options);
  }
  wmtest::ScratchDir m_dir{"formats_bench"};
  std::map<int, Image> m_images;
  std::map<int, std::string> m_stems;
};

void BM_FormatsJpegRead(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = FormatFiles::get().path(size, ".jpg");
  Image image;
  // The planes are allocated once outside the loop; the timing covers opening, reading and
  // decoding the file.
  allocateImage(image, size, size, true);
  for (auto _ : state) {
    const int status = jpegRead(path, image.planes(), true);
    if (status != kFormatOk) state.SkipWithError("jpegRead failed");
    benchmark::DoNotOptimize(image.red->data());
  }
}

/// libjpeg decoding of the same file to interleaved scanlines, discarded.
void BM_FormatsLibjpegDecode(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = FormatFiles::get().path(size, ".jpg");
  // One interleaved RGB row is reused for the whole picture, so this baseline pays neither for
  // full-size output nor for splitting into planes.
  std::vector<uint8_t> line(static_cast<size_t>(size) * 3);
  for (auto _ : state) {
    // Opening the file and setting up the decoder are timed too, because jpegRead also starts from
    // a path.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The standard error manager ends the process on a fatal decoding error, so there are no
    // return codes to check here.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // jpeg_read_scanlines advances output_scanline, which is what ends this loop.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = line.data();
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Finish comes before destroy, and the file is closed last because the decoder reads from it.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    benchmark::DoNotOptimize(line.data());
  }
}

void BM_FormatsJpegWrite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const Image& image = FormatFiles::get().image(size);
  // A name of its own, such as 2048.jpg.out.jpg, keeps the source file intact for the read
  // benchmarks.
  const std::string path = FormatFiles::get().path(size, ".jpg") + ".out.jpg";
  for (auto _ : state)
    if (jpegWrite(path, image.planes(), true, {0, size, 0, size}, {90, false}) != kFormatOk)
      state.SkipWithError("jpegWrite failed");
  // Each iteration overwrites the same output, so one removal after the loop is enough.
  std::remove(path.c_str());
}

void BM_FormatsTiffRead(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = FormatFiles::get().path(size, ".tif");
  Image image;
  // As in the JPEG read, the planes are reused and their allocation stays outside the timing.
  allocateImage(image, size, size, true);
  for (auto _ : state)
    if (tiffRead(path, image.planes(), true) != kFormatOk) state.SkipWithError("tiffRead failed");
}

void BM_FormatsTiffWrite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const Image& image = FormatFiles::get().image(size);
  // Written beside the source TIFF under another name, so BM_FormatsTiffRead still finds its own
  // file.
  const std::string path = FormatFiles::get().path(size, ".tif") + ".out.tif";
  for (auto _ : state)
    if (tiffWrite(path, image.planes(), true, {0, size, 0, size}, {kRgb, kLzw}) != kFormatOk)
      state.SkipWithError("tiffWrite failed");
  std::remove(path.c_str());
}

// Reads the TGA that prepare() saved from the same pixels as the JPEG and the TIFF, so the three
// read times compare formats and not pictures.
void BM_FormatsTgaRead(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = FormatFiles::get().path(size, ".tga");
  Image image;
  allocateImage(image, size, size, true);
  for (auto _ : state)
    if (tgaRead(path, image.planes(), true) != kFormatOk) state.SkipWithError("tgaRead failed");
}

}  // namespace

// Wall time is used because file access is part of the work and waiting for it does not show up as
// CPU time.
BENCHMARK(BM_FormatsJpegRead)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatsLibjpegDecode)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatsJpegWrite)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatsTiffRead)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatsTiffWrite)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormatsTgaRead)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

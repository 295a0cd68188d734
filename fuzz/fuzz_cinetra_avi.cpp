// The AVI frame source on arbitrary bytes: the stream information, then a
// run over the first frames (colour, then luminance only, then a read behind
// the decoder that restarts the file). Any status is fine; a crash, a
// sanitizer report or a frame outside the announced size is not.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cinetra/io/avi_source.h"
#include "cinetra/engine/frame_volume.h"
#include "fuzz_memfile.h"

using namespace cinetra;
using namespace cinetra::codecs;

namespace {

bool isAviStatus(int32_t s) {
  return s == kAviNoVideoStream || s == kAviBadFormat || s == kCodeNoMemory || s == kCodeReadError;
}

// Pictures up to this many samples are decoded; larger ones would only make
// each run slow without reaching other code.
constexpr int64_t kMaxDecodedSamples = 128 * 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMemFile file(data, size);
  if (!file.ok()) return 0;

  AviSource source;
  FileInfo info;
  int32_t status = source.readInfo(file.path(), info);
  if (status != 0) {
    if (!isAviStatus(status)) std::abort();
    return 0;
  }
  if (info.width < 1 || info.height < 1 || info.width > kAviMaxSide || info.height > kAviMaxSide) std::abort();
  if (info.frames < 0 || info.lastFrame != info.frames - 1) std::abort();
  if (int64_t(info.width) * info.height > kMaxDecodedSamples || info.frames < 1) return 0;

  RunState state;
  state.rows = info.height;
  state.cols = info.width;
  status = source.open(file.path(), state);
  if (status != 0) {
    if (!isAviStatus(status)) std::abort();
    return 0;
  }
  if (source.depthMode() != 1 && source.depthMode() != 2) std::abort();

  const int32_t count = std::min<int32_t>(info.frames, 3);
  FrameVolume volume;
  if (volume.allocate(1, 2, count, info.height, info.width) != 0) return 0;
  status = source.read(volume, 0, count, false);
  if (status != 0 && !isAviStatus(status)) std::abort();
  if (status == 0 && info.frames > 1) {
    status = source.read(volume, 1, 1, true);
    if (status != 0 && !isAviStatus(status)) std::abort();
    status = source.read(volume, 0, 1, false);
    if (status != 0 && !isAviStatus(status)) std::abort();
  }
  source.close();
  return 0;
}

// The MPEG video scan on arbitrary bytes (elementary or program streams):
// the unit reader cuts whatever it finds into coded frames, and the file
// information scan either counts frames or returns one of its statuses.
#include <cstdint>
#include <cstdlib>

#include "cinetra/io/mpeg_stream.h"
#include "fuzz_memfile.h"

using namespace cinetra;
using namespace cinetra::codecs;

namespace {

bool isStreamStatus(int32_t s) {
  return s == kMpegOpenFailed || s == kMpegTransportStream || s == kMpegBadStartCode || s == kStatusNoMemory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMemFile file(data, size);
  if (!file.ok()) return 0;

  {
    MpegStream stream;
    int32_t status = stream.open(file.path());
    if (status != 0 && !isStreamStatus(status)) std::abort();
    if (status == 0) {
      MpegUnit unit;
      // A unit is at least one start code, so the count is bounded by the input.
      for (size_t units = 0; (status = stream.next(unit)) == 1; ++units) {
        if (units > size) std::abort();
        const auto& b = unit.bytes;
        // Every unit opens with a whole start code (prefix and code byte).
        if (b.size() < 4 || b[0] != 0 || b[1] != 0 || b[2] != 1) std::abort();
        if (b.size() > kMpegMaxUnit + (1u << 16)) std::abort();
        if (unit.pictureType < 0 || unit.pictureType > 7) std::abort();
        if (unit.display < unit.gopBase) std::abort();
      }
      if (status != 0 && !isStreamStatus(status)) std::abort();
    }
  }

  cinetra::FileInfo info;
  MpegSequence sequence;
  const int32_t status = scanMpeg(file.path(), info, &sequence);
  if (status == 0) {
    if (info.frames < 1 || info.firstFrame != 0 || info.lastFrame != info.frames - 1) std::abort();
    if (info.width != sequence.width || info.height != sequence.height) std::abort();
  } else if (!isStreamStatus(status)) {
    std::abort();
  }
  return 0;
}

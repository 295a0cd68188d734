// decoded_info on arbitrary bytes: any header or none, never a crash.
#include <cstdint>
#include <cstdlib>

#include "fuzz_memfile.h"
#include "sonidra/mpeg/mpeg_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMemFile file(data, size);
  if (!file.ok()) return 0;
  StreamHeader header{};
  const int rc = decoded_info(file.path().c_str(), &header);
  if (rc != 0 && rc != -4 && rc != -9) std::abort();
  if (rc == 0) {
    // Every field comes from its own bits, so it stays in its range.
    if (header.layer < 1 || header.layer > 4 || header.bitrateIndex < 0 || header.bitrateIndex > 15 ||
        header.mode < 0 || header.mode > 3 || header.emphasis < 0 || header.emphasis > 3)
      std::abort();
    sonidra::mpeg::checkStreamHeader(header);
  }
  return 0;
}

// readmpeg on arbitrary bytes: a damaged stream decodes what it can.
#include <cstdint>
#include <cstdlib>

#include "fuzz_memfile.h"
#include "sonidra/mpeg/mpeg_audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  FuzzMemFile file(data, size);
  if (!file.ok()) return 0;
  sonidra::mpeg::DecodeReport report;
  const int rc = sonidra::mpeg::decodeToPcm(file.path(), "/dev/null", &report);
  if (rc != 0 && rc != -1 && rc != -9) std::abort();
  if (report.channels == 2 && report.samplesWritten % 2 != 0) std::abort();
  return 0;
}

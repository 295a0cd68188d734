// watermark.par parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pictora_cli/detection_request.h"

// Feeds the input to the parser through a callback that yields one byte per call and EOF from the
// end onwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  pictora_cli::DetectionRequest request;
  pictora_cli::parseDetectionRequest([&]() { return pos < size ? static_cast<int>(data[pos++]) : EOF; }, request);
  return 0;
}

// pictora_cli IMAGE: detects the invisible watermark of the build's fixed key
// with the settings of ./watermark.par and writes the verdict to
// ./watermarkResult.txt. It prints nothing; the exit status tells whether a
// verdict was written.
#include "pictora_cli/console_detector.h"

#ifndef PICTORA_CLI_DETECTION_KEY
#error "PICTORA_CLI_DETECTION_KEY must be set by the build"
#endif

int main(int argc, char** argv) {
  // Without an image path there is nothing to detect: fail before touching
  // any file.
  if (argc < 2 || argv[1][0] == '\0') return pictora_cli::kRunFailed;
  return pictora_cli::runConsoleDetection(".", argv[1], PICTORA_CLI_DETECTION_KEY);
}

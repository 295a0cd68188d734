#pragma once
// The console detector's run: watermark.par in, watermarkResult.txt out.
#include <cstdint>
#include <string>

namespace pictora_cli {

/// Exit status of every failure before a verdict exists.
constexpr int kRunFailed = -1;

/// Runs one detection in `folder` (the current directory in use): reads
/// "watermark.par", creates "watermarkResult.txt", reads the image and writes
/// the verdict. Prints nothing.
/// @param imagePath the image; empty when the command line had none
/// @param detectionKey the tool's fixed key
/// @returns the process exit status: 0 once the verdict is written (or the
///          path names no known format), kRunFailed otherwise.
int runConsoleDetection(const std::string& folder, const std::string& imagePath, int32_t detectionKey);

}  // namespace pictora_cli

#pragma once
// Batch embedding and detection over every image of a folder, one image in
// memory at a time. A file that fails is written to the error log and the
// run goes on.
#include <functional>
#include <string>
#include <vector>

#include "watermark_settings.h"

namespace pictora {

struct BatchSettings {
  bool embedding = true;
  std::string source;       ///< folder
  std::string destination;  ///< folder (embedding)
  bool jpeg = false;        ///< output format: JPEG instead of TIFF
  int quality = 95;
  EmbedSettings embed;
  DetectSettings detect;
};

/// Paths of the images of a folder: *.tif, then *.jpg, *.bmp, *.tga, *.gif
/// (extension compared without case, names sorted within a pattern).
std::vector<std::string> batchFileList(const std::string& folder);

/// Output path of one embedded file: destination + "/" + the name without its
/// last four characters + "_signed" when the destination is the source folder
/// + ".jpg" or ".tif".
std::string batchOutputName(const std::string& source, const std::string& destination, const std::string& fileName,
                            bool jpeg);

/// Progress report after each file: index (1-based), count, path, error text (empty when it went well).
using BatchProgress = std::function<void(size_t, size_t, const std::string&, const std::string&)>;

/// Runs the batch. @returns 0 (files that failed are in the error log), -1
/// when the logs or folders could not be used at all, 1 when every file
/// failed or the error log could not be written (the reason, and then every
/// error, in *error).
int runBatch(const BatchSettings& settings, const BatchProgress& progress, std::string* error);

/// Path of the detection log of a source folder.
std::string detectLogPath(const std::string& source);

/// Opens a file with the desktop's default application (xdg-open) when a
/// display is present; never through a shell. @returns whether it was started.
bool openWithDesktop(const std::string& path);

}  // namespace pictora

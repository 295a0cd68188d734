#pragma once
// Batch embedding and detection over every image of a folder, one image in
// memory per worker. A file that fails is written to the error log and the
// run goes on. Whatever the number of workers, the outputs and the logs are
// those of one worker: results are logged in the order of the files.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "pictora/watermark_settings.h"

namespace pictora {

struct BatchSettings {
  bool embedding = true;
  std::string source;       ///< folder
  std::string destination;  ///< folder (embedding)
  bool jpeg = false;        ///< output format: JPEG instead of TIFF
  int quality = 95;
  EmbedSettings embed;
  DetectSettings detect;
  /// When set and true, the run stops before its next file (the files done
  /// so far stay done and their errors are logged).
  const std::atomic<bool>* stop = nullptr;
  /// Files done at once, each in a worker process of its own; 1 does them
  /// one after the other in this process.
  unsigned jobs = 1;
  /// Per-file run: only this file name of the source's list (the checks
  /// still see the whole list) ...
  std::string only;
  /// ... and its result goes to this part file for mergeBatchParts instead
  /// of detect.log and error.log.
  std::string partPath;
};

/// What a run did.
struct BatchCounts {
  size_t files = 0;     ///< images the folder listed
  size_t done = 0;      ///< images processed before the run ended
  size_t failed = 0;    ///< images that went to the error log
  size_t detected = 0;  ///< detection: images that carry the mark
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
/// error, in *error), kBatchStopped when settings.stop ended the run early.
int runBatch(const BatchSettings& settings, const BatchProgress& progress, std::string* error,
             BatchCounts* counts = nullptr);
constexpr int kBatchStopped = 2;

/// What a merge found the parts to be.
struct MergedBatch {
  bool embedding = true;
  std::string source, destination;
};

/// Writes the logs that runBatch writes for a whole folder (detect.log,
/// error.log, with the same lines in the same order) from the part files of
/// per-file runs (BatchSettings::partPath), given in any order. All parts
/// must come from runs of one mode over the same SRC (and DST) spelling.
/// @returns as runBatch; -1 also for a part that cannot be read or belongs
///          to another run (the reason in *error).
int mergeBatchParts(const std::vector<std::string>& parts, const BatchProgress& progress, std::string* error,
                    BatchCounts* counts = nullptr, MergedBatch* merged = nullptr);

/// Path of the detection log of a source folder.
std::string detectLogPath(const std::string& source);

/// Opens a file with the desktop's default application (xdg-open) when a
/// display is present; never through a shell. @returns whether it was started.
bool openWithDesktop(const std::string& path);

}  // namespace pictora

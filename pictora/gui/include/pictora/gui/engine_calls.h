#pragma once
// The one place where the windows call the image engine and the program's
// own embedding, detection and batch code. Everything here runs to
// completion and may be called from a worker thread (one call at a time:
// the engine keeps process-wide state).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictora/gui/app_settings.h"
#include "pictora/gui/picture.h"

namespace pictora::gui {

/// The program's built-in default key.
int64_t builtInKey();

/// Reads an image by the last three characters of its name.
/// @returns 0 or the reader's negative code.
int loadPicture(const std::string& path, Picture& picture);

struct SaveChoice {
  int tiffCompression = 1;  ///< 1, 5, 32773
  int tiffPhotometric = 1;  ///< 0, 1, 2
  int jpegQuality = 75;
  bool jpegSubsampling = false;
  int tgaDepth = 24;
};
/// Writes the whole picture with the writer the last three characters
/// choose ("tif", "jpg", "tga"). @returns 0 or the writer's negative code.
int savePicture(const std::string& path, const Picture& picture, const SaveChoice& choice);

/// Loads a logo: "" on success, "Error loading file." or
/// "Logo must be a binary image.".
std::string loadLogo(const std::string& path, Picture& logo);

struct EmbedResult {
  int code = 0;          ///< 0 success
  std::string refusal;   ///< the message of a refused input, if any
  Picture marked;
};
/// The Embed command with the settings' method. The invisible method writes
/// its logo to "vorn.txt" in the folder PICTORA_DEBUG_DIR names, if set.
EmbedResult embedPicture(const AppSettings& settings, const Picture& source);

struct DetectResult {
  int code = 0;             ///< the engine's result (negative: failed, counts as not found)
  bool detected = false;
  float ratio = 0.0f;
  float score = 0.0f;       ///< multibit
  std::string message;      ///< multibit: the decoded characters
  std::string bits;         ///< multibit: 64 digits 0 and 1
  std::string refusal;      ///< search too large for the image
  Picture displayMap;       ///< tamper map XOR region map when detected
  Picture logoOut;          ///< the extracted logo (logo type)
  std::string calibrated;   ///< "Calibrated decision: …" beside the verdict (empty after a failure)
};
DetectResult detectPicture(const DetectionSettings& settings, const Picture& image);

/// The batch run's files of a folder in pattern order.
std::vector<std::string> batchFiles(const std::string& folder);
/// Output name of one embedded file.
std::string batchOutputName(const std::string& source, const std::string& destination, const std::string& fileName,
                            bool jpeg);
std::string detectLogPath(const std::string& folder);

struct BatchJob {
  std::string source, destination;
  bool embedding = true;
  bool jpeg = false;
  int quality = 95;
  AppSettings settings;
};
/// After each file: 1-based index, count, path, error text (empty: fine).
using BatchFileDone = std::function<void(size_t, size_t, const std::string&, const std::string&)>;
/// A refusal the Embed command would show ("Logo image is too large.", ...).
using BatchRefusal = std::function<void(const std::string&)>;
/// Runs the batch with the program's batch code; the logs are written by it.
/// @returns 0, or nonzero with a reason in *error when the run could not
/// be done or nothing came of it.
int runBatch(const BatchJob& job, const BatchFileDone& fileDone, const BatchRefusal& refusal, std::string* error);

/// A deterministic natural-looking picture (tests, screenshots).
Picture syntheticPicture(int rows, int columns, bool colour, uint32_t seed);

}  // namespace pictora::gui

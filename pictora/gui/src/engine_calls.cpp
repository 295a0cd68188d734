// Every call from the windows into the image engine and into the program's
// shared embedding, detection and batch code goes through this file.
#include "pictora/gui/engine_calls.h"

#include "pictora/gui/dialog_logic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pictora/batch.h"
#include "pictora/calibrated.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"
#include "image_engine/sample_image.h"
#include "pictora/watermark_settings.h"

#ifndef PICTORA_DEFAULT_KEY
#error "PICTORA_DEFAULT_KEY must be set by the build"
#endif

namespace pictora::gui {
namespace ie = image_engine;
namespace {

// Copies only when the byte counts match exactly. A plane whose vector disagrees with the
// picture's rows and columns leaves the matrix as it was, where an unchecked memcpy could read or
// write past an end.
void copyPlane(const std::vector<uint8_t>& from, ie::ByteMatrix* to) {
  if (to != nullptr && from.size() == to->size()) std::memcpy(to->data(), from.data(), from.size());
}

void copyPlane(const ie::ByteMatrix* from, std::vector<uint8_t>& to) {
  if (from == nullptr) {
    to.clear();
    return;
  }
  to.assign(from->data(), from->data() + from->size());
}

// Returns false for an empty picture or a failed allocation, and the callers turn that into their
// own error code. Green and blue are touched only for colour, in step with toPicture, which leaves
// those vectors unfilled for a grey image.
bool toImage(const Picture& p, ie::Image& image) {
  if (p.empty() || ie::allocateImage(image, p.rows, p.columns, p.colour) != 0) return false;
  copyPlane(p.red, image.red.get());
  if (p.colour) {
    copyPlane(p.green, image.green.get());
    copyPlane(p.blue, image.blue.get());
  }
  return true;
}

Picture toPicture(const ie::Image& image) {
  Picture p;
  p.rows = image.rows;
  p.columns = image.columns;
  p.colour = image.colour;
  copyPlane(image.red.get(), p.red);
  if (image.colour) {
    copyPlane(image.green.get(), p.green);
    copyPlane(image.blue.get(), p.blue);
  }
  return p;
}

Picture matrixPicture(const ie::ByteMatrix& m) {
  Picture p;
  p.rows = m.rows();
  p.columns = m.columns();
  copyPlane(&m, p.red);
  return p;
}

// Null means that no logo was chosen or that it has no pixels. Only the red plane is carried over,
// as loadLogo lets no colour picture through.
ie::ByteMatrixPtr logoMatrix(const LogoChoice& logo) {
  if (!logo.chosen() || logo.image.empty()) return nullptr;
  ie::ByteMatrixPtr m = ie::ByteMatrix::create(logo.image.rows, logo.image.columns);
  copyPlane(logo.image.red, m.get());
  return m;
}

pictora::EmbedSettings embedSettings(const AppSettings& s) {
  pictora::EmbedSettings e;
  // The narrowing loses nothing for a key that came through parseKey, which refuses values above
  // 2147483647.
  e.key = static_cast<int32_t>(s.embedding.key);
  e.level = s.embedding.level;
  e.usage = s.embedding.usage;
  if (s.embedding.method == kMethodVisible) {
    e.type = pictora::WatermarkType::kVisible;
    e.logoPath = s.visible.logo.path;
    e.logo = logoMatrix(s.visible.logo);
    e.logoHeight = s.visible.logo.image.rows;
    e.logoWidth = s.visible.logo.image.columns;
    // Positions are counted one higher on the engine's side than in the settings, so 0 is passed
    // as 1.
    e.position = s.visible.position + 1;
    e.strength = s.visible.strength;
    // The settings hold a percentage and the engine code gets a fraction: 25 becomes 0.25.
    e.coverage = static_cast<float>(s.visible.coverage / 100.0);
    return e;
  }
  if (s.embedding.usage == kCopyright && s.embedding.type == kMultibit) {
    e.type = pictora::WatermarkType::kMultibit;
    e.message = s.embedding.message;
  } else if (s.embedding.usage == kCopyright && s.embedding.type == kBinaryLogo) {
    e.type = pictora::WatermarkType::kLogo;
    e.logoPath = s.embedding.logo.path;
    e.logo = logoMatrix(s.embedding.logo);
    e.logoHeight = s.embedding.logo.image.rows;
    e.logoWidth = s.embedding.logo.image.columns;
  } else {
    e.type = pictora::WatermarkType::kZeroBit;
  }
  return e;
}

// Builds the detection counterpart of embedSettings. The logo is converted only for the logo type,
// while the search limits are copied from the plan even when the search is off, so geometrySearch
// is what tells the two cases apart.
pictora::DetectSettings detectSettings(const DetectionSettings& s) {
  pictora::DetectSettings d;
  d.key = static_cast<int32_t>(s.key);
  d.usage = s.usage;
  d.partial = s.partial;
  if (s.multibit()) d.type = pictora::WatermarkType::kMultibit;
  else if (s.usage == kCopyright && s.type == kBinaryLogo) d.type = pictora::WatermarkType::kLogo;
  else d.type = pictora::WatermarkType::kZeroBit;
  if (d.type == pictora::WatermarkType::kLogo) {
    d.logoPath = s.logo.path;
    d.logo = logoMatrix(s.logo);
    d.logoHeight = s.logo.image.rows;
    d.logoWidth = s.logo.image.columns;
  }
  const SearchPlan plan = searchPlan(s);
  d.geometrySearch = plan.enabled ? 1 : 0;
  d.firstAngle = plan.firstAngle;
  d.lastAngle = plan.lastAngle;
  d.angleStep = plan.angleStep;
  d.smallestScale = plan.smallestScale;
  d.largestScale = plan.largestScale;
  d.scaleStep = plan.scaleStep;
  return d;
}

// The invisible logo as the embedding sees it, for checking a logo by eye.
void writeLogoDiagnostic(const LogoChoice& logo) {
  // Nothing is written unless the environment variable names an existing folder. Each call
  // overwrites the file from the one before.
  const char* folder = std::getenv("PICTORA_DEBUG_DIR");
  if (folder == nullptr || *folder == 0) return;
  // The error_code form makes is_directory report a failure as false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  const std::string path = (std::filesystem::path(folder) / "vorn.txt").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  const Picture& p = logo.image;
  for (int r = 0; r < p.rows; ++r) {
    // Pixels are stored row by row. The row is widened to size_t before the multiplication so that
    // the index is not computed in int.
    for (int c = 0; c < p.columns; ++c) std::fprintf(f, " %d ", p.red[static_cast<size_t>(r) * p.columns + c]);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// Tells a refusal from a file's result by exact text, so these strings must stay identical to what
// the batch code reports. A reworded refusal would be passed on as if it were a file's result.
bool isRefusal(const std::string& text) {
  return text == "Logo image is too large." || text == "Not a binary logo image." ||
         text == "Image Dimensions should be at least 512x512";
}

}  // namespace

int64_t builtInKey() { return PICTORA_DEFAULT_KEY; }

// The caller's picture is replaced only on success; on failure it keeps its contents and the
// engine's code is returned.
int loadPicture(const std::string& path, Picture& picture) {
  ie::Image image;
  const int code = ie::loadImage(path, image);
  if (code != 0) return code;
  picture = toPicture(image);
  return 0;
}

int savePicture(const std::string& path, const Picture& picture, const SaveChoice& c) {
  ie::Image image;
  if (!toImage(picture, image)) return ie::kMissingArgument;
  // Starting from the engine's defaults for colour or grey gives a value to every option that the
  // choice below does not set.
  ie::SaveOptions options = ie::defaultSaveOptions(picture.colour);
  options.tiff.compression = c.tiffCompression;
  options.tiff.photometric = c.tiffPhotometric;
  options.jpeg.quality = c.jpegQuality;
  options.jpeg.chromaSubsampling = c.jpegSubsampling;
  options.tgaDepth = c.tgaDepth;
  return ie::saveImage(path, image, options);
}

// An empty string means success, any other is the message to show. Loading into a local picture
// keeps the caller's current logo when the new file fails or is in colour.
std::string loadLogo(const std::string& path, Picture& logo) {
  Picture p;
  if (loadPicture(path, p) != 0) return "Error loading file.";
  if (p.colour) return "Logo must be a binary image.";
  logo = std::move(p);
  return "";
}

EmbedResult embedPicture(const AppSettings& settings, const Picture& source) {
  EmbedResult result;
  ie::Image image, marked;
  if (!toImage(source, image)) {
    result.code = -1;
    return result;
  }
  if (settings.embedding.method != kMethodVisible && settings.embedding.method != kMethodMultibit)
    writeLogoDiagnostic(settings.embedding.logo);
  result.code = pictora::embedImage(embedSettings(settings), image, marked, &result.refusal);
  // The marked picture is filled only for code 0, so callers must look at the code before using
  // it.
  if (result.code == 0) result.marked = toPicture(marked);
  return result;
}

DetectResult detectPicture(const DetectionSettings& settings, const Picture& source) {
  DetectResult result;
  ie::Image image;
  if (!toImage(source, image)) {
    result.code = -1;
    return result;
  }
  const pictora::DetectSettings d = detectSettings(settings);
  // The scale limit is tested before detection, because it depends on the size of this picture and
  // so cannot be settled from the settings alone.
  if (!pictora::searchLimitRefusal(d, image.rows, image.columns).empty()) {
    // Scales are counted in steps of 1/128. The limit is rounded down to two decimals so that
    // typing the displayed figure is accepted: 258 steps are 2.0156 and show as 2.01, while 2.02
    // would become 259 steps in searchPlan and exceed the limit.
    const int largest = ie::largestSearchScale(image.rows, image.columns);
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Scale Max. %.2f is too large for this %dx%d image; the largest scale here is %.2f.",
                  settings.scaleMax, image.columns, image.rows, std::floor(largest * 100.0 / 128.0) / 100.0);
    result.refusal = buf;
    result.code = -1;
    return result;
  }
  pictora::DetectOutcome outcome;
  result.code = pictora::detectImage(d, image, outcome);
  // A negative code is a failure, and the calibrated line is then left unset.
  if (result.code >= 0) result.calibrated = pictora::calibratedLine(pictora::calibrateDetection(d, image));
  if (d.type == pictora::WatermarkType::kMultibit) {
    result.score = result.code < 0 ? 0.0f : outcome.score;
    // Only the top verdict counts as detected, so a score of 0.7, which multibitVerdict calls
    // possible, leaves this false.
    result.detected = result.code >= 0 && multibitVerdict(result.score) == MultibitVerdict::kFound;
    // The length is capped at 8 because a message that fills all eight characters need not end in
    // a zero.
    result.message.assign(outcome.message, strnlen(outcome.message, 8));
    result.bits = pictora::bitsText(outcome.bits);
    return result;
  }
  result.detected = outcome.verdict == 1;
  result.ratio = outcome.ratio;
  // The map needs both engine maps. Without a detection it stays all zero; with one, XOR leaves
  // zero where the two maps agree and a non-zero value where they differ, such as 255 for 255
  // against 0.
  if (outcome.tamperMap && outcome.regionMap) {
    result.displayMap = Picture::blank(image.rows, image.columns, false);
    if (result.detected)
      for (size_t k = 0; k < result.displayMap.size(); ++k)
        result.displayMap.red[k] = outcome.tamperMap->data()[k] ^ outcome.regionMap->data()[k];
  }
  if (outcome.logoOut) result.logoOut = matrixPicture(*outcome.logoOut);
  return result;
}

std::vector<std::string> batchFiles(const std::string& folder) { return pictora::batchFileList(folder); }

std::string batchOutputName(const std::string& source, const std::string& destination, const std::string& fileName,
                            bool jpeg) {
  return pictora::batchOutputName(source, destination, fileName, jpeg);
}

std::string detectLogPath(const std::string& folder) { return pictora::detectLogPath(folder); }

int runBatch(const BatchJob& job, const BatchFileDone& fileDone, const BatchRefusal& refusal, std::string* error) {
  pictora::BatchSettings b;
  b.embedding = job.embedding;
  b.source = job.source;
  b.destination = job.destination;
  b.jpeg = job.jpeg;
  b.quality = job.quality;
  // Both sets of settings are built whichever way the job runs; the embedding flag copied above
  // tells the batch code which is wanted.
  b.embed = embedSettings(job.settings);
  b.detect = detectSettings(job.settings.detection);
  // The batch code reports an embedding's refusal first, then the file.
  return pictora::runBatch(
      b,
      [&](size_t index, size_t count, const std::string& path, const std::string& text) {
        // A refusal never reaches fileDone, even when no refusal callback was given. Either
        // callback may be empty, hence the tests before the calls.
        if (isRefusal(text)) {
          if (refusal) refusal(text);
        } else if (fileDone) {
          fileDone(index, count, path, text);
        }
      },
      error);
}

// A failed sample gives an empty picture, so callers test for that instead of a code.
Picture syntheticPicture(int rows, int columns, bool colour, uint32_t seed) {
  ie::Image image;
  if (image_engine::makeSampleImage(image, rows, columns, colour, seed) != 0) return {};
  return toPicture(image);
}

}  // namespace pictora::gui

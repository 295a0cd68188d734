#pragma once
// The embedding and detection settings shared by the single-image commands
// and the batch run, and the one-image operations they drive.
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/args.h"
#include "image_engine/byte_matrix.h"
#include "image_engine/formats.h"

namespace pictora {

/// Watermark kinds of the embedding and detection settings.
enum class WatermarkType { kZeroBit, kLogo, kKeyLogo, kMultibit, kVisible };

struct EmbedSettings {
  WatermarkType type = WatermarkType::kZeroBit;
  int32_t key = 0;
  int level = 2;
  int usage = 0;  ///< 0 copyright, 1 authentication
  std::string message;
  std::string logoPath;
  image_engine::ByteMatrixPtr logo;  ///< loaded once
  int logoHeight = 0;
  int logoWidth = 0;
  int position = 1;  ///< visible: 1 centre, 2 corners
  int strength = 20;
  float coverage = 0.25f;  ///< visible: 25 % in the centre, 15 % in the corners
};

struct DetectSettings {
  WatermarkType type = WatermarkType::kZeroBit;
  int32_t key = 0;
  int usage = 0;
  bool partial = false;
  std::string logoPath;
  image_engine::ByteMatrixPtr logo;
  int logoHeight = 0;
  int logoWidth = 0;
  int geometrySearch = 0;
  int firstAngle = 0, lastAngle = 0, angleStep = 1;
  int smallestScale = 128, largestScale = 128, scaleStep = 1;
  /// false: a copyright detection makes no tamper or region map (nobody
  /// looks at them); authentication always needs both.
  bool keepMaps = true;
};

/// Outcome of one detection.
struct DetectOutcome {
  int verdict = 0;  ///< engine result (multibit: 1 when the score is above 0.75)
  double log10Probability = 0.0;
  float ratio = 0.0f;
  float score = 0.0f;  ///< multibit
  char message[9] = {};
  uint8_t bits[64] = {};
  image_engine::ByteMatrixPtr tamperMap, regionMap, logoOut;
};

/// Parses --type (and --key, --level, --usage, --message, --logo, --position,
/// --strength, --coverage as the type needs); loads the logo.
/// @returns an error text, empty on success. usageError tells a bad option
///          from a refused logo file.
std::string parseEmbedSettings(const cmdline::Args& cl, EmbedSettings& settings, bool& usageError, bool visible = false);
std::string parseDetectSettings(const cmdline::Args& cl, DetectSettings& settings, bool& usageError);

/// Option names the two parsers read.
std::vector<std::string> embedValueOptions();
std::vector<std::string> detectValueOptions();

/// Embeds into `marked` (allocated here).
/// @returns the engine code (0 success); *refusal receives the user-facing
///          message of a refused input, if any.
int embedImage(const EmbedSettings& settings, const image_engine::Image& source, image_engine::Image& marked,
               std::string* refusal);

/// Detects; allocates the outcome's maps.
/// @returns the engine code (negative on failure).
int detectImage(const DetectSettings& settings, const image_engine::Image& image, DetectOutcome& outcome);

/// Loads a binary logo file. @returns an error text ("Logo must be a binary image." for colour files).
std::string loadLogo(const std::string& path, image_engine::ByteMatrixPtr& logo, int& height, int& width);

/// The geometry search of `s` on a rows x columns image needs a work image
/// above the engine's limit: the refusal naming the limit and the largest
/// scale the image allows; empty when the search fits (or does not run).
std::string searchLimitRefusal(const DetectSettings& s, int rows, int columns);

/// The 64 bits of a message as the digits 0 and 1 without separators (bit 0 of byte 0 first).
std::string bitsText(const uint8_t* bits);

}  // namespace pictora

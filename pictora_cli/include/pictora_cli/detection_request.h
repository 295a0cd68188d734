#pragma once
// The console detector's settings: six integers read like "%d %d %d %d %d %d"
// from watermark.par, optionally followed by the geometry search ranges.
#include <cstdint>
#include <functional>
#include <string>

namespace pictora_cli {

struct DetectionRequest {
  int32_t usage = 0;           ///< 0 copyright, otherwise authentication
  int32_t patternType = 0;     ///< 0 zero-bit; otherwise a logo mode
  int32_t logoHeight = 0;
  int32_t logoWidth = 0;
  int32_t geometrySearch = 0;  ///< non-zero: rotation and scale search
  int32_t level = 0;           ///< passed on as the key's level word; detection ignores it
  // Optional seventh to twelfth values: the search ranges. Without them only
  // the unrotated pattern at scale 1 is tried.
  int32_t firstAngle = 0;
  int32_t lastAngle = 0;
  int32_t angleStep = 1;
  int32_t smallestScale = 128;  ///< 1/128 units
  int32_t largestScale = 128;
  int32_t scaleStep = 1;
};

/// Parses the parameter text from a character source (returns EOF at the
/// end). The six leading integers are required; the search ranges are taken
/// as far as they are present; anything after that is ignored.
/// @returns false when the six integers cannot be read.
bool parseDetectionRequest(const std::function<int()>& nextChar, DetectionRequest& request);

/// Reads the parameter file; false when it cannot be opened or parsed.
bool readDetectionRequest(const std::string& path, DetectionRequest& request);

}  // namespace pictora_cli

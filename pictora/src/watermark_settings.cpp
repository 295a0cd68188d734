/*
 * Turns command-line options into watermark settings and runs the engine call that fits the chosen
 * type. The parse functions fill a settings struct and load the logo where the type needs one;
 * embedImage and detectImage then choose the call from that struct and the image's size. Parsing
 * reports failure as a text, with an empty string meaning success, while the image functions
 * return engine codes. The settings own the logo pixels and the engine gets bare pointers to them,
 * so they must outlive the call. detectImage does not consult searchLimitRefusal, so a caller who
 * wants that text asks for it first.
 */
#include "pictora/watermark_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"

#ifndef PICTORA_DEFAULT_KEY
#error "PICTORA_DEFAULT_KEY must be set by the build"
#endif

namespace pictora {

using image_engine::ByteMatrix;
using image_engine::Image;

namespace {

// Leaves `type` untouched when the text is unknown. It accepts "visible", so both parse functions
// reject that type themselves when it arrives through --type.
bool parseType(const std::string& text, WatermarkType& type) {
  if (text == "zero-bit") type = WatermarkType::kZeroBit;
  else if (text == "logo") type = WatermarkType::kLogo;
  else if (text == "key-logo") type = WatermarkType::kKeyLogo;
  else if (text == "multibit") type = WatermarkType::kMultibit;
  else if (text == "visible") type = WatermarkType::kVisible;
  else return false;
  return true;
}

std::string parseCommon(const cmdline::Args& cl, int32_t& key, int& usage) {
  key = PICTORA_DEFAULT_KEY;
  if (cl.has("key")) {
    // The upper bound is the largest int32_t, so the cast below cannot lose bits. Zero and
    // negative keys are refused.
    auto v = cmdline::parseInteger(cl.value("key"), 1, 2147483647);
    if (!v) return "--key must be an integer from 1 to 2147483647";
    key = static_cast<int32_t>(*v);
  }
  const std::string u = cl.value("usage", "copyright");
  if (u == "copyright") usage = 0;
  else if (u == "authentication") usage = 1;
  else return "--usage must be copyright or authentication";
  return "";
}

// Types without a logo pattern fall through to 0. Multibit and visible embedding, and multibit
// detection, take other engine calls and never use this number.
int patternTypeOf(WatermarkType type) {
  return type == WatermarkType::kLogo ? 2 : (type == WatermarkType::kKeyLogo ? 1 : 0);
}

}  // namespace

std::vector<std::string> embedValueOptions() {
  return {"type", "key", "level", "usage", "message", "logo", "position", "strength", "coverage"};
}
// "partial" is absent because it is read as a flag and takes no value.
std::vector<std::string> detectValueOptions() { return {"type", "key", "usage", "logo"}; }

// Height, width and pixels are written only on success. Only colour is rejected here; a grey image
// that is not truly two-valued passes, and embedImage reports it from the engine's code.
std::string loadLogo(const std::string& path, image_engine::ByteMatrixPtr& logo, int& height, int& width) {
  Image image;
  if (image_engine::loadImage(path, image) != 0) return "Error loading logo file " + path;
  if (image.colour) return "Logo must be a binary image.";
  height = image.rows;
  width = image.columns;
  // A grey image is held in the red plane, so moving that one plane hands the whole logo to the
  // caller.
  logo = std::move(image.red);
  return "";
}

// `usageError` tells the caller which kind of failure a returned text describes: true for a bad
// option value, false for a missing or unreadable logo. With `visible` set, --type is not read at
// all.
std::string parseEmbedSettings(const cmdline::Args& cl, EmbedSettings& s, bool& usageError, bool visible) {
  usageError = true;
  if (visible) {
    s.type = WatermarkType::kVisible;
  } else if (!parseType(cl.value("type", "zero-bit"), s.type) || s.type == WatermarkType::kVisible) {
    return "--type must be zero-bit, logo, key-logo or multibit";
  }
  if (auto e = parseCommon(cl, s.key, s.usage); !e.empty()) return e;
  const auto level = cmdline::parseInteger(cl.value("level", "2"), 0, 3);
  if (!level) return "--level must be 0, 1, 2 or 3";
  s.level = static_cast<int>(*level);
  if (s.type == WatermarkType::kMultibit) {
    s.message = cl.value("message");
    // The limit counts bytes, and eight bytes make 64 bits, the number bitsText prints.
    if (s.message.size() > 8) return "--message takes at most 8 characters";
  }
  if (s.type == WatermarkType::kVisible) {
    // Position has to be settled before coverage, whose default depends on it: 25 percent for the
    // center, 15 for the corners.
    const std::string position = cl.value("position", "center");
    if (position == "center" || position == "centre") s.position = 1;
    else if (position == "corners") s.position = 2;
    else return "--position must be center or corners";
    const auto strength = cmdline::parseInteger(cl.value("strength", "20"), 0, 255);
    if (!strength) return "--strength must be from 0 to 255";
    s.strength = static_cast<int>(*strength);
    // The coverage the page shows when a position is chosen.
    const auto coverage = cmdline::parseNumber(cl.value("coverage", s.position == 2 ? "15" : "25"), 0.0, 100.0);
    if (!coverage) return "--coverage must be a percentage from 0 to 100";
    // The engine gets a fraction, so the default of 25 becomes 0.25.
    s.coverage = static_cast<float>(*coverage / 100.0);
  }
  if (s.type == WatermarkType::kLogo || s.type == WatermarkType::kVisible) {
    // From here on the options themselves are well formed, so failures concern the logo file.
    usageError = false;
    if (!cl.has("logo") || cl.value("logo").empty()) return "Please select a logo file";
    s.logoPath = cl.value("logo");
    if (auto e = loadLogo(s.logoPath, s.logo, s.logoHeight, s.logoWidth); !e.empty()) return e;
  }
  usageError = false;
  return "";
}

std::string parseDetectSettings(const cmdline::Args& cl, DetectSettings& s, bool& usageError) {
  usageError = true;
  if (!parseType(cl.value("type", "zero-bit"), s.type) || s.type == WatermarkType::kVisible)
    return "--type must be zero-bit, logo, key-logo or multibit";
  if (auto e = parseCommon(cl, s.key, s.usage); !e.empty()) return e;
  s.partial = cl.flag("partial");
  // Only this type needs a file for detection; for key-logo, detectImage works out the side from
  // the image.
  if (s.type == WatermarkType::kLogo) {
    usageError = false;
    if (!cl.has("logo") || cl.value("logo").empty()) return "Please select a logo file";
    s.logoPath = cl.value("logo");
    if (auto e = loadLogo(s.logoPath, s.logo, s.logoHeight, s.logoWidth); !e.empty()) return e;
  }
  usageError = false;
  return "";
}

// `refusal` may be null and is written only for the causes named below. A failed allocation
// returns -1 and leaves it as it was.
int embedImage(const EmbedSettings& s, const Image& source, Image& marked, std::string* refusal) {
  if (image_engine::allocateImage(marked, source.rows, source.columns, source.colour) != 0) return -1;
  const image_engine::WatermarkKey key{s.key, s.level};
  int code = 0;
  switch (s.type) {
    case WatermarkType::kMultibit:
      // Both sides must reach the minimum, so a long narrow image is refused too. The text spells
      // the size out, so it must change together with the constant.
      if (source.rows < image_engine::kMultibitSmallestSide || source.columns < image_engine::kMultibitSmallestSide) {
        if (refusal) *refusal = "Image Dimensions should be at least 512x512";
        return -1;
      }
      code = image_engine::embedMultibit(key, source.red.get(), source.green.get(), source.blue.get(), source.rows,
                                         source.columns, source.colour, marked.red.get(), marked.green.get(),
                                         marked.blue.get(), s.message.c_str());
      break;
    case WatermarkType::kVisible:
      // Grey images pass null for green and blue. Neither the key nor the level takes part in a
      // visible mark.
      code = image_engine::embedVisible(source.red.get(), source.colour ? source.green.get() : nullptr,
                                        source.colour ? source.blue.get() : nullptr, source.rows, source.columns,
                                        s.logo.get(), s.logoHeight, s.logoWidth, marked.red.get(),
                                        source.colour ? marked.green.get() : nullptr,
                                        source.colour ? marked.blue.get() : nullptr, s.position, s.strength,
                                        s.coverage);
      break;
    default:
      code = image_engine::embedWatermark(key, source.red.get(), source.green.get(), source.blue.get(), source.rows,
                                          source.columns, source.colour, marked.red.get(), marked.green.get(),
                                          marked.blue.get(), s.usage, patternTypeOf(s.type), s.logo.get(),
                                          s.logoHeight, s.logoWidth);
      break;
  }
  if (refusal != nullptr) {
    if (code == image_engine::kLogoTooLarge) *refusal = "Logo image is too large.";
    else if (code == image_engine::kLogoNotBinary) *refusal = "Not a binary logo image.";
  }
  return code;
}

// For multibit the return value is the engine's code, so the yes or no must be read from
// `out.verdict`; for the other types the two are equal.
int detectImage(const DetectSettings& s, const Image& image, DetectOutcome& out) {
  const image_engine::WatermarkKey key{s.key, 0};
  if (s.type == WatermarkType::kMultibit) {
    const int code = image_engine::detectMultibit(key, image.red.get(), image.green.get(), image.blue.get(), image.rows,
                                                  image.columns, image.colour, &out.score, out.message,
                                                  s.partial ? 0 : 1, out.bits);
    // A negative code is kept as the verdict, so failure stays distinct from 0, not detected.
    out.verdict = code < 0 ? code
                           : (image_engine::multibitDecision(out.score) == image_engine::MultibitDecision::kDetected
                                  ? 1
                                  : 0);
    return code;
  }
  // Authentication gets both maps even if the caller did not ask to keep them.
  if (s.keepMaps || s.usage != 0) {
    out.tamperMap = ByteMatrix::create(image.rows, image.columns);
    out.regionMap = ByteMatrix::create(image.rows, image.columns);
    if (!out.tamperMap || !out.regionMap) return out.verdict = -1;
  }
  int logoHeight = s.logoHeight, logoWidth = s.logoWidth;
  // Only the local sizes change, to shape the square output; the engine still receives the sizes
  // held in the settings.
  if (s.type == WatermarkType::kKeyLogo) logoHeight = logoWidth = image_engine::generatedLogoSide(image.rows, image.columns);
  if ((s.type == WatermarkType::kLogo || s.type == WatermarkType::kKeyLogo) && logoHeight > 0 && logoWidth > 0) {
    out.logoOut = ByteMatrix::create(logoHeight, logoWidth);
    if (!out.logoOut) return out.verdict = -1;
  }
  out.verdict = image_engine::detectWatermark(
      key, image.red.get(), image.green.get(), image.blue.get(), out.tamperMap.get(), image.rows, image.columns,
      image.colour, &out.log10Probability, &out.ratio, s.usage, out.regionMap.get(), patternTypeOf(s.type),
      out.logoOut.get(), s.logo.get(), s.logoHeight, s.logoWidth, s.geometrySearch, s.firstAngle, s.lastAngle,
      s.angleStep, s.smallestScale, s.largestScale, s.scaleStep);
  return out.verdict;
}

std::string searchLimitRefusal(const DetectSettings& s, int rows, int columns) {
  if (s.geometrySearch == 0 || s.usage != 0 || s.type != WatermarkType::kZeroBit) return "";
  if (image_engine::searchFitsWorkLimit(rows, columns, s.smallestScale, s.largestScale, s.scaleStep)) return "";
  // Scales are counted in 128ths, so 128 means 1.00. A largest scale of 211 is 1.648: rounding
  // down names 1.64, or 209.92, which fits, whereas 1.65 would be 211.2 and exceed it.
  const int largest = image_engine::largestSearchScale(rows, columns);
  char buf[320];
  // Rounded down so that the scale named can be given back as it is.
  std::snprintf(buf, sizeof buf,
                "--scale-max %.2f is too large for this %dx%d image: the search works on images of at most %d "
                "pixels a side, so the largest scale here is %.2f",
                s.largestScale / 128.0, columns, rows, image_engine::kLargestSearchSide,
                std::floor(largest * 100.0 / 128.0) / 100.0);
  return buf;
}

// `bits` must point to at least 64 bytes, one per bit; any nonzero byte prints as 1, and bits[0]
// comes first.
std::string bitsText(const uint8_t* bits) {
  std::string text;
  for (int k = 0; k < 64; ++k) text += bits[k] ? '1' : '0';
  return text;
}

}  // namespace pictora

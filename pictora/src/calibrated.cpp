#include "pictora/calibrated.h"

#include <cmath>

#include "cmdline/calibrated.h"
#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"

namespace pictora {

using image_engine::CalibratedDecision;
using image_engine::CalibratedVerdict;

namespace {

// Zero-bit falls through to 0, as does every type other than the two logo kinds.
int patternTypeFor(WatermarkType type) {
  if (type == WatermarkType::kKeyLogo) return 1;
  if (type == WatermarkType::kLogo) return 2;
  return 0;
}

}  // namespace

CalibratedDecision calibrateDetection(const DetectSettings& s, const image_engine::Image& image) {
  const auto* red = image.red.get();
  const auto* green = image.green.get();
  const auto* blue = image.blue.get();
  if (s.type == WatermarkType::kZeroBit && s.usage == 0) {
    image_engine::CalibrationSearch search;
    search.search = s.geometrySearch;
    search.firstAngle = s.firstAngle;
    search.lastAngle = s.lastAngle;
    search.angleStep = s.angleStep;
    search.smallestScale = s.smallestScale;
    search.largestScale = s.largestScale;
    search.scaleStep = s.scaleStep;
    CalibratedDecision d;
    // A non-zero return means there is no usable decision, so whatever d holds by then is replaced
    // with a default one that carries only the reason.
    if (image_engine::calibrateCopyright(s.key, red, green, blue, image.rows, image.columns, image.colour, search, d) !=
        0) {
      d = CalibratedDecision{};
      d.method = "image below 128 x 128: no copyright mark to judge";
    }
    return d;
  }
  if (s.type == WatermarkType::kMultibit) {
    // The decoding score of every key on the same pixels.
    return image_engine::calibrateByOtherKeys(
        s.key, image_engine::kCalibratedNullKeys,
        [&](int32_t key) {
          float score = 0.0f;
          char message[9] = {};
          const int code = image_engine::detectMultibit({key, 0}, red, green, blue, image.rows, image.columns,
                                                        image.colour, &score, message, s.partial ? 0 : 1, nullptr);
          // A refused run becomes NaN, because passing on the initial 0.0 would look like a real
          // score.
          return code < 0 ? std::nan("") : static_cast<double>(score);
        },
        "multibit score against " + std::to_string(image_engine::kCalibratedNullKeys) + " other keys");
  }
  // Authentication and logo marks: the t-test's deviate, signed by which
  // way the marks lean, for every key on the same pixels.
  auto tamper = image_engine::ByteMatrix::create(image.rows, image.columns);
  auto region = image_engine::ByteMatrix::create(image.rows, image.columns);
  if (!tamper || !region) return CalibratedDecision{};
  const int patternType = patternTypeFor(s.type);
  return image_engine::calibrateByOtherKeys(
      s.key, image_engine::kCalibratedNullKeys,
      [&](int32_t key) {
        double log10p = 0.0;
        float ratio = 0.0f;
        // Both maps are shared by all the keys to save an allocation per key, so they are cleared
        // first; otherwise marks of the previous key would still be in them.
        tamper->clear();
        region->clear();
        const int code = image_engine::detectWatermark(
            {key, 0}, red, green, blue, tamper.get(), image.rows, image.columns, image.colour, &log10p, &ratio,
            s.usage, region.get(), patternType, nullptr, s.logo.get(), s.logoHeight, s.logoWidth, 0, 0, 0, 1, 128,
            128, 1);
        if (code < 0) return std::nan("");
        // The engine reports a logarithm, so -2 becomes the probability 0.01. A ratio of exactly
        // 0.5 counts as not leaning towards the mark.
        return image_engine::signedDeviate(std::pow(10.0, log10p), ratio > 0.5f);
      },
      "t-test deviate against " + std::to_string(image_engine::kCalibratedNullKeys) + " other keys");
}

cmdline::JsonObject calibratedJson(const CalibratedDecision& d) {
  return cmdline::calibratedJson(image_engine::calibratedVerdictText(d.verdict), d.falseAlarm, d.method);
}

std::string calibratedLine(const CalibratedDecision& d) {
  return cmdline::calibratedLine(image_engine::calibratedVerdictText(d.verdict), d.falseAlarm);
}

std::string calibratedWarning(bool verdictFound, const CalibratedDecision& d) {
  // Only a contradiction is worth a warning: the detector says found while the calibration does
  // not. Otherwise the text is empty, which callers use as the sign to print nothing.
  if (!verdictFound || d.verdict == CalibratedVerdict::kFound) return "";
  return cmdline::calibratedWarning(image_engine::calibratedVerdictText(d.verdict), d.falseAlarm);
}

}  // namespace pictora

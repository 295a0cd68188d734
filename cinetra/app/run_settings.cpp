/*
 * Turns a slider position into the certainty and exponent of a run, checks a filled record before
 * the run and parses key text. validateRun changes nothing and returns the code of the first check
 * that fails. parseKey reports bad text as 0, which validateRun refuses later with 6506.
 */
#include "cinetra/app/run_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#ifndef CINETRA_DEFAULT_KEY
#error "CINETRA_DEFAULT_KEY must be set by the build"
#endif

namespace cinetra::app {
namespace {

constexpr double kCertainties[4] = {0.999, 0.9999, 0.999999, 0.999999999};

bool samePlace(const std::string& a, const std::string& b) {
  // weakly_canonical accepts paths that do not exist, as a raw base name need not be a file
  // itself. If either path cannot be resolved, the plain texts are compared.
  std::error_code ec;
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return a == b;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  if (ec) return a == b;
  return ca == cb;
}

}  // namespace

int32_t defaultKey() { return CINETRA_DEFAULT_KEY; }

double certaintyOf(int32_t position) {
  if (position < 1) position = 1;
  if (position > 3) position = 3;
  return kCertainties[position];
}

int32_t thresholdOf(int32_t position) {
  // Rounding matters because 1 - 0.999999 is not exactly 1e-6 and truncation could give -5.
  // Positions 1, 2 and 3 give -4, -6 and -9.
  return static_cast<int32_t>(std::lround(std::log10(1.0 - certaintyOf(position))));
}

void applyCertainty(RunSettings& settings) {
  settings.certainty = certaintyOf(settings.certaintyPosition);
  settings.threshold = thresholdOf(settings.certaintyPosition);
}

int32_t validateRun(const RunSettings& s) {
  if (s.inputPath.empty() || s.inputPath == " ") return 6501;
  if (s.mode == kModeCasting && (s.outputPath.empty() || s.outputPath == " ")) return 6501;
  // A raw output named like the input would overwrite the frames being read.
  if (s.mode == kModeCasting && s.inputType == kTypeYuv && s.outputType == kTypeYuv &&
      samePlace(s.inputPath, s.outputPath))
    return 6501;
  if (s.from > s.to) return 6503;
  if (s.from < s.firstFrame || s.to > s.lastFrame || s.firstFrame < 0) return 6503;
  if (s.width < 32 || s.height < 32) return 6504;
  if (s.inputType == kTypeYuv) {
    if (s.raw.uvMode < 0 || s.raw.uvMode > 3) return 6577;
    // Subsampled chroma needs even sizes, or rows and columns would be lost.
    if (s.raw.uvMode == 1 && (s.width % 2 != 0 || s.height % 2 != 0)) return 6504;
    if (s.raw.uvMode == 2 && s.width % 2 != 0) return 6504;
  }
  if (s.key < 1) return 6506;
  if (s.mode != kModeCasting && s.mode != kModeDetection) return 6507;
  return 0;
}

int32_t parseKey(const std::string& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be used up: "12x" gives 0, not 12. errno catches values beyond long long.
  if (errno != 0 || end == text.c_str() || *end != '\0') return 0;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace cinetra::app

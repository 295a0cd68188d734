#include "cinetra/app/run_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "cinetra/engine/status.h"
#include "safeio/safeio.h"

#ifndef CINETRA_DEFAULT_KEY
#error "CINETRA_DEFAULT_KEY must be set by the build"
#endif

namespace cinetra::app {
namespace {

constexpr double kCertainties[4] = {0.999, 0.9999, 0.999999, 0.999999999};

namespace fs = std::filesystem;

// Folder part (canonical, through links) and name part of a raw base path.
struct BaseParts {
  std::string folder;
  std::string prefix;
};

BaseParts splitBase(const std::string& base) {
  const size_t sep = base.find_last_of('/');
  const std::string folder = sep == std::string::npos ? std::string(".") : base.substr(0, sep + 1);
  std::error_code ec;
  fs::path canon = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) canon = fs::absolute(folder, ec).lexically_normal();
  return {canon.lexically_normal().string(), sep == std::string::npos ? base : base.substr(sep + 1)};
}

// Frame number of a raw frame file name prefix + n + ".Y" (".U", ".V"), as
// the sink spells it; false for any other name.
bool frameNumberOf(const std::string& name, const std::string& prefix, int64_t& n) {
  if (name.size() < prefix.size() + 3 || name.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t dot = name.size() - 2;
  if (name[dot] != '.' || (name[dot + 1] != 'Y' && name[dot + 1] != 'U' && name[dot + 1] != 'V')) return false;
  const std::string digits = name.substr(prefix.size(), dot - prefix.size());
  size_t i = digits[0] == '-' ? 1 : 0;
  if (i >= digits.size() || digits.size() - i > 10 || (digits[i] == '0' && digits.size() - i > 1)) return false;
  for (size_t k = i; k < digits.size(); ++k)
    if (digits[k] < '0' || digits[k] > '9') return false;
  n = std::stoll(digits);
  return true;
}

// Identities of the existing frame files of @p base numbered lo..hi. The
// folder is listed rather than every number probed, so a range claimed far
// past the files costs nothing.
void frameFileIdentities(const std::string& base, int64_t lo, int64_t hi, std::set<std::string>& into) {
  const BaseParts parts = splitBase(base);
  std::error_code ec;
  for (fs::directory_iterator it(parts.folder, ec), end; !ec && it != end; it.increment(ec)) {
    int64_t n = 0;
    if (!frameNumberOf(it->path().filename().string(), parts.prefix, n) || n < lo || n > hi) continue;
    const std::string id = safeio::fileIdentity(it->path().string());
    if (!id.empty()) into.insert(id);
  }
}

// Whether prefix + decimal(n) == prefix + longer + decimal(m) for some n in
// [a, b] and m in [c, d] (non-negative numbers, no leading zeros), where
// @p extra is what the longer prefix adds.
bool namesMeet(const std::string& extra, int64_t a, int64_t b, int64_t c, int64_t d) {
  a = std::max<int64_t>(a, 0);
  c = std::max<int64_t>(c, 0);
  if (a > b || c > d) return false;
  if (extra.empty()) return std::max(a, c) <= std::min(b, d);
  if (extra.size() > 9 || extra[0] == '0') return false;
  for (char ch : extra)
    if (ch < '0' || ch > '9') return false;
  const int64_t head = std::stoll(extra);
  int64_t low = 0, high = 9;  // numbers of `digits` decimal digits
  for (int digits = 1; digits <= 10; ++digits, low = high + 1, high = high * 10 + 9) {
    const int64_t mlo = std::max(c, low), mhi = std::min(d, high);
    if (mlo > mhi) continue;
    int64_t scale = 1;
    for (int k = 0; k < digits; ++k) scale *= 10;
    const int64_t nlo = head * scale + mlo, nhi = head * scale + mhi;
    if (std::max(nlo, a) <= std::min(nhi, b)) return true;
  }
  return false;
}

// True when writing the output of a cast would write over (or later read
// back as input) any file of the input: the same file through any spelling
// or link, for a single-file video, and for raw frames every frame file of
// the range written against every frame of the input sequence.
bool outputHitsInput(const RunSettings& s) {
  const bool rawIn = s.inputType == kTypeYuv, rawOut = s.outputType == kTypeYuv;
  const int64_t inLo = s.firstFrame, inHi = s.lastFrame;
  const int64_t outLo = s.from, outHi = s.to;
  if (!rawIn && !rawOut) return safeio::sameFile(s.inputPath, s.outputPath);
  if (rawIn && rawOut) {
    // By name: frames not there yet would be read back after the cast made them.
    const BaseParts in = splitBase(s.inputPath), out = splitBase(s.outputPath);
    if (in.folder == out.folder) {
      if (in.prefix.compare(0, out.prefix.size(), out.prefix) == 0 &&
          namesMeet(in.prefix.substr(out.prefix.size()), outLo, outHi, inLo, inHi))
        return true;
      if (out.prefix.compare(0, in.prefix.size(), in.prefix) == 0 &&
          namesMeet(out.prefix.substr(in.prefix.size()), inLo, inHi, outLo, outHi))
        return true;
    }
  }
  // By file: links in either folder.
  std::set<std::string> inputs, outputs;
  if (rawIn) {
    frameFileIdentities(s.inputPath, inLo, inHi, inputs);
  } else {
    const std::string id = safeio::fileIdentity(s.inputPath);
    if (!id.empty()) inputs.insert(id);
  }
  if (inputs.empty()) return false;
  if (rawOut) {
    frameFileIdentities(s.outputPath, outLo, outHi, outputs);
  } else {
    const std::string id = safeio::fileIdentity(s.outputPath);
    if (!id.empty()) outputs.insert(id);
  }
  for (const std::string& id : outputs)
    if (inputs.count(id)) return true;
  return false;
}

}  // namespace

int32_t defaultKey() { return CINETRA_DEFAULT_KEY; }

double certaintyOf(int32_t position) {
  if (position < 1) position = 1;
  if (position > 3) position = 3;
  return kCertainties[position];
}

int32_t thresholdOf(int32_t position) {
  return static_cast<int32_t>(std::lround(std::log10(1.0 - certaintyOf(position))));
}

void applyCertainty(RunSettings& settings) {
  settings.certainty = certaintyOf(settings.certaintyPosition);
  settings.threshold = thresholdOf(settings.certaintyPosition);
}

int32_t validateRun(const RunSettings& s) {
  if (s.inputPath.empty() || s.inputPath == " ") return kCodeFileName;
  if (s.mode == kModeCasting && (s.outputPath.empty() || s.outputPath == " ")) return kCodeFileName;
  // An output that names any file of the input would destroy what is being read.
  if (s.mode == kModeCasting && outputHitsInput(s)) return kCodeFileName;
  if (s.from > s.to) return kCodeBadRange;
  if (s.from < s.firstFrame || s.to > s.lastFrame || s.firstFrame < 0) return kCodeBadRange;
  if (s.width < 32 || s.height < 32) return kCodeImageSize;
  if (s.inputType == kTypeYuv && (s.raw.uvMode < 0 || s.raw.uvMode > 3)) return kCodeBadChromaFormat;
  if (s.key < 1) return kCodeBadKey;
  if (s.mode != kModeCasting && s.mode != kModeDetection) return kCodeBadMode;
  return 0;
}

int32_t parseKey(const std::string& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return 0;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace cinetra::app

/*
 * Turns the text of a parameter file into a DetectionRequest, pulling one character at a time
 * through a callback so that a file and a string parse alike. IntScanner holds one character of
 * look-ahead, and the parser fills the fields through it in a fixed order. The first six numbers
 * are required; the next six are optional and keep their earlier values once the text ends or
 * stops being numeric.
 */
#include "pictora_cli/detection_request.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>

namespace pictora_cli {
namespace {

// One "%d" conversion: leading white space, an optional sign, at least one
// digit. Values beyond the 32-bit range saturate instead of overflowing.
class IntScanner {
public:
  // Holds a reference and reads one character at once, so the callback must outlive the scanner.
  explicit IntScanner(const std::function<int()>& next) : m_next(next) { m_c = m_next(); }

  bool read(int32_t& value) {
    while (m_c != EOF && std::isspace(static_cast<unsigned char>(m_c))) m_c = m_next();
    bool negative = false;
    if (m_c == '+' || m_c == '-') {
      negative = m_c == '-';
      m_c = m_next();
    }
    // A digit must follow the sign directly, so "- 0" fails here and value stays as it was.
    if (m_c == EOF || !std::isdigit(static_cast<unsigned char>(m_c))) return false;
    int64_t magnitude = 0;
    constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (m_c != EOF && std::isdigit(static_cast<unsigned char>(m_c))) {
      // Capping after each digit keeps the product within 64 bits however long the number is. The
      // cap is 2147483648 so that -2147483648 stays reachable; the positive value is clamped to
      // 2147483647 below.
      magnitude = std::min<int64_t>(kCap, magnitude * 10 + (m_c - '0'));
      m_c = m_next();
    }
    int64_t v = negative ? -magnitude : magnitude;
    v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    value = static_cast<int32_t>(v);
    return true;
  }

private:
  const std::function<int()>& m_next;
  int m_c;
};

}  // namespace

bool parseDetectionRequest(const std::function<int()>& nextChar, DetectionRequest& request) {
  IntScanner scanner(nextChar);
  int32_t* required[] = {&request.usage,      &request.patternType,    &request.logoHeight,
                         &request.logoWidth,  &request.geometrySearch, &request.level};
  // A failure midway leaves the fields before it already overwritten.
  for (int32_t* field : required)
    if (!scanner.read(*field)) return false;
  int32_t* optional[] = {&request.firstAngle,    &request.lastAngle,    &request.angleStep,
                         &request.smallestScale, &request.largestScale, &request.scaleStep};
  for (int32_t* field : optional) {
    int32_t v = 0;
    if (!scanner.read(v)) break;
    *field = v;
  }
  return true;
}

bool readDetectionRequest(const std::string& path, DetectionRequest& request) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) return false;
  FILE* f = file.get();
  return parseDetectionRequest([f]() { return std::fgetc(f); }, request);
}

}  // namespace pictora_cli

#pragma once
// Number conversions for the scanner: no locale, no allocation.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vrml::detail {

/// Optional '-' and decimal digits; values beyond 32 bits saturate.
inline int32_t parseDecimal(const char* s, size_t n) {
  bool neg = false;
  size_t i = 0;
  if (n && s[0] == '-') {
    neg = true;
    i = 1;
  }
  uint64_t v = 0;
  for (; i < n; ++i) {
    v = v * 10 + uint64_t(s[i] - '0');
    if (v > uint64_t(1) << 31) {
      v = uint64_t(1) << 31;
      break;
    }
  }
  if (neg) return v >= (uint64_t(1) << 31) ? std::numeric_limits<int32_t>::min() : -int32_t(v);
  return v > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(v);
}

/// Hexadecimal digits; the low 32 bits are kept (packed pixel words).
inline int32_t parseHex(const char* s, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    uint32_t d = (c >= '0' && c <= '9') ? uint32_t(c - '0') : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10)
                                                                                     : uint32_t(c - 'A' + 10);
    v = (v << 4) | d;
  }
  return int32_t(v);
}

/// Decimal floating text as matched by the scanner. Values beyond double
/// range saturate to the largest finite double (underflow gives 0), so no
/// number read from a file is infinite; single-precision fields saturate
/// again when they store the value (toFloat).
inline double parseFloat(const char* s, size_t n) {
  double v = 0;
  auto r = std::from_chars(s, s + n, v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v untouched; decide between overflow and underflow by the exponent sign.
    const char* e = s;
    while (e < s + n && *e != 'e' && *e != 'E') ++e;
    bool negExp = (e + 1 < s + n && e[1] == '-');
    bool neg = n && s[0] == '-';
    if (negExp) return neg ? -0.0 : 0.0;
    return neg ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  }
  return v;
}

/// Text between the quotes of a string: \" stands for a quote and \\ for
/// one backslash; a backslash before any other character is kept as it is
/// (so Windows paths read as written).
inline std::string unescapeString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
    out += s[i];
  }
  return out;
}

}  // namespace vrml::detail

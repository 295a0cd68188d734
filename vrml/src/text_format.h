#pragma once
// Number and value formatting shared by the writer and the field text forms.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vrml/field.h"

namespace vrml::detail {

/// "%g" (six significant digits) without going through printf.
inline void appendG(std::string& out, double v) {
  // Negative zero is written as 0: "-0" would read back as the integer 0,
  // so a second save would differ from the first.
  if (v == 0) v = 0.0;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  if (r.ec != std::errc()) {
    int n = std::snprintf(buf, sizeof buf, "%g", v);
    out.append(buf, size_t(n));
    return;
  }
  out.append(buf, size_t(r.ptr - buf));
}

inline void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

inline void appendHex(std::string& out, uint32_t v) {
  char buf[16] = {'0', 'x'};
  auto r = std::to_chars(buf + 2, buf + sizeof buf, v, 16);
  for (char* p = buf + 2; p < r.ptr; ++p)
    if (*p >= 'a' && *p <= 'f') *p = char(*p - 'a' + 'A');
  out.append(buf, size_t(r.ptr - buf));
}

/// Element i of a field as text ("1 2 3", "TRUE", "\"s\"", "USE n").
void appendElement(std::string& out, const Field& f, size_t i);
/// Whole value: single values as their element, SFImage as "w h c pixels",
/// lists as "[ a, b ]".
void appendValue(std::string& out, const Field& f);

}  // namespace vrml::detail

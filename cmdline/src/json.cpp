/*
 * Formats values as JSON text and collects them as the members of one object. The add overloads
 * turn their value into text and end in addRaw, which overwrites the member with the same key or
 * appends a new one. str() then joins the stored texts in the order the keys first appeared.
 * Nested objects and arrays are stored as finished text, so changing a nested object after adding
 * it has no effect on the outer one.
 */
#include "cmdline/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cmdline {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte
// there does not start one (overlong forms and surrogates are invalid).
size_t utf8Length(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds test comes first, so a sequence cut off by the end of the string counts as invalid
  // and nothing past the end is read.
  auto cont = [&](size_t k) { return k < s.size() && (at(k) & 0xC0) == 0x80; };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. C3 A9 gives
  // 2; C3 followed by a letter gives 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char c1 = at(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char c1 = at(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up are dealt with here, so the switch below sees only ASCII.
    if (c >= 0x80) {
      size_t n = utf8Length(text, i);
      if (n) {
        out.append(text, i, n);
        i += n;
      } else {
        // A byte that is not part of valid UTF-8 becomes the replacement
        // character, one per byte, so the output stays valid JSON.
        out += "\\ufffd";
        // Moving on by one byte lets a valid sequence right after the bad byte be recognised. A
        // string ending in the cut-off pair E2 82 yields two replacement characters.
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  // Shortest text that reads back as the same double.
  for (int precision = 15; precision <= 17; ++precision) {
    // 0.1 is done at 15 digits, while 0.1 + 0.2 fails at 15 and 16 and ends as
    // 0.30000000000000004. 17 digits are enough for any double.
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// json is stored unchecked, so it must already be valid JSON. Adding a key again replaces its
// value but keeps its place in the output.
JsonObject& JsonObject::addRaw(const std::string& key, const std::string& json) {
  for (auto& m : m_members) {
    if (m.first == key) {
      m.second = json;
      return *this;
    }
  }
  m_members.emplace_back(key, json);
  return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::string& value) { return addRaw(key, jsonString(value)); }
// Without this overload a string literal would choose the bool one, since pointer to bool is a
// built-in conversion and std::string needs a user-defined one. A null pointer becomes JSON null.
JsonObject& JsonObject::add(const std::string& key, const char* value) {
  return value ? addRaw(key, jsonString(value)) : addNull(key);
}
JsonObject& JsonObject::add(const std::string& key, bool value) { return addRaw(key, value ? "true" : "false"); }
JsonObject& JsonObject::add(const std::string& key, int value) { return addRaw(key, std::to_string(value)); }
JsonObject& JsonObject::add(const std::string& key, long value) { return addRaw(key, std::to_string(value)); }
JsonObject& JsonObject::add(const std::string& key, long long value) { return addRaw(key, std::to_string(value)); }
JsonObject& JsonObject::add(const std::string& key, unsigned value) { return addRaw(key, std::to_string(value)); }
JsonObject& JsonObject::add(const std::string& key, unsigned long value) { return addRaw(key, std::to_string(value)); }
JsonObject& JsonObject::add(const std::string& key, unsigned long long value) {
  return addRaw(key, std::to_string(value));
}
JsonObject& JsonObject::add(const std::string& key, double value) { return addRaw(key, jsonNumber(value)); }
JsonObject& JsonObject::addNull(const std::string& key) { return addRaw(key, "null"); }
JsonObject& JsonObject::add(const std::string& key, const JsonObject& value) { return addRaw(key, value.str()); }

JsonObject& JsonObject::add(const std::string& key, const std::vector<double>& values) {
  std::string s = "[";
  // The comma goes before each element but the first, so an empty vector gives []. NaN and
  // infinities become null and the array keeps its length.
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + jsonNumber(values[i]);
  return addRaw(key, s + "]");
}
JsonObject& JsonObject::add(const std::string& key, const std::vector<int>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
  return addRaw(key, s + "]");
}
JsonObject& JsonObject::add(const std::string& key, const std::vector<std::string>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + jsonString(values[i]);
  return addRaw(key, s + "]");
}

std::string JsonObject::str() const {
  std::string s = "{";
  for (size_t i = 0; i < m_members.size(); ++i) {
    if (i) s += ',';
    // Keys are stored unescaped and escaped only here, which lets addRaw compare them as given.
    s += jsonString(m_members[i].first);
    s += ':';
    s += m_members[i].second;
  }
  return s + "}";
}

}  // namespace cmdline

#pragma once
// Builds the one JSON object a subcommand prints with --json. Strings are
// written as UTF-8 with only what JSON requires escaped; each byte that is
// not part of valid UTF-8 is written as \ufffd (the replacement character),
// so the output stays valid JSON whatever bytes a mark carried.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cmdline {

/// A JSON string literal (with the quotes) for @p text.
std::string jsonString(const std::string& text);
/// A JSON number for @p v; NaN and infinities become null.
std::string jsonNumber(double v);

class JsonObject {
 public:
  JsonObject& add(const std::string& key, const std::string& value);
  JsonObject& add(const std::string& key, const char* value);
  JsonObject& add(const std::string& key, bool value);
  JsonObject& add(const std::string& key, int value);
  JsonObject& add(const std::string& key, long value);
  JsonObject& add(const std::string& key, long long value);
  JsonObject& add(const std::string& key, unsigned value);
  JsonObject& add(const std::string& key, unsigned long value);
  JsonObject& add(const std::string& key, unsigned long long value);
  JsonObject& add(const std::string& key, double value);
  JsonObject& add(const std::string& key, const std::vector<double>& values);
  JsonObject& add(const std::string& key, const std::vector<int>& values);
  JsonObject& add(const std::string& key, const std::vector<std::string>& values);
  JsonObject& add(const std::string& key, const JsonObject& value);
  JsonObject& addNull(const std::string& key);
  /// Adds an already formatted JSON value.
  JsonObject& addRaw(const std::string& key, const std::string& json);

  /// The object on one line, e.g. {"found":true,"message":"..."}.
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

}  // namespace cmdline

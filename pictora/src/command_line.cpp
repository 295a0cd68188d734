/*
 * Splits an argument list into flags, valued options and positional arguments, and converts option
 * texts to range-checked numbers. parse fills the members and reports the first problem as text,
 * with an empty string for success; value then looks up what was stored. The two number parsers
 * stand alone and return an empty optional for anything but a complete number in range.
 */
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pictora {

std::string CommandLine::parse(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "--" or a single-dash word fails this test and becomes positional.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2);
      std::string inlineValue;
      bool hasInline = false;
      // Only the first '=' splits, so --name=a=b gives the value "a=b".
      if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasInline = true;
      }
      if (m_flagOptions.count(name)) {
        if (hasInline) return "option --" + name + " takes no value";
        m_flags.insert(name);
      } else if (m_valueOptions.count(name)) {
        if (hasInline) {
          m_values[name] = inlineValue;
        } else {
          if (i + 1 >= args.size()) return "option --" + name + " needs a value";
          // The next argument is consumed whatever it looks like, even with leading dashes; a
          // repeated option keeps its last value.
          m_values[name] = args[++i];
        }
      } else {
        return "unknown option --" + name;
      }
    } else {
      m_positional.push_back(a);
    }
  }
  return {};
}

std::string CommandLine::value(const std::string& name, const std::string& fallback) const {
  auto it = m_values.find(name);
  return it == m_values.end() ? fallback : it->second;
}

std::optional<int64_t> parseInteger(const std::string& text, int64_t low, int64_t high) {
  int64_t v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars does not accept a leading plus sign.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  if (v < low || v > high) return std::nullopt;
  return v;
}

std::optional<double> parseNumber(const std::string& text, double low, double high) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Comparing end with the full length refuses "1.5x", and isfinite refuses the "inf" and "nan"
  // that strtod understands.
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v < low || v > high) return std::nullopt;
  return v;
}

}  // namespace pictora

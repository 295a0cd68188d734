/*
 * Splits a command line into option values, flags and positional arguments, and turns option text
 * into range-checked numbers. Args receives the accepted names at construction; parse then fills
 * the three collections and returns an empty string, or stops at the first problem and returns its
 * message. The number parsers do not depend on Args and report bad syntax and a bad range alike,
 * as an empty optional.
 */
#include "cmdline/args.h"
#include "cmdline/exit_status.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cmdline {

const char* statusName(ExitStatus s) {
  switch (s) {
    case ExitStatus::Ok: return "ok";
    case ExitStatus::NotFound: return "not_found";
    case ExitStatus::Usage: return "usage";
    case ExitStatus::Failed: return "failed";
    case ExitStatus::Interrupted: return "interrupted";
  }
  return "failed";
}

Args::Args(std::set<std::string> valueOptions, std::set<std::string> flagOptions)
    : m_valueOptions(std::move(valueOptions)), m_flagOptions(std::move(flagOptions)) {
  // These four are accepted even when the caller passes no flag names; a name the caller also
  // lists is stored once.
  for (const char* f : {"help", "version", "json", "quiet"}) m_flagOptions.insert(f);
}

std::string Args::parse(const std::vector<std::string>& args) {
  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyPositional || a.size() < 2 || a[0] != '-' || a == "-") {
      m_positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    if (a == "-q") {
      m_flags.insert("quiet");
      continue;
    }
    if (a == "-h") {
      m_flags.insert("help");
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      // A negative number is a value, not an option ("--key -5" is caught
      // by the range check of the option it belongs to).
      char* end = nullptr;
      // strtod must use up the whole text: "-5" and "-1e3" become positionals, while for "-x" it
      // converts nothing and leaves end at the dash.
      std::strtod(a.c_str(), &end);
      if (end && *end == '\0') {
        m_positional.push_back(a);
        continue;
      }
      return "unknown option " + a;
    }
    std::string name = a.substr(2);
    std::string inlineValue;
    bool hasInline = false;
    // Only the first '=' splits, so "--key=a=b" stores "a=b" and "--key=" stores an empty value.
    if (auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasInline = true;
    }
    if (m_valueOptions.count(name)) {
      if (hasInline) {
        m_values[name] = inlineValue;
      } else {
        if (i + 1 >= args.size()) return "option --" + name + " needs a value";
        // The next argument is taken whatever it looks like, even if it starts with a dash; a
        // repeated option keeps its last value.
        m_values[name] = args[++i];
      }
    } else if (m_flagOptions.count(name)) {
      if (hasInline) return "option --" + name + " takes no value";
      m_flags.insert(name);
    } else {
      return "unknown option --" + name;
    }
  }
  return {};
}

std::string Args::value(const std::string& name, const std::string& fallback) const {
  auto it = m_values.find(name);
  return it == m_values.end() ? fallback : it->second;
}

std::optional<int64_t> parseInteger(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // On overflow strtoll returns the nearest limit, which could pass the range check, so errno must
  // be tested as well.
  if (errno != 0 || !end || *end != '\0' || v < low || v > high) return std::nullopt;
  return v;
}

std::optional<double> parseNumber(const std::string& text, double low, double high) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // NaN compares false with both bounds and would slip through the range check without isfinite.
  if (errno != 0 || !end || *end != '\0' || !std::isfinite(v) || v < low || v > high) return std::nullopt;
  return v;
}

}  // namespace cmdline

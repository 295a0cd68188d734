#pragma once
// A small option parser for the headless subcommands: "--name value" and
// "--name=value" options, "--flag" switches, "-q" for "--quiet", and
// positional arguments, with typed lookups that refuse malformed numbers.
// Everything after "--" is positional.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cmdline {

class Args {
 public:
  /// @param valueOptions names (without "--") that take a value
  /// @param flagOptions names that take none; "help", "version", "json" and
  ///        "quiet" are always known flags
  Args(std::set<std::string> valueOptions, std::set<std::string> flagOptions);

  /// @returns an error message for the user, or an empty string on success.
  std::string parse(const std::vector<std::string>& args);

  bool flag(const std::string& name) const { return m_flags.count(name) != 0; }
  bool has(const std::string& name) const { return m_values.count(name) != 0; }
  std::string value(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& positional() const { return m_positional; }

  bool json() const { return flag("json"); }
  bool quiet() const { return flag("quiet"); }
  bool help() const { return flag("help"); }
  bool version() const { return flag("version"); }

 private:
  std::set<std::string> m_valueOptions, m_flagOptions;
  std::map<std::string, std::string> m_values;
  std::set<std::string> m_flags;
  std::vector<std::string> m_positional;
};

/// Whole-string decimal integer in [low, high]; nullopt otherwise.
std::optional<int64_t> parseInteger(const std::string& text, int64_t low, int64_t high);
/// Whole-string decimal number in [low, high] (finite); nullopt otherwise.
std::optional<double> parseNumber(const std::string& text, double low, double high);

}  // namespace cmdline

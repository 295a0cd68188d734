#pragma once
// A progress line on the terminal: "<label>: 42 %" rewritten in place on
// standard error. It appears only when standard error is a terminal, the run
// is not quiet and has already lasted a second, so short runs, scripts and
// pipes see nothing.

#include <chrono>
#include <cstdio>
#include <string>

namespace cmdline {

class Progress {
 public:
  Progress(std::string label, bool enabled, std::FILE* stream = stderr);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Reports @p done of @p total steps (total 0: unknown, counts only).
  void update(long long done, long long total, const std::string& extra = "");
  /// Clears the line (if one was drawn).
  void finish();

  /// For tests: draw regardless of the terminal and the one-second delay.
  void forceForTesting() { m_forced = true; }

 private:
  std::string m_label;
  bool m_enabled;
  bool m_forced = false;
  bool m_drawn = false;
  std::FILE* m_stream;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_last;
};

}  // namespace cmdline

#pragma once
// Ctrl-C during a run. While an InterruptGuard lives, SIGINT (and SIGTERM when
// asked) only sets a flag that the run polls between its steps, so it can stop
// cleanly, remove a half-written output and exit with status 130. The previous
// handlers come back when the guard ends.

#include <atomic>
#include <csignal>

namespace cmdline {

class InterruptGuard {
 public:
  struct Options {
    bool catchTerminate = false;  ///< SIGTERM stops the run like SIGINT
    bool secondKills = false;     ///< a second Ctrl-C ends the process at once
  };

  InterruptGuard();
  explicit InterruptGuard(Options options);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  /// The flag the signal sets; engines and batch loops take it as their stop flag.
  static std::atomic<bool>& flag();
  static bool interrupted() { return flag().load(); }

 private:
  struct sigaction m_previousInt {};
  struct sigaction m_previousTerm {};
  bool m_term = false;
};

}  // namespace cmdline

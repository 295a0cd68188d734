/*
 * Turns SIGINT, and on request SIGTERM, into a process-wide flag while an InterruptGuard lives.
 * The constructor clears the flag before installing its handler; the destructor restores the
 * earlier handlers and leaves the flag as it is.
 */
#include "cmdline/interrupt.h"

namespace cmdline {
namespace {

std::atomic<bool> g_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void setFlag(int) { g_flag.store(true); }

extern "C" void setFlagThenDefault(int signal) {
  g_flag.store(true);
  // From here on, another signal of the same kind gets the default action.
  std::signal(signal, SIG_DFL);
}

}  // namespace

InterruptGuard::InterruptGuard() : InterruptGuard(Options{}) {}

InterruptGuard::InterruptGuard(Options options) : m_term(options.catchTerminate) {
  g_flag.store(false);
  struct sigaction action {};
  action.sa_handler = options.secondKills ? setFlagThenDefault : setFlag;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &m_previousInt);
  if (m_term) sigaction(SIGTERM, &action, &m_previousTerm);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &m_previousInt, nullptr);
  if (m_term) sigaction(SIGTERM, &m_previousTerm, nullptr);
}

std::atomic<bool>& InterruptGuard::flag() { return g_flag; }

}  // namespace cmdline

/*
 * Raises real signals to check that InterruptGuard records them in its flag, puts the earlier
 * handler back and starts each run with the flag clear.
 */
#include "cmdline/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

int g_outerCalls = 0;
extern "C" void outerHandler(int) { ++g_outerCalls; }

// Makes SIGINT count calls instead of ending the test process, and restores the earlier handler on
// leaving the test.
struct HandlerScope {
  HandlerScope() { previous = std::signal(SIGINT, outerHandler); }
  ~HandlerScope() { std::signal(SIGINT, previous); }
  void (*previous)(int);
};

TEST(InterruptGuard, SignalSetsFlagInsteadOfEndingTheProcessAndOldHandlerReturns) {
  HandlerScope scope;
  g_outerCalls = 0;
  {
    cmdline::InterruptGuard guard;
    EXPECT_FALSE(cmdline::InterruptGuard::interrupted());
    std::raise(SIGINT);
    EXPECT_TRUE(cmdline::InterruptGuard::interrupted());
    EXPECT_EQ(g_outerCalls, 0);
  }
  // With the guard gone, the same signal must reach outerHandler again.
  std::raise(SIGINT);
  EXPECT_EQ(g_outerCalls, 1);
}

TEST(InterruptGuard, EachRunStartsUninterrupted) {
  HandlerScope scope;
  { cmdline::InterruptGuard guard; std::raise(SIGINT); }
  // The first guard left the flag set, so this one has to clear it.
  cmdline::InterruptGuard guard;
  EXPECT_FALSE(cmdline::InterruptGuard::interrupted());
}

TEST(InterruptGuard, TerminateIsCaughtOnlyWhenAsked) {
  cmdline::InterruptGuard guard({.catchTerminate = true});
  std::raise(SIGTERM);
  EXPECT_TRUE(cmdline::InterruptGuard::interrupted());
}

// The block runs in a child process. Exit code 7 means the first signal did not set the flag and 0
// means the second did not kill; both fail the test.
TEST(InterruptGuard, SecondInterruptFallsBackToTheDefaultAction) {
  EXPECT_EXIT(
      {
        cmdline::InterruptGuard guard({.secondKills = true});
        std::raise(SIGINT);
        if (!cmdline::InterruptGuard::interrupted()) std::_Exit(7);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace

/*
 * Checks the text shown when the engine process ends and the counting of unexpected ends.
 * wait_status_text renders a wait status by its kind, describe_exit prefers the engine's own
 * reason over that text, and with_log_path adds a log path on its own line. count_unexpected_end
 * updates a RestartCount in place and returns the new count.
 */
#include "sidecar/exit_description.hpp"

#include <gtest/gtest.h>

#include "sidecar/restart_window.hpp"

namespace mekado::sidecar {
namespace {

using Kind = ExitStatus::Kind;

// Named signals get their name in parentheses, 34 gets the number alone, and the core-dumped flag
// adds its own suffix.
TEST(ExitDescription, RendersTheWaitStatus) {
  struct Case {
    ExitStatus status;
    const char* text;
  } cases[] = {
      {{Kind::Exited, 0}, "exit status: 0"},
      {{Kind::Exited, 1}, "exit status: 1"},
      {{Kind::Signaled, 9}, "signal: 9 (SIGKILL)"},
      {{Kind::Signaled, 11, true}, "signal: 11 (SIGSEGV) (core dumped)"},
      {{Kind::Signaled, 6}, "signal: 6 (SIGABRT)"},
      {{Kind::Signaled, 1}, "signal: 1 (SIGHUP)"},
      {{Kind::Signaled, 31}, "signal: 31 (SIGSYS)"},
      {{Kind::Signaled, 34}, "signal: 34"},
      {{Kind::Stopped, 19}, "stopped (not terminated) by signal: 19 (SIGSTOP)"},
      {{Kind::Continued, 18}, "continued (WIFCONTINUED)"},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_status_text(c.status), c.text);
}

TEST(ExitDescription, TheEnginesOwnWordComesFirstThenAFailedWait) {
  const fw::Result<ExitStatus> exited = ExitStatus{Kind::Exited, 2};
  const fw::Result<ExitStatus> failed = fw::fail("waitid: No child processes");
  // A reason from the engine wins whether the wait succeeded or not; without one, a failed wait
  // gives ? and a finished one its status text.
  EXPECT_EQ(describe_exit("port taken", exited), "port taken");
  EXPECT_EQ(describe_exit("port taken", failed), "port taken");
  EXPECT_EQ(describe_exit(std::nullopt, failed), "?");
  EXPECT_EQ(describe_exit(std::nullopt, exited), "exit status: 2");
  EXPECT_EQ(with_log_path("exit status: 2", "/l/e.log"), "exit status: 2\n/l/e.log");
  EXPECT_EQ(with_log_path("exit status: 2", std::nullopt), "exit status: 2");
}

TEST(RestartWindow, CountsEndsWithinTheWindowAndStartsOverAfterIt) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 10000s;
  struct Step {
    std::chrono::steady_clock::duration at;
    std::uint32_t count;
  } steps[] = {
      {0s, 1},    {600s, 2},   // exactly the window apart still counts
      {1200s, 3}, {1801s, 1},  // more than the window: a new count
      {1700s, 2},              // a clock reading before the last one counts as no time passed
      {2301s, 1},
  };
  RestartCount restarts;
  for (const auto& step : steps) {
    // Each call records the given time as last, even one earlier than before: 1700s after 1801s
    // counts 2, then 2301s is 601s past 1700s, over the 600s window, so the count restarts at 1.
    EXPECT_EQ(count_unexpected_end(restarts, t0 + step.at), step.count);
    EXPECT_EQ(restarts.last, t0 + step.at);
  }
}

TEST(RestartWindow, TheCountNeverWraps) {
  RestartCount restarts{.count = std::numeric_limits<std::uint32_t>::max(),
                        .last = std::chrono::steady_clock::now()};
  // At the largest count another end within the window keeps the maximum rather than wrapping to
  // zero.
  EXPECT_EQ(count_unexpected_end(restarts, *restarts.last), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace mekado::sidecar

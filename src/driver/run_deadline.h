#pragma once

#include <signal.h>

#include <cstdint>
#include <utility>

#include "base/result.h"

namespace proctor {

/// Interrupts the run with SIGTERM once `ms` milliseconds have passed, as
/// a test runner that gives up on it would, but early enough that the run
/// still ends its tests and completes its report (the runner handles the
/// signal: the tests that are running fail as interrupted). The process's
/// real-time interval timer (ITIMER_REAL, SIGALRM) serves for it: the
/// harness uses it for nothing else, and forked workers do not inherit it.
/// Disarmed when destroyed.
class RunDeadline {
 public:
  /// No deadline.
  RunDeadline() = default;
  /// A deadline `ms` milliseconds from now; none for 0.
  static Result<RunDeadline> arm(std::uint64_t ms);

  RunDeadline(RunDeadline&& other) noexcept
      : previous_(other.previous_), armed_(std::exchange(other.armed_, false)) {}
  RunDeadline& operator=(RunDeadline&&) = delete;
  RunDeadline(const RunDeadline&) = delete;
  RunDeadline& operator=(const RunDeadline&) = delete;
  ~RunDeadline() { disarm(); }

  /// Ends the deadline; it no longer fires.
  void disarm();

 private:
  struct sigaction previous_ {};
  bool armed_ = false;
};

}  // namespace proctor

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/elapsed.h"
#include "registry/plan.h"

namespace proctor {

/// The clocks of the tests running in a run's workers, one per slot: when
/// the running test started, when its time limit ends it, and when it is
/// to be noted as long-running (once). Times are monotonic_ns() values.
class Deadlines {
 public:
  Deadlines(const RunPlan& plan, std::size_t slots);

  /// A test starts in `slot` at `now_ns`, as far as the harness can tell.
  void start(std::size_t slot, std::uint64_t now_ns);

  /// How long the test running in `slot` has run at `now_ns`.
  Elapsed ran(std::size_t slot, std::uint64_t now_ns) const;

  /// Whether the test at `index`, running in `slot`, has just passed the
  /// plan's long-running mark: true once per test.
  bool take_long_running(std::size_t slot, std::uint64_t now_ns);

  /// Whether the test at `index`, running in `slot`, has run past its time
  /// limit at `now_ns`.
  bool overdue(std::size_t slot, std::size_t index, std::uint64_t now_ns) const;

  /// When the next of these comes for the test at `index` running in
  /// `slot`: its time limit, or the long-running mark not yet noted; none
  /// when neither will.
  std::optional<std::uint64_t> next_due(std::size_t slot, std::size_t index) const;

 private:
  struct Clock {
    std::uint64_t started_ns = 0;
    bool noted_long_running = false;
  };

  std::optional<std::uint64_t> deadline_ns(std::size_t slot, std::size_t index) const;
  std::uint64_t long_running_ns() const;

  const RunPlan& plan_;
  std::vector<Clock> clocks_;
};

/// The timeout for poll(2) that wakes at `due_ns` (a monotonic_ns() value)
/// and not before it: the milliseconds from `now_ns`, rounded up; -1 for
/// none.
int poll_timeout_ms(std::optional<std::uint64_t> due_ns, std::uint64_t now_ns);

}  // namespace proctor

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "registry/plan.h"

namespace proctor {

/// The order in which a run hands its tests to workers, and how many it
/// sends a worker ahead: the plan's order, except that tests given back by
/// a worker that ended before running them come first. Knows nothing of
/// the workers themselves.
class Dispatch {
 public:
  /// `ahead`: tests may be sent to a worker before the one it runs has
  /// ended (they start without a word to the harness).
  Dispatch(const RunPlan& plan, std::size_t workers, bool ahead);

  /// The plan index of the next test to hand out, if any.
  std::optional<std::size_t> peek() const;

  /// Takes the test peek() gave: it is handed out.
  void take();

  /// Gives back a test handed out and not run, to go out before the tests
  /// given back until now.
  void give_back(std::size_t index);

  /// Whether the next test to run (the not-run ones aside) is a measured
  /// benchmark.
  bool measured_next() const;

  /// Tests to run that are not handed out.
  std::size_t runnable_left() const { return runnable_left_; }

  /// A test ended, having cost its worker `cost_ns` (its run and the
  /// worker's work around it).
  void note_cost(std::uint64_t cost_ns);

  /// How many tests a worker may hold at once.
  std::size_t queue_depth() const;

  /// How long the harness may leave busy workers alone, when the shortest
  /// queue among them holds `fewest` tests: half the time the queued ones
  /// should take, at most kLongestNapNs; 0 when it must look at once.
  std::uint64_t nap_ns(std::size_t fewest) const;

 private:
  const RunPlan& plan_;
  const std::size_t workers_;
  const bool ahead_;
  std::size_t next_ = 0;
  // Tests that were sent to a worker that ended before it ran them.
  std::deque<std::size_t> returned_;
  // Tests to run that have not been handed out (the returned ones
  // included).
  std::size_t runnable_left_ = 0;
  // What the tests that ended cost their workers, a moving mean: for short
  // tests, the worker's own work around them is most of it. None at first.
  std::optional<std::uint64_t> mean_ns_;
};

}  // namespace proctor

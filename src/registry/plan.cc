// The plan of a run: which entries run in which order, and how many
// workers run them.

#include "registry/plan.h"

#include <algorithm>

#include "registry/order.h"

namespace proctor {

namespace {

// The workers for `alongside` entries that run side by side and, when
// `any_measured`, measured benchmarks, which run one at a time.
std::size_t count_workers(std::uint64_t threads, std::size_t alongside, bool any_measured) {
  const std::uint64_t wanted = std::max<std::size_t>(alongside, any_measured ? 1 : 0);
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(1, std::min(std::max<std::uint64_t>(threads, 1), wanted)));
}

}  // namespace

std::size_t worker_count(const RunPlan& plan) {
  if (plan.in_process) return 1;
  std::size_t alongside = 0;
  bool any_measured = false;
  for (const PlannedTest& test : plan.tests) {
    if (!test.run) continue;
    if (measured(test)) {
      any_measured = true;
    } else {
      ++alongside;
    }
  }
  return count_workers(plan.workers, alongside, any_measured);
}

std::size_t planned_worker_count(std::span<const TestEntry* const> selected,
                                 const RunOptions& options, std::uint64_t threads) {
  if (options.force_in_process) return 1;
  const bool run_ignored = options.ignored_selection != IgnoredSelection::kExclude;
  std::size_t alongside = 0;
  bool any_measured = false;
  for (const TestEntry* entry : selected) {
    if (!run_ignored && entry->ignored) continue;
    if (entry->benchmark) {
      any_measured = true;
    } else {
      ++alongside;
    }
  }
  return count_workers(threads, alongside, any_measured);
}

RunPlan make_run_plan(std::span<const TestEntry* const> selected, const RunOptions& options,
                      std::uint64_t threads, std::optional<std::uint64_t> shuffle_seed,
                      bool integration_suite) {
  std::vector<const TestEntry*> ordered(selected.begin(), selected.end());
  if (shuffle_seed) {
    order_by_shuffle(ordered, *shuffle_seed);
  } else {
    order_by_name(ordered);
  }
  // The tests run first, side by side; then the benchmarks, one at a time.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const TestEntry* entry) { return !entry->benchmark; });
  RunPlan plan;
  const bool run_ignored = options.ignored_selection != IgnoredSelection::kExclude;
  // Measuring in the harness's own process would put the measurement
  // beside the harness and its report; a run in process is for debugging,
  // where calling the routine once is what is wanted.
  const bool measure = !options.force_in_process;
  plan.tests.reserve(ordered.size());
  for (const TestEntry* entry : ordered) {
    plan.tests.push_back({entry, run_ignored || !entry->ignored, entry->benchmark && measure});
  }
  plan.workers = static_cast<std::size_t>(threads);
  plan.capture = !options.no_capture;
  plan.keep_passed_output = options.show_output;
  plan.fail_fast = options.fail_fast;
  plan.in_process = options.force_in_process;
  if (options.time_thresholds && options.time_thresholds->excess_is_error) {
    const TimeThresholds& thresholds = *options.time_thresholds;
    plan.critical_limit = std::chrono::milliseconds(
        (integration_suite ? thresholds.integration_limits : thresholds.unit_limits)
            .critical_limit_ms);
  }
  return plan;
}

bool measured(const PlannedTest& test) { return test.measure && test.entry->benchmark; }

std::chrono::milliseconds time_limit(const RunPlan& plan, std::size_t index) {
  const PlannedTest& test = plan.tests[index];
  if (measured(test)) return {};
  if (test.entry->timeout_ms != 0) return std::chrono::milliseconds(test.entry->timeout_ms);
  return plan.default_timeout;
}

bool past_time_limit(const RunPlan& plan, std::size_t index, std::chrono::nanoseconds ran) {
  const std::chrono::milliseconds limit = time_limit(plan, index);
  return limit != limit.zero() && ran >= limit;
}

bool over_critical_limit(std::optional<std::chrono::milliseconds> limit,
                         std::chrono::nanoseconds ran) {
  return limit && ran > *limit;
}

}  // namespace proctor

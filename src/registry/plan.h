#pragma once

// The plan of a run: which entries run, in which order, how many workers
// run them side by side, and under which limits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/test_entry.h"
#include "cli/run_options.h"
#include "proctor/bench.h"

namespace proctor {

/// One test or benchmark of a run, in start order.
struct PlannedTest {
  const TestEntry* entry = nullptr;
  /// False: the test is reported as ignored in its place, without running.
  bool run = true;
  /// For a benchmark: measure it (its timer in BenchMode::kMeasure) rather
  /// than run it as a test (BenchMode::kTest). A measured entry runs alone:
  /// it starts once nothing else is running, in a worker that has run
  /// nothing before and with no other worker alive, and nothing starts
  /// until it has finished. Ignored for tests.
  bool measure = false;
};

/// Everything run_tests needs to know.
struct RunPlan {
  /// The tests and benchmarks in the order they start.
  std::vector<PlannedTest> tests;
  /// How many worker processes run tests at once (0 counts as 1); never
  /// more are started than worker_count says.
  std::size_t workers = 1;
  /// How measured benchmarks are measured; empty for the defaults, which
  /// the harness keeps (tests of the runner shorten them).
  std::optional<BenchConfig> bench_config;
  /// Capture each test's standard output and error into its result;
  /// without it tests write straight to the harness's descriptors.
  bool capture = true;
  /// Keep the captured output of tests that passed (otherwise it is
  /// dropped as soon as they pass).
  bool keep_passed_output = false;
  /// After the first failure no test starts; those running finish and are
  /// reported, the rest are not reported at all.
  bool fail_fast = false;
  /// Run the tests one after another in this process instead of in workers.
  bool in_process = false;
  /// A test that passes but runs longer than this fails (over_critical_limit).
  std::optional<std::chrono::milliseconds> critical_limit;
  /// When a running test passes this, test_still_running is called once.
  std::chrono::milliseconds long_running{60000};
  /// How much of one test's output is kept; beyond it a final line says how
  /// many bytes were left out.
  std::size_t output_limit = 16U << 20;
  /// The time limit of a test without one of its own; zero for none.
  /// Measured benchmarks have none.
  std::chrono::milliseconds default_timeout{0};
  /// How long a slot keeps trying to start a worker after fork or its
  /// channels fail (a process limit, a fork storm) before it gives up; when
  /// every slot has given up, the tests left fail with the reason.
  std::chrono::milliseconds start_retry{2000};
};

/// The time limit of the test at `index` in `plan`: its own, else the
/// plan's default; zero for none.
std::chrono::milliseconds time_limit(const RunPlan& plan, std::size_t index);

/// Whether the test at `index` in `plan`, having run for `ran`, has run
/// past its time limit: it has one, and `ran` reached it. The one rule for
/// a test ended at its deadline and one that returned after it.
bool past_time_limit(const RunPlan& plan, std::size_t index, std::chrono::nanoseconds ran);

/// Whether a test that ran for `ran` ran longer than `limit`, a critical
/// limit (RunPlan::critical_limit), which fails it when it passed; exactly
/// the limit is not over it.
bool over_critical_limit(std::optional<std::chrono::milliseconds> limit,
                         std::chrono::nanoseconds ran);

/// Whether `test` is a benchmark to be measured, which runs alone.
bool measured(const PlannedTest& test);

/// How many worker processes run `plan` at once: its workers, but no more
/// than the entries to run that are not measured, and at least one when
/// there is anything to run (measured entries run one at a time); 1 for an
/// in-process plan.
std::size_t worker_count(const RunPlan& plan);

/// worker_count of the plan that make_run_plan makes of `selected` under
/// `options` and `threads`, without making it.
std::size_t planned_worker_count(std::span<const TestEntry* const> selected,
                                 const RunOptions& options, std::uint64_t threads);

/// The plan for running `selected` (the entries a filter kept) under
/// `options`: the tests, then the benchmarks, each ordered by name, or by
/// order_by_shuffle with `shuffle_seed`; ignored tests run only when
/// `options` include them; benchmarks measured, except in an in-process run,
/// where they run as tests; capture, output keeping, fail-fast and
/// in-process mode as the options say; the critical limit of the unit or,
/// for an integration suite, the integration thresholds when their excess
/// is an error.
RunPlan make_run_plan(std::span<const TestEntry* const> selected, const RunOptions& options,
                      std::uint64_t threads, std::optional<std::uint64_t> shuffle_seed,
                      bool integration_suite);

}  // namespace proctor

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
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
  std::size_t threads = 1;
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
  /// A test that passes but runs longer than this fails.
  std::optional<std::uint64_t> critical_ms;
  /// When a running test passes this, test_still_running is called once.
  std::uint64_t long_running_ms = 60000;
  /// How much of one test's output is kept; beyond it a final line says how
  /// many bytes were left out.
  std::size_t output_limit = 16U << 20;
  /// The time limit of a test without one of its own, in milliseconds; 0
  /// for none. Measured benchmarks have none.
  std::uint64_t default_timeout_ms = 0;
  /// How long a slot keeps trying to start a worker after fork or its
  /// channels fail (a process limit, a fork storm) before it gives up; when
  /// every slot has given up, the tests left fail with the reason.
  std::uint64_t start_retry_ms = 2000;
};

/// The time limit of the test at `index` in `plan` in milliseconds: its own,
/// else the plan's default; 0 for none.
std::uint64_t time_limit_ms(const RunPlan& plan, std::size_t index);

/// "timed out after {seconds} s", the seconds of `limit_ms` as a decimal
/// number without trailing zeros ("2.5", "1", "0.001").
std::string describe_timeout(std::uint64_t limit_ms);

/// The failure of a test that returned after its time limit: its own
/// failure message when it failed, then describe_timeout(limit_ms).
std::string describe_late_return(bool failed, std::string message, std::uint64_t limit_ms);

/// Receives the events of a run. An error returned from any call stops the
/// run (running tests are killed) and is returned by run_tests.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// A test starts; for a test that is not run, right before its result.
  virtual Result<void> test_started(const TestEntry& entry) = 0;
  /// A test ended, or a benchmark that ran as a test, failed or was not
  /// run. The result and its strings live only during the call.
  virtual Result<void> test_finished(const TestResult& result) = 0;
  /// A measured benchmark ended with its figures, having run for
  /// `duration`; in place of test_finished. Its captured output is dropped.
  virtual Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                      Elapsed duration) = 0;
  /// A test has been running for RunPlan::long_running_ms; called at most
  /// once per test, and never in in-process runs.
  virtual Result<void> test_still_running(const TestEntry& entry) = 0;
  /// A worker process ended while it ran no test: something a finished
  /// test left behind (a thread, a signal) ended it. `last_test` is the
  /// last test that worker ran, `how` how it ended ("terminated by signal
  /// 11 (SIGSEGV)"). The run fails.
  virtual Result<void> worker_died(const TestEntry& last_test, std::string_view how) = 0;
  /// The run is about to wait for its tests: whatever the reports have
  /// written and hold must reach their readers now.
  virtual Result<void> before_waiting() { return {}; }
};

/// How a run that was not stopped by an error ended.
struct RunEnd {
  /// The signal (SIGINT, SIGTERM, SIGHUP) that interrupted the run, or 0.
  /// An interrupted run starts no more tests, ends every worker and what
  /// its tests started, and reports the tests that were running as failed
  /// ("interrupted by signal 2 (SIGINT)"); the tests that never started are
  /// not reported. The caller finishes its report and then ends the process
  /// as killed by this signal.
  int interrupted_by = 0;
};

/// How many worker processes run `plan` at once: its threads, but no more
/// than the entries to run that are not measured, and at least one when
/// there is anything to run (measured entries run one at a time); 1 for an
/// in-process plan.
std::size_t worker_count(const RunPlan& plan);

/// worker_count of the plan that make_run_plan makes of `selected` under
/// `options` and `threads`, without making it.
std::size_t planned_worker_count(std::span<const TestEntry* const> selected,
                                 const RunOptions& options, std::uint64_t threads);

/// Runs `plan`, reporting to `observer`.
///
/// Tests run in worker processes, forked from this one before any test
/// starts; this process never runs test code. Tests are handed to idle
/// workers in plan order, and results are reported as they finish (so in
/// plan order with one worker). A test that is not run is reported when its
/// turn to start comes and a worker is free for it. A worker that ends or
/// stops during a test (signal, exit, abort, stack overflow, SIGSTOP) fails
/// that test; one that ends between tests is reported through
/// worker_died. Either way it is replaced at once by a fresh one when tests
/// remain. Each worker has a process group of its own, killed when the
/// worker ends, so what its tests left running ends with it. Workers never
/// outlive this process: they die with it, and run_tests ends every one
/// before returning. See worker_main for what each test starts with.
///
/// A measured benchmark waits until nothing is running; the workers that
/// ran anything are then dismissed, and it runs alone in a fresh one (see
/// PlannedTest::measure). One that succeeds is reported through
/// bench_finished; one that fails, like a test. Time limits (`critical_ms`)
/// do not apply to measured benchmarks.
///
/// With `in_process`, tests run in this process one after another (still
/// captured); a test that ends the process ends the run, and signals are
/// left alone.
///
/// Call from a single-threaded process, one run at a time: the run owns
/// SIGCHLD, SIGINT, SIGTERM and SIGHUP while it lasts (see RunEnd). The
/// error is the first failure of a system call the run needs, or of the
/// observer.
Result<RunEnd> run_tests(const RunPlan& plan, RunObserver& observer);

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

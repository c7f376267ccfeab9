#pragma once

// The runner: run_tests runs a plan and tells an observer what happened.
// Its rooms, lowest first (see docs/architecture.md): registry (which tests
// exist, the plan), process (POSIX helpers), runtime (what runs inside a
// test), workers (the processes tests run in, and their channels) and run
// (this: which test runs where, and what its end means).
//
// Errors, throughout these rooms. A system call or an observer that fails
// in normal use is a value: Result<T> (base/result.h) carrying an IoError,
// returned up to run_tests, which returns it; nothing throws. A function
// whose outcome has more than two meanings, or two that a bool would not
// name, returns a small enum (ResultRing::Put and Take, Delivery,
// ResultInbox::Found, AfterEnd) rather than a bool. A result is never
// dropped with (void) unless the comment beside it says why nothing better
// can be done (closing a descriptor, a best-effort flush). What a test does
// is not an error of the run: its failures are the test's result. The one
// other channel is a process's exit status, where nothing else can carry
// word after a fork: the worker's kWorker* codes, and a death check's
// child.

#include <string_view>

#include "base/elapsed.h"
#include "base/result.h"
#include "base/test_entry.h"
#include "proctor/bench.h"
#include "registry/plan.h"

namespace proctor {

/// Receives the events of a run. An error returned from any call stops the
/// run (running tests are killed) and is returned by run_tests.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// A test starts; for a test that is not run, right before its result.
  virtual Result<void> test_started(const TestEntry& entry) = 0;
  /// A test that runs begins in `process`: a worker's pid, or this
  /// process's in an in-process run. Called after test_started, and again
  /// if the test is handed to another worker before it ends (its worker
  /// ended between two tests before it began).
  virtual void test_placed(const TestEntry& entry, int process) {
    (void)entry;
    (void)process;
  }
  /// A test ended, or a benchmark that ran as a test, failed or was not
  /// run. The result and its strings live only during the call.
  virtual Result<void> test_finished(const TestResult& result) = 0;
  /// A measured benchmark ended with its figures, having run for
  /// `duration`; in place of test_finished. Its captured output is dropped.
  virtual Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                      Elapsed duration) = 0;
  /// A test has been running for RunPlan::long_running; called at most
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
/// bench_finished; one that fails, like a test. Time limits (`critical_limit`)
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

}  // namespace proctor

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/elapsed.h"
#include "base/result.h"
#include "base/test_entry.h"
#include "cli/run_options.h"
#include "proctor/bench.h"

namespace proctor {

/// How a run ended. The driver decides it; the sinks only render it.
enum class Verdict : unsigned char { kSuccess, kFailure };

/// The counters of a run, read by `ReportSink::end_run`. Every count covers
/// only the tests that were reported: under fail-fast, tests that never
/// started are in none of them.
struct RunTally {
  std::uint64_t passed_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t ignored_count = 0;
  std::uint64_t filtered_out_count = 0;
  std::uint64_t measured_count = 0;
  std::optional<Elapsed> elapsed;

  /// How many tests and benchmarks were reported, whatever their outcome.
  std::uint64_t reported_count() const {
    return passed_count + failed_count + ignored_count + measured_count;
  }
};

/// Whether a failure report must end the captured `output` with a newline
/// before the `failure` message, so that the message starts a line of its
/// own: the output is not empty and its last line is unterminated.
inline bool needs_line_end_before(std::string_view output, std::string_view failure) {
  return !output.empty() && output.back() != '\n' && !failure.empty();
}

/// The counters of a listing, read by `ReportSink::end_discovery`.
struct ListTally {
  std::uint64_t test_entries = 0;
  std::uint64_t benchmark_entries = 0;
  std::uint64_t ignored_entries = 0;
};

/// How a sink reports, fixed when it is built; the driver fills it from the
/// options of the invocation. Each sink reads only what its format uses.
struct ReportSettings {
  /// Whether the console styles may colour (result words, slow times); the
  /// colour still needs a colour-capable terminal.
  bool color = false;
  /// Whether each test's duration is reported (pretty style, JSON).
  bool report_time = false;
  /// The warn and critical durations of the suite's kind of tests: a
  /// reported time at or above the warn limit is coloured yellow, at or
  /// above the critical limit red.
  TimeLimits time_limits{};
  /// Whether exactly one worker runs the tests, one after another; the
  /// pretty style then shows a test's name as soon as it starts.
  bool single_worker = false;
  /// Whether passed tests' captured output is reported too (console, JSON).
  bool show_output = false;
};

/// A report writer. A flow owns one and calls, in this order, either
/// `begin_discovery`, `discovered` once per listed entry and
/// `end_discovery` (a listing), or `begin_run`, the per-test events and
/// `end_run` (a run); it stops at the first error. In a run, a test that
/// runs gets `test_started`, any number of `test_still_running` and then
/// `test_finished`; a test that does not run (an ignored one) may get
/// `test_finished` alone. A benchmark that is measured ends with
/// `bench_finished` in place of `test_finished`; one that runs as a test,
/// fails while measured, or is ignored ends with `test_finished`.
/// `worker_died` may come between any two of these. With several workers
/// the events of different tests interleave. Every entry outlives the sink.
class ReportSink {
 public:
  virtual ~ReportSink() = default;

  virtual Result<void> begin_discovery() = 0;
  virtual Result<void> discovered(const TestEntry& entry) = 0;
  virtual Result<void> end_discovery(const ListTally& tally) = 0;
  virtual Result<void> begin_run(std::uint64_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual Result<void> test_started(const TestEntry& entry) = 0;
  /// `result.entry` is never null.
  virtual Result<void> test_finished(const TestResult& result) = 0;
  /// The benchmark `entry` was measured: `summary` holds its figures,
  /// `duration` how long the benchmark ran, as a test's duration.
  virtual Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                      Elapsed duration) = 0;
  /// The test has been running for longer than the run's long-running
  /// limit (RunPlan::long_running) and is still running.
  virtual Result<void> test_still_running(const TestEntry& entry) = 0;
  /// A worker process ended while it ran no test; `last_test` is the last
  /// test it ran, `how` how it ended ("terminated by signal 11 (SIGSEGV)").
  /// No count changes; the driver fails the run.
  virtual Result<void> worker_died(const TestEntry& last_test, std::string_view how) = 0;
  /// Writes the summary of the run with `verdict`, which the driver decided.
  virtual Result<void> end_run(const RunTally& tally, Verdict verdict) = 0;
};

}  // namespace proctor

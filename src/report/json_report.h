#pragma once

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// The JSON event stream: one object per line, "{ " and " }" around members
/// joined by ", ", built whole and handed to standard output in one write.
/// Never coloured. Strings from the test table and from tests are escaped
/// with `append_json_escaped`.
///
/// Per-test lines:
///   { "type": "test", "event": "discovered", "name": N, "ignore": B,
///     "source_path": P, "start_line": L }            ("bench" for a benchmark)
///   { "type": "test", "event": "started", "name": N }
///   { "type": "test", "event": "timeout", "name": N }  (still running)
///   { "type": "test", "name": N, "event": "ok" | "failed" | "ignored" }
///   { "type": "bench", "name": N, "median": M, "deviation": D }
///                                                   (a measured benchmark)
///   { "type": "worker", "event": "died", "last_test": N, "message": H }
///                               (a worker that died between tests; H says how)
/// A result carries ", "exec_time": S" with `report_time` when the test ran,
/// and ", "stdout": O" (captured output, then the failure message, on a
/// line of its own) when it failed, or passed with output under
/// `show_output`. A benchmark's median and deviation (its spread) are whole
/// nanoseconds. The closing suite event is "ok" or "failed" as the verdict
/// it is given says.
class JsonReport final : public ReportSink {
 public:
  JsonReport(ConsoleOutput output, const ReportSettings& settings)
      : output_(std::move(output)), settings_(settings) {}

  Result<void> begin_discovery() override;
  Result<void> discovered(const TestEntry& entry) override;
  Result<void> end_discovery(const ListTally& tally) override;
  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  Result<void> test_started(const TestEntry& entry) override;
  Result<void> test_finished(const TestResult& result) override;
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override;
  Result<void> test_still_running(const TestEntry& entry) override;
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override;
  Result<void> end_run(const RunTally& tally, Verdict verdict) override;

 private:
  Result<void> write_test_event(const char* event, const TestEntry& entry);

  ConsoleOutput output_;
  ReportSettings settings_;
};

}  // namespace proctor

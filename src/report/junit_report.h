#pragma once

#include <string>

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// The JUnit XML document of a run, on one line. Listings never use it.
///
/// Each finished test becomes a testcase element, kept until `end_run`
/// places them all inside the testsuite element:
///   <testcase classname="{namespace}" name="{last part}" time="{seconds}"/>
/// with the namespace being the name up to its last "::" ("test" when it has
/// none) and the seconds in the shortest form that reads back as the same
/// double. A failed test holds <failure type="assert" message="{first line
/// of the failure message}"/> and its captured output in a CDATA section
/// inside <system-out>; an ignored one holds <skipped/>. A measured
/// benchmark is a testcase like a passed test, its time the benchmark's
/// duration. The testsuite's counts are those of the reported tests, so
/// they always agree with its testcase elements (`tests` counts every one,
/// `failures` those with a failure, `skipped` those skipped). A worker that
/// died between tests is told in the testsuite's system-err, one line
/// "worker process died after running {name}: {how}" each, in a CDATA
/// section; no count changes. Text is escaped
/// with the XML helpers of report/escape.h, which replace what XML 1.0 does
/// not allow with U+FFFD.
class JunitReport final : public ReportSink {
 public:
  explicit JunitReport(ConsoleOutput output) : output_(std::move(output)) {}

  /// Listings are written in the pretty style instead; these write nothing.
  Result<void> begin_discovery() override;
  Result<void> discovered(const TestEntry& entry) override;
  Result<void> end_discovery(const ListTally& tally) override;

  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  /// A document has no place for progress: these two write nothing.
  Result<void> test_started(const TestEntry& entry) override;
  Result<void> test_still_running(const TestEntry& entry) override;
  /// Keeps the test's element for `end_run`; writes nothing.
  Result<void> test_finished(const TestResult& result) override;
  /// Keeps the benchmark's element, like a passed test's; writes nothing.
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override;
  /// Keeps the line for the testsuite's system-err; writes nothing.
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override;
  /// Writes the document; the verdict has no place in it beyond the counts.
  Result<void> end_run(const RunTally& tally, Verdict verdict) override;

 private:
  ConsoleOutput output_;
  std::string testcases_;
  std::string worker_deaths_;  ///< system-err's lines, unescaped
};

}  // namespace proctor

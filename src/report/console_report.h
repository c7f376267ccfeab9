#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// What the two console styles share: the run header, the sections of
/// captured output after the run, the summary line. Colour goes to results
/// (words and terse marks) and slow times only, and only with the colour
/// setting on a colour-capable terminal.
///
/// After the run, with `show_output`, comes the success section: under a
/// first "successes:" heading the captured output of each passed test that
/// wrote any, under a second one the names of all passed tests. Then, when
/// a test failed, the failure section: under a first "failures:" heading
/// each failed test's output and failure message, under a second one their
/// names. Both sections are sorted by test name. A worker process that died
/// between tests is listed again in the failure section, after the failed
/// tests' output and before their names, as "worker process died after
/// running {name}: {how}" (the first three words coloured like a failure),
/// in the order the deaths happened; the section then exists even when no
/// test failed. The summary follows, with the verdict it is given.
class ConsoleReport : public ReportSink {
 public:
  ConsoleReport(ConsoleOutput output, const ReportSettings& settings)
      : output_(std::move(output)), settings_(settings) {}

  Result<void> begin_discovery() override;
  /// Writes "{name}: test\n", or "{name}: benchmark\n" for a benchmark.
  Result<void> discovered(const TestEntry& entry) override;
  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  Result<void> end_run(const RunTally& tally, Verdict verdict) override;

 protected:
  ConsoleOutput& output() { return output_; }
  const ReportSettings& settings() const { return settings_; }
  std::uint64_t test_count() const { return test_count_; }

  /// Keeps what the sections after the run need from `result`.
  void remember(const TestResult& result);

  /// Appends `word` to the pending output, between the sequences for
  /// `color` and the reset when colouring is on; flushes nothing.
  Result<void> put_colored(std::string_view word, TerminalColor color);

  /// Writes "test {name} has been running for over 60 seconds\n", after a
  /// newline that ends the current line when `end_line_first` is set.
  Result<void> write_still_running(const TestEntry& entry, bool end_line_first);

  /// Keeps the death of a worker for the failure section and writes its
  /// line, after a newline that ends the current line when
  /// `end_line_first` is set.
  Result<void> report_worker_death(const TestEntry& last_test, std::string_view how,
                                   bool end_line_first);

 private:
  // A test's name with what the sections after the run show of it.
  struct Captured {
    std::string_view name;
    std::string text;
  };
  // A worker that died between tests: the last test it ran, and how.
  struct WorkerDeath {
    std::string_view last_test;
    std::string how;
  };

  Result<void> put_block_heading(std::string_view name);
  Result<void> write_name_line(std::string_view name);
  Result<void> write_success_section();
  Result<void> write_failure_section();
  // "worker process died after running {name}: {how}\n".
  Result<void> write_worker_death(const WorkerDeath& death);

  ConsoleOutput output_;
  ReportSettings settings_;
  std::uint64_t test_count_ = 0;
  std::vector<Captured> successes_;
  std::vector<Captured> failures_;
  std::vector<WorkerDeath> worker_deaths_;
};

/// The verbose console report: one line per test, "test {name} ... {result}"
/// with the result word coloured (and the time with `report_time`), and a
/// count line after a listing.
///
/// With a single worker the "test {name} ... " part is written when the test
/// starts, so a hanging test can be seen, and the rest when it ends; with
/// several workers the whole line is written when the test ends. A note
/// that a test is still running ends a pending part with a newline and
/// stands on its own line; that test's result then comes as a whole line.
class PrettyReport final : public ConsoleReport {
 public:
  using ConsoleReport::ConsoleReport;
  Result<void> end_discovery(const ListTally& tally) override;
  Result<void> test_started(const TestEntry& entry) override;
  Result<void> test_finished(const TestResult& result) override;
  /// Writes "test {name} ... bench: {median} ns/iter (+/- {spread})\n",
  /// the figures in whole nanoseconds with commas between groups of three
  /// digits; only the part after the name when the name is pending.
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override;
  Result<void> test_still_running(const TestEntry& entry) override;
  /// Writes the line of the death on a line of its own; a pending name is
  /// ended first, and that test's result then comes as a whole line.
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override;
  Result<void> end_run(const RunTally& tally, Verdict verdict) override;

 private:
  // Ends the pending "test {name} ... " part with a newline, if there is one.
  Result<void> close_pending();

  const TestEntry* pending_ = nullptr;  ///< whose name is open on the line
};

/// The terse console report: one character per test ("." passed, "F"
/// failed, "i" ignored), coloured like the pretty result words, with
/// " {done}/{total}\n" after every 88 characters on a line; a measured
/// benchmark has the pretty style's line instead. A partial last
/// line is ended with a bare newline before the sections and the summary;
/// a still-running note ends the current line too, and the characters
/// after it start a new one. Nothing is written in listings besides the
/// entries themselves.
class TerseReport final : public ConsoleReport {
 public:
  using ConsoleReport::ConsoleReport;
  Result<void> end_discovery(const ListTally& tally) override;
  Result<void> test_started(const TestEntry& entry) override;
  Result<void> test_finished(const TestResult& result) override;
  /// Writes the pretty style's whole benchmark line, on a line of its own:
  /// a partial line of characters is ended first. The benchmark counts as
  /// done for the counter, but takes no place on a line of characters.
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override;
  Result<void> test_still_running(const TestEntry& entry) override;
  /// Writes the line of the death like a still-running note: the current
  /// line of characters is ended first.
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override;
  Result<void> end_run(const RunTally& tally, Verdict verdict) override;

  /// The characters on one line before the counter.
  static constexpr std::uint64_t kLineWidth = 88;

 private:
  Result<void> end_partial_line();

  std::uint64_t done_ = 0;    ///< results written
  std::uint64_t column_ = 0;  ///< characters on the current line
};

}  // namespace proctor

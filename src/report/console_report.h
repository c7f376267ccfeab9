#pragma once

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// What the two console styles share: with no per-test events, a run is
/// reported identically by both.
class ConsoleReport : public ReportSink {
 public:
  ConsoleReport(ConsoleOutput output, bool color) : output_(std::move(output)), color_(color) {}

  Result<void> begin_discovery() override;
  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  Result<Verdict> end_run(const RunTally& tally) override;

 protected:
  ConsoleOutput& output() { return output_; }

 private:
  ConsoleOutput output_;
  bool color_;
};

/// The verbose console report: one line per test, a count line in listings.
class PrettyReport final : public ConsoleReport {
 public:
  using ConsoleReport::ConsoleReport;
  Result<void> end_discovery(const ListTally& tally) override;
};

/// The terse console report: one character per test, nothing in listings.
class TerseReport final : public ConsoleReport {
 public:
  using ConsoleReport::ConsoleReport;
  Result<void> end_discovery(const ListTally& tally) override;
};

}  // namespace proctor

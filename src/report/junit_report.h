#pragma once

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// The JUnit XML document of a run, on one line. Listings never use it.
class JunitReport final : public ReportSink {
 public:
  explicit JunitReport(ConsoleOutput output) : output_(std::move(output)) {}

  /// Listings are written in the pretty style instead; these write nothing.
  Result<void> begin_discovery() override;
  Result<void> end_discovery(const ListTally& tally) override;

  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  Result<Verdict> end_run(const RunTally& tally) override;

 private:
  ConsoleOutput output_;
};

}  // namespace proctor

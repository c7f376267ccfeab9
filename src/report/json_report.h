#pragma once

#include "report/report_sink.h"
#include "terminal/console_output.h"

namespace proctor {

/// The JSON event stream: one object per line, built whole and handed to
/// standard output in one write. Never coloured.
class JsonReport final : public ReportSink {
 public:
  explicit JsonReport(ConsoleOutput output) : output_(std::move(output)) {}

  Result<void> begin_discovery() override;
  Result<void> end_discovery(const ListTally& tally) override;
  Result<void> begin_run(std::uint64_t test_count,
                         std::optional<std::uint64_t> shuffle_seed) override;
  Result<Verdict> end_run(const RunTally& tally) override;

 private:
  ConsoleOutput output_;
};

}  // namespace proctor

#include "report/junit_report.h"

#include "base/number_format.h"

namespace proctor {

Result<void> JunitReport::begin_discovery() { return {}; }

Result<void> JunitReport::end_discovery(const ListTally&) { return {}; }

Result<void> JunitReport::begin_run(std::uint64_t, std::optional<std::uint64_t>) {
  return output_.write_unflushed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

Result<Verdict> JunitReport::end_run(const RunTally& tally) {
  Text suite;
  suite += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"";
  append_decimal(suite, tally.failed_count);
  suite += "\" tests=\"";
  append_decimal(suite, tally.total_count);
  suite += "\" skipped=\"";
  append_decimal(suite, tally.ignored_count);
  suite += "\" >";
  const std::string_view pieces[] = {
      "<testsuites>", suite.view(), "<system-out/>", "<system-err/>",
      "</testsuite>", "</testsuites>", "\n",
  };
  for (const auto piece : pieces) {
    if (auto written = output_.write_unflushed(piece); !written) return written.error();
  }
  return tally.failed_count == 0 ? Verdict::kSuccess : Verdict::kFailure;
}

}  // namespace proctor

#include "report/json_report.h"

#include "base/number_format.h"

namespace proctor {

namespace {

// Appends `, "{key}": {value}`.
void append_member(Text& line, const char* key, std::uint64_t value) {
  line += ", \"";
  line += key;
  line += "\": ";
  append_decimal(line, value);
}

constexpr char kSuitePrefix[] = "{ \"type\": \"suite\", \"event\": ";

}  // namespace

Result<void> JsonReport::begin_discovery() {
  return output_.write_unflushed("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
}

Result<void> JsonReport::end_discovery(const ListTally& tally) {
  Text line;
  line += kSuitePrefix;
  line += "\"completed\"";
  append_member(line, "tests", tally.test_entries);
  append_member(line, "benchmarks", tally.benchmark_entries);
  append_member(line, "total", tally.test_entries + tally.benchmark_entries);
  append_member(line, "ignored", tally.ignored_entries);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::begin_run(std::uint64_t test_count,
                                   std::optional<std::uint64_t> shuffle_seed) {
  Text line;
  line += kSuitePrefix;
  line += "\"started\"";
  append_member(line, "test_count", test_count);
  if (shuffle_seed) append_member(line, "shuffle_seed", *shuffle_seed);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<Verdict> JsonReport::end_run(const RunTally& tally) {
  const bool success = tally.failed_count == 0;
  Text line;
  line += kSuitePrefix;
  line += success ? "\"ok\"" : "\"failed\"";
  append_member(line, "passed", tally.passed_count);
  append_member(line, "failed", tally.failed_count);
  append_member(line, "ignored", tally.ignored_count);
  append_member(line, "measured", tally.measured_count);
  append_member(line, "filtered_out", tally.filtered_out_count);
  if (tally.elapsed) {
    line += ", \"exec_time\": ";
    append_seconds_shortest(line, tally.elapsed->as_seconds());
  }
  line += " }\n";
  if (auto written = output_.write_unflushed(line.view()); !written) return written.error();
  return success ? Verdict::kSuccess : Verdict::kFailure;
}

}  // namespace proctor

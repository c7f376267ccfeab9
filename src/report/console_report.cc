#include "report/console_report.h"

#include "base/number_format.h"

namespace proctor {

namespace {

void append_count(Text& out, std::uint64_t count, const char* singular,
                  const char* plural) {
  append_decimal(out, count);
  out += ' ';
  out += count == 1 ? singular : plural;
}

}  // namespace

Result<void> ConsoleReport::begin_discovery() { return {}; }

Result<void> ConsoleReport::begin_run(std::uint64_t test_count,
                                      std::optional<std::uint64_t> shuffle_seed) {
  Text header;
  header += "\nrunning ";
  append_count(header, test_count, "test", "tests");
  if (shuffle_seed) {
    header += " (shuffle seed: ";
    append_decimal(header, *shuffle_seed);
    header += ')';
  }
  header += '\n';
  return output_.write_text(header.view());
}

Result<Verdict> ConsoleReport::end_run(const RunTally& tally) {
  if (tally.show_output) {
    // Captured output of successful tests, then their names; each part has
    // its heading even when it is empty.
    if (auto r = output_.write_text("\nsuccesses:\n"); !r) return r.error();
    if (auto r = output_.write_text("\nsuccesses:\n"); !r) return r.error();
  }
  const bool success = tally.failed_count == 0;
  if (auto r = output_.write_text("\ntest result: "); !r) return r.error();
  if (auto r = success ? output_.write_colored("ok", COLOR_GREEN, color_)
                       : output_.write_colored("FAILED", COLOR_RED, color_);
      !r) {
    return r.error();
  }
  Text counts;
  counts += ". ";
  append_decimal(counts, tally.passed_count);
  counts += " passed; ";
  append_decimal(counts, tally.failed_count);
  counts += " failed; ";
  append_decimal(counts, tally.ignored_count);
  counts += " ignored; ";
  append_decimal(counts, tally.measured_count);
  counts += " measured; ";
  append_decimal(counts, tally.filtered_out_count);
  counts += " filtered out";
  if (auto r = output_.write_text(counts.view()); !r) return r.error();
  if (tally.elapsed) {
    Text finished;
    finished += "; finished in ";
    append_seconds_two_decimals(finished, tally.elapsed->as_seconds());
    finished += 's';
    if (auto r = output_.write_text(finished.view()); !r) return r.error();
  }
  if (auto r = output_.write_text("\n\n"); !r) return r.error();
  return success ? Verdict::kSuccess : Verdict::kFailure;
}

Result<void> PrettyReport::end_discovery(const ListTally& tally) {
  if (tally.test_entries != 0 || tally.benchmark_entries != 0) {
    if (auto r = output().write_text("\n"); !r) return r;
  }
  Text line;
  append_count(line, tally.test_entries, "test", "tests");
  line += ", ";
  append_count(line, tally.benchmark_entries, "benchmark", "benchmarks");
  line += '\n';
  return output().write_text(line.view());
}

Result<void> TerseReport::end_discovery(const ListTally&) { return {}; }

}  // namespace proctor

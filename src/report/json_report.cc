/*
 * Renders each report event as one JSON object on a line of its own. Apart from the fixed
 * discovery opener, a method builds its object in a local `Text`, adds members through the
 * `append_member` overloads, closes it with " }" and a newline, and hands it to `output_` in one
 * write. Nothing is carried from one event to the next, so events of different tests may
 * interleave without mixing their lines. `settings_` is only read, and a write error goes back to
 * the caller unchanged.
 */
#include "report/json_report.h"

#include "base/number_format.h"
#include "report/bench_figures.h"
#include "report/escape.h"

namespace proctor {

namespace {

// Appends `, "{key}": {value}`.
void append_member(Text& line, const char* key, std::uint64_t value) {
  // The separator comes first, so the object must already hold a member. `key` is copied unescaped
  // and has to be a plain literal.
  line += ", \"";
  line += key;
  line += "\": ";
  append_decimal(line, value);
}

// Appends `, "{key}": "{value}"` with the value escaped.
void append_member(Text& line, const char* key, std::string_view value) {
  line += ", \"";
  line += key;
  line += "\": \"";
  append_json_escaped(line, value);
  line += '"';
}

// Stops just before the event's value, so whoever uses it appends a quoted word next.
constexpr char kSuitePrefix[] = "{ \"type\": \"suite\", \"event\": ";

}  // namespace

Result<void> JsonReport::begin_discovery() {
  return output_.write_unflushed("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
}

Result<void> JsonReport::discovered(const TestEntry& entry) {
  Text line;
  line += entry.benchmark ? "{ \"type\": \"bench\"" : "{ \"type\": \"test\"";
  line += ", \"event\": \"discovered\"";
  append_member(line, "name", entry.name);
  line += entry.ignored ? ", \"ignore\": true" : ", \"ignore\": false";
  append_member(line, "source_path", entry.source_path);
  append_member(line, "start_line", entry.start_line);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::end_discovery(const ListTally& tally) {
  Text line;
  line += kSuitePrefix;
  line += "\"completed\"";
  append_member(line, "tests", tally.test_entries);
  append_member(line, "benchmarks", tally.benchmark_entries);
  // Ignored entries are not added in: 5 tests and 2 benchmarks give 7, whatever the ignored count.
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
  // Presence decides, not the value: a seed of 0 is written, while no seed leaves the member out
  // altogether.
  if (shuffle_seed) append_member(line, "shuffle_seed", *shuffle_seed);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::write_test_event(const char* event, const TestEntry& entry) {
  Text line;
  // The type is "test" for a benchmark entry too, as `entry.benchmark` is not consulted here.
  line += "{ \"type\": \"test\", \"event\": \"";
  line += event;
  line += '"';
  append_member(line, "name", entry.name);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::test_started(const TestEntry& entry) {
  return write_test_event("started", entry);
}

Result<void> JsonReport::test_still_running(const TestEntry& entry) {
  return write_test_event("timeout", entry);
}

Result<void> JsonReport::test_finished(const TestResult& result) {
  Text line;
  line += "{ \"type\": \"test\"";
  append_member(line, "name", result.entry->name);
  switch (result.outcome) {
    case TestOutcome::kPassed: line += ", \"event\": \"ok\""; break;
    case TestOutcome::kFailed: line += ", \"event\": \"failed\""; break;
    case TestOutcome::kIgnored:
      line += ", \"event\": \"ignored\"";
      // A test that skipped itself says why.
      if (!result.failure.empty()) append_member(line, "message", result.failure);
      break;
  }
  // An ignored test did not run: it has no time to show.
  if (settings_.report_time && result.outcome != TestOutcome::kIgnored) {
    line += ", \"exec_time\": ";
    append_seconds_shortest(line, result.duration.as_seconds());
  }
  // A failed test carries the member even when nothing was captured; a passed one needs both the
  // setting and some output, and an ignored one gets none.
  if (result.outcome == TestOutcome::kFailed ||
      (result.outcome == TestOutcome::kPassed && settings_.show_output && !result.output.empty())) {
    line += ", \"stdout\": \"";
    append_json_escaped(line, result.output);
    // This adds a backslash and an 'n', the newline already in escaped form; a raw newline would
    // split the object over two lines. Output `abc` with failure `boom` becomes `abc\nboom`, while
    // output that ends its own last line gets nothing extra.
    if (needs_line_end_before(result.output, result.failure)) line += "\\n";
    append_json_escaped(line, result.failure);
    line += '"';
  }
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                        Elapsed) {
  Text line;
  line += "{ \"type\": \"bench\"";
  append_member(line, "name", entry.name);
  append_member(line, "median", whole_nanoseconds(summary.median_ns));
  append_member(line, "deviation", whole_nanoseconds(summary.spread_ns));
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::worker_died(const TestEntry& last_test, std::string_view how) {
  Text line;
  line += "{ \"type\": \"worker\", \"event\": \"died\"";
  append_member(line, "last_test", last_test.name);
  append_member(line, "message", how);
  line += " }\n";
  return output_.write_unflushed(line.view());
}

Result<void> JsonReport::end_run(const RunTally& tally, Verdict verdict) {
  Text line;
  line += kSuitePrefix;
  // The verdict picks the word, not `failed_count`: a worker that died between tests fails the run
  // without changing a count, so "failed" can stand beside a failed count of 0.
  line += verdict == Verdict::kSuccess ? "\"ok\"" : "\"failed\"";
  append_member(line, "passed", tally.passed_count);
  append_member(line, "failed", tally.failed_count);
  append_member(line, "ignored", tally.ignored_count);
  append_member(line, "measured", tally.measured_count);
  append_member(line, "filtered_out", tally.filtered_out_count);
  // Unlike a test's time, this one depends on the tally holding a value and not on `report_time`.
  if (tally.elapsed) {
    line += ", \"exec_time\": ";
    append_seconds_shortest(line, tally.elapsed->as_seconds());
  }
  line += " }\n";
  return output_.write_unflushed(line.view());
}

}  // namespace proctor

/*
 * Turns the events of a test run into console text in two styles, one line per test or one
 * character per test. The shared base collects captured output, failure text and worker deaths as
 * events arrive, and its end_run prints them as sections ahead of the summary. The two styles
 * track an unfinished line through pending_ or column_, so that notes, deaths and sections start
 * on a fresh line, and their own end_run closes that line before handing over to the base. A
 * failed write ends the current step and its error goes back to the caller.
 */
#include "report/console_report.h"

#include <algorithm>
#include <charconv>

#include "base/number_format.h"
#include "report/bench_figures.h"

namespace proctor {

namespace {

// The terminal's basic yellow, for ignored tests and slow times.
constexpr TerminalColor kColorYellow = 3;

// Only a count of exactly 1 takes the singular, so 0 gives "0 tests".
void append_count(Text& out, std::uint64_t count, const char* singular, const char* plural) {
  append_decimal(out, count);
  out += ' ';
  out += count == 1 ? singular : plural;
}

// "<{seconds}s>" with three decimals, correctly rounded from the double as
// the summary's two decimals are.
void append_test_time(Text& out, const Elapsed& duration) {
  char digits[32];
  // Fixed notation keeps exponents out of the line: 1.5 seconds gives "<1.500s>".
  const auto result = std::to_chars(digits, digits + sizeof digits, duration.as_seconds(),
                                    std::chars_format::fixed, 3);
  out += '<';
  out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  out += "s>";
}

// Shared by the pretty lines and the terse style's benchmark line, so a test's line begins the
// same way in both.
void append_test_prefix(Text& out, const TestEntry& entry) {
  out += "test ";
  out += entry.name;
  out += " ... ";
}

// "bench: {median} ns/iter (+/- {spread})\n".
void append_bench_figures(Text& out, const BenchSummary& summary) {
  // A median of 1234.5 and a spread of 10.2 give "bench: 1,235 ns/iter (+/- 10)".
  out += "bench: ";
  append_grouped_decimal(out, whole_nanoseconds(summary.median_ns));
  out += " ns/iter (+/- ";
  append_grouped_decimal(out, whole_nanoseconds(summary.spread_ns));
  out += ")\n";
}

// How one outcome is shown: the pretty style prints the word, the terse style the mark, and both
// use the colour.
struct OutcomeLook {
  std::string_view word;
  char mark;
  TerminalColor color;
};

// Orders the sections after the run.
constexpr auto by_name = [](const auto& a, const auto& b) {
  // Used with a stable sort, so tests that compare equal stay in the order they were remembered.
  return test_name_less(a.name, b.name);
};

OutcomeLook look_of(TestOutcome outcome) {
  // There is no default case, so a compiler that checks switches can point out an outcome added
  // later. The return after the switch serves kIgnored and gives every path a value.
  switch (outcome) {
    case TestOutcome::kPassed: return {"ok", '.', COLOR_GREEN};
    case TestOutcome::kFailed: return {"FAILED", 'F', COLOR_RED};
    case TestOutcome::kIgnored: break;
  }
  return {"ignored", 'i', kColorYellow};
}

}  // namespace

Result<void> ConsoleReport::begin_discovery() { return {}; }

Result<void> ConsoleReport::discovered(const TestEntry& entry) {
  Text line;
  line += entry.name;
  line += entry.benchmark ? ": benchmark\n" : ": test\n";
  return output_.write_text(line.view());
}

Result<void> ConsoleReport::begin_run(std::uint64_t test_count,
                                      std::optional<std::uint64_t> shuffle_seed) {
  // Kept for the terse counter, which prints it as the total after the slash.
  test_count_ = test_count;
  Text header;
  header += "\nrunning ";
  append_count(header, test_count, "test", "tests");
  // The check is on the optional, not on the number, so a seed of 0 is shown too.
  if (shuffle_seed) {
    header += " (shuffle seed: ";
    append_decimal(header, *shuffle_seed);
    header += ')';
  }
  header += '\n';
  return output_.write_text(header.view());
}

// Names are kept as views while the text is copied, so the characters behind entry->name must stay
// alive until end_run has printed the sections.
void ConsoleReport::remember(const TestResult& result) {
  switch (result.outcome) {
    case TestOutcome::kPassed:
      // Passed tests are kept only when the success section will be written, which spares the copy
      // of their output otherwise.
      if (settings_.show_output) successes_.push_back({result.entry->name, result.output});
      break;
    case TestOutcome::kFailed: {
      std::string text;
      // The extra byte is for the newline that may go between the output and the failure message.
      text.reserve(result.output.size() + 1 + result.failure.size());
      text += result.output;
      if (needs_line_end_before(result.output, result.failure)) text += '\n';
      text += result.failure;
      failures_.push_back({result.entry->name, std::move(text)});
      break;
    }
    case TestOutcome::kIgnored: break;
  }
}

Result<void> ConsoleReport::put_colored(std::string_view word, TerminalColor color) {
  // The same bytes as write_colored, left in the buffer so that a whole
  // line leaves in one write at its newline.
  if (!settings_.color || output_.terminal() == nullptr) return output_.write_unflushed(word);
  // The terminal calls give Result<bool>, so the error is taken out to fit this method's
  // Result<void>.
  if (auto set = output_.set_text_color(color); !set) return set.error();
  if (auto written = output_.write_unflushed(word); !written) return written;
  if (auto reset = output_.reset_style(); !reset) return reset.error();
  return {};
}

Result<void> ConsoleReport::write_still_running(const TestEntry& entry, bool end_line_first) {
  Text note;
  if (end_line_first) note += '\n';
  note += "test ";
  note += entry.name;
  note += " has been running for over 60 seconds\n";
  return output_.write_text(note.view());
}

Result<void> ConsoleReport::report_worker_death(const TestEntry& last_test, std::string_view how,
                                                bool end_line_first) {
  // Recorded before anything is written, so a failed write does not lose the death. `how` is
  // copied, but the test's name is kept as a view and must outlive the report of the run.
  worker_deaths_.push_back({last_test.name, std::string(how)});
  if (end_line_first) {
    if (auto r = output_.write_text("\n"); !r) return r;
  }
  // The failure section prints through the same method, so the line reads the same both times.
  return write_worker_death(worker_deaths_.back());
}

Result<void> ConsoleReport::write_worker_death(const WorkerDeath& death) {
  // These words stay in the buffer, and the write_text below flushes them together with the rest
  // of the line.
  if (auto r = put_colored("worker process died", COLOR_RED); !r) return r;
  Text rest;
  rest += " after running ";
  rest += death.last_test;
  rest += ": ";
  rest += death.how;
  rest += '\n';
  return output_.write_text(rest.view());
}

// "\n---- {name} stdout ----\n", left in the buffer to leave with the
// text after it.
Result<void> ConsoleReport::put_block_heading(std::string_view name) {
  Text heading;
  heading += "\n---- ";
  heading += name;
  heading += " stdout ----\n";
  return output_.write_unflushed(heading.view());
}

Result<void> ConsoleReport::write_name_line(std::string_view name) {
  Text line;
  line += "    ";
  line += name;
  line += '\n';
  return output_.write_text(line.view());
}

Result<void> ConsoleReport::write_success_section() {
  // Sorting the member itself gives both loops below the same order. Both headings are written
  // even when no test passed.
  std::stable_sort(successes_.begin(), successes_.end(), by_name);
  if (auto r = output_.write_text("\nsuccesses:\n"); !r) return r;
  for (const Captured& passed : successes_) {
    // A silent test gets no block here but is still named in the list that follows.
    if (passed.text.empty()) continue;
    if (auto r = put_block_heading(passed.name); !r) return r;
    if (auto r = output_.write_text(passed.text); !r) return r;
  }
  if (auto r = output_.write_text("\nsuccesses:\n"); !r) return r;
  for (const Captured& passed : successes_) {
    if (auto r = write_name_line(passed.name); !r) return r;
  }
  return {};
}

Result<void> ConsoleReport::write_failure_section() {
  // A worker death is enough to open the section, even with no failed test.
  if (failures_.empty() && worker_deaths_.empty()) return {};
  std::stable_sort(failures_.begin(), failures_.end(), by_name);
  if (auto r = output_.write_text("\nfailures:\n"); !r) return r;
  for (const Captured& failed : failures_) {
    if (auto r = put_block_heading(failed.name); !r) return r;
    if (auto r = output_.write_unflushed(failed.text); !r) return r;
    // Flushes the heading and the text left in the buffer above, and separates this block from
    // what follows.
    if (auto r = output_.write_text("\n"); !r) return r;
  }
  for (const WorkerDeath& death : worker_deaths_) {
    if (auto r = output_.write_text("\n"); !r) return r;
    if (auto r = write_worker_death(death); !r) return r;
  }
  // Deaths alone have no names to list.
  if (failures_.empty()) return {};
  if (auto r = output_.write_text("\nfailures:\n"); !r) return r;
  for (const Captured& failed : failures_) {
    if (auto r = write_name_line(failed.name); !r) return r;
  }
  return {};
}

Result<void> ConsoleReport::end_run(const RunTally& tally, Verdict verdict) {
  if (settings_.show_output) {
    if (auto r = write_success_section(); !r) return r;
  }
  if (auto r = write_failure_section(); !r) return r;
  // The result word follows the given verdict alone and is not checked against the counts, so
  // "FAILED. 3 passed; 0 failed" is possible.
  const bool success = verdict == Verdict::kSuccess;
  if (auto r = output_.write_text("\ntest result: "); !r) return r;
  if (auto r = success ? output_.write_colored("ok", COLOR_GREEN, settings_.color)
                       : output_.write_colored("FAILED", COLOR_RED, settings_.color);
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
  if (auto r = output_.write_text(counts.view()); !r) return r;
  // Without a measured time the summary ends after "filtered out".
  if (tally.elapsed) {
    Text finished;
    finished += "; finished in ";
    append_seconds_two_decimals(finished, tally.elapsed->as_seconds());
    finished += 's';
    if (auto r = output_.write_text(finished.view()); !r) return r;
  }
  // The first newline ends the summary line, the second leaves an empty line after it.
  return output_.write_text("\n\n");
}

Result<void> PrettyReport::end_discovery(const ListTally& tally) {
  // The empty line sets the count line apart from the entries; an empty listing gives just "0
  // tests, 0 benchmarks".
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

Result<void> PrettyReport::close_pending() {
  if (pending_ == nullptr) return {};
  // Cleared before the write, so a newline that fails to go out is not tried again by a later
  // call.
  pending_ = nullptr;
  return output().write_text("\n");
}

Result<void> PrettyReport::test_started(const TestEntry& entry) {
  if (!settings().single_worker) return {};
  // Ends a name that is still open from an earlier test, so two names never share a line.
  if (auto r = close_pending(); !r) return r;
  Text prefix;
  append_test_prefix(prefix, entry);
  // The address is kept, not a copy, and test_finished compares it to recognise the test. The
  // caller must pass the same entry object both times.
  pending_ = &entry;
  return output().write_text(prefix.view());
}

Result<void> PrettyReport::test_finished(const TestResult& result) {
  // Comes before any output, so the sections have this result even if a write below fails.
  remember(result);
  const TestEntry& entry = *result.entry;
  // True when no name is open, as with several workers or after a note closed it, and when another
  // test's name is open. The whole prefix is then needed again; otherwise the line continues where
  // test_started left it.
  if (pending_ != &entry) {
    if (auto r = close_pending(); !r) return r;
    Text prefix;
    append_test_prefix(prefix, entry);
    if (auto r = output().write_unflushed(prefix.view()); !r) return r;
  }
  pending_ = nullptr;
  const OutcomeLook look = look_of(result.outcome);
  if (auto r = put_colored(look.word, look.color); !r) return r;
  // A test that skipped itself says why.
  if (result.outcome == TestOutcome::kIgnored && !result.failure.empty()) {
    Text reason;
    reason += ", ";
    reason += result.failure;
    if (auto r = output().write_unflushed(reason.view()); !r) return r;
  }
  // An ignored test did not run: it has no time to show.
  if (settings().report_time && result.outcome != TestOutcome::kIgnored) {
    if (auto r = output().write_unflushed(" "); !r) return r;
    Text time;
    append_test_time(time, result.duration);
    const std::uint64_t ms = result.duration.as_milliseconds();
    const TimeLimits& limits = settings().time_limits;
    // The critical limit is tested first, so a time past both limits is red, and a time equal to a
    // limit already counts as reaching it. With limits of 100 and 500 ms, 500 is red, 499 yellow
    // and 99 plain.
    Result<void> written = ms >= limits.critical_limit_ms ? put_colored(time.view(), COLOR_RED)
                           : ms >= limits.warn_limit_ms   ? put_colored(time.view(), kColorYellow)
                                                          : output().write_unflushed(time.view());
    if (!written) return written;
  }
  return output().write_text("\n");
}

Result<void> PrettyReport::bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                          Elapsed) {
  Text line;
  // With the name already on the line, `line` stays empty here and only the figures are written.
  // Nothing is remembered for the later sections, and the unnamed duration is not shown even with
  // report_time.
  if (pending_ != &entry) {
    if (auto r = close_pending(); !r) return r;
    append_test_prefix(line, entry);
  }
  pending_ = nullptr;
  append_bench_figures(line, summary);
  return output().write_text(line.view());
}

Result<void> PrettyReport::test_still_running(const TestEntry& entry) {
  // The pending name is ended where it stands; the result will repeat it.
  const bool end_line_first = pending_ != nullptr;
  // Cleared directly instead of through close_pending, because write_still_running sends the
  // newline in the same write as the note.
  pending_ = nullptr;
  return write_still_running(entry, end_line_first);
}

Result<void> PrettyReport::worker_died(const TestEntry& last_test, std::string_view how) {
  const bool end_line_first = pending_ != nullptr;
  // report_worker_death writes the newline, so calling close_pending as well would leave an empty
  // line.
  pending_ = nullptr;
  return report_worker_death(last_test, how, end_line_first);
}

Result<void> PrettyReport::end_run(const RunTally& tally, Verdict verdict) {
  // A name may still be open if its result never came; the sections must not start on that line.
  if (auto r = close_pending(); !r) return r;
  return ConsoleReport::end_run(tally, verdict);
}

Result<void> TerseReport::end_discovery(const ListTally&) { return {}; }

Result<void> TerseReport::test_started(const TestEntry&) { return {}; }

Result<void> TerseReport::test_finished(const TestResult& result) {
  remember(result);
  const OutcomeLook look = look_of(result.outcome);
  // The mark is a single char with no terminator, so the view is given its length of 1.
  if (auto r =
          output().write_colored(std::string_view(&look.mark, 1), look.color, settings().color);
      !r) {
    return r;
  }
  // Benchmarks raise done_ but not column_, so the two can drift apart: 10 marks, one benchmark
  // and then 88 marks give a counter of 99.
  ++done_;
  if (++column_ < kLineWidth) return {};
  column_ = 0;
  Text counter;
  counter += ' ';
  append_decimal(counter, done_);
  counter += '/';
  append_decimal(counter, test_count());
  counter += '\n';
  return output().write_text(counter.view());
}

Result<void> TerseReport::bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                         Elapsed) {
  // Also sets column_ to 0, so the marks after the benchmark line count from the start of a new
  // line.
  if (auto r = end_partial_line(); !r) return r;
  ++done_;
  Text line;
  append_test_prefix(line, entry);
  append_bench_figures(line, summary);
  return output().write_text(line.view());
}

Result<void> TerseReport::end_partial_line() {
  // At 0 the last line is already ended. Without this check, a run of exactly 88 marks would get
  // an empty line after its counter.
  if (column_ == 0) return {};
  column_ = 0;
  return output().write_text("\n");
}

Result<void> TerseReport::test_still_running(const TestEntry& entry) {
  const bool end_line_first = column_ != 0;
  // The next marks start a new line, so the width is counted afresh; done_ keeps its value.
  column_ = 0;
  return write_still_running(entry, end_line_first);
}

Result<void> TerseReport::worker_died(const TestEntry& last_test, std::string_view how) {
  const bool end_line_first = column_ != 0;
  // Reset even if the write below fails, so the next mark counts as the first on its line.
  column_ = 0;
  return report_worker_death(last_test, how, end_line_first);
}

Result<void> TerseReport::end_run(const RunTally& tally, Verdict verdict) {
  // Must precede the base method, whose leading newlines would otherwise only end the line of
  // marks instead of leaving an empty line.
  if (auto r = end_partial_line(); !r) return r;
  return ConsoleReport::end_run(tally, verdict);
}

}  // namespace proctor

#include <time.h>

#include <optional>
#include <string>

#include "cli/env_settings.h"
#include "driver/harness.h"
#include "driver/log_file.h"
#include "driver/selection.h"
#include "report/console_report.h"
#include "report/json_report.h"
#include "report/junit_report.h"
#include "terminal/console_output.h"

namespace proctor {

namespace {

// Room for the one sink a flow owns, on the flow's own stack.
using SinkStorage =
    std::variant<std::monostate, PrettyReport, TerseReport, JsonReport, JunitReport>;

enum class FlowKind : unsigned char { kRun, kList };

// The colour flag of the console styles. A listing is never coloured; a run
// follows the colour choice, where `auto` means a terminal on descriptor 1
// and capture on (with no-capture the terminal is not examined).
bool color_flag(FlowKind kind, const RunOptions& options, const FlowContext& context) {
  if (kind == FlowKind::kList) return false;
  switch (options.color) {
    case ColorChoice::kAlways: return true;
    case ColorChoice::kNever: return false;
    case ColorChoice::kAuto: return !options.no_capture && context.stdout_is_terminal();
  }
  return false;
}

// Builds the flow's sink in `storage`, owning `output`. A listing has no
// JUnit form and is written in the pretty style instead. `worker_count` is
// the number of workers that run the tests.
ReportSink& build_sink(FlowKind kind, const RunOptions& options, std::uint64_t worker_count,
                       ConsoleOutput output, const FlowContext& context, SinkStorage& storage) {
  ReportSettings settings;
  settings.color = color_flag(kind, options, context);
  if (kind == FlowKind::kRun && options.time_thresholds) {
    settings.report_time = true;
    settings.time_limits = options.time_thresholds->unit_limits;
  }
  settings.single_worker = worker_count == 1;
  settings.show_output = kind == FlowKind::kRun && options.show_output;
  switch (options.report_format) {
    case ReportFormat::kPretty:
      return storage.emplace<PrettyReport>(std::move(output), settings);
    case ReportFormat::kTerse:
      return storage.emplace<TerseReport>(std::move(output), settings);
    case ReportFormat::kJson:
      return storage.emplace<JsonReport>(std::move(output), settings);
    case ReportFormat::kJunit:
      if (kind == FlowKind::kList) return storage.emplace<PrettyReport>(std::move(output), settings);
      return storage.emplace<JunitReport>(std::move(output));
  }
  return storage.emplace<PrettyReport>(std::move(output), settings);
}

Checked<timespec> monotonic_now() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return FatalError{"Failed to read the monotonic clock"};
  }
  return now;
}

Elapsed elapsed_between(const timespec& start, const timespec& end) {
  std::int64_t seconds = end.tv_sec - start.tv_sec;
  long nanoseconds = end.tv_nsec - start.tv_nsec;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000L;
    --seconds;
  }
  if (seconds < 0) return {};
  return {static_cast<std::uint64_t>(seconds), static_cast<std::uint32_t>(nanoseconds)};
}

Result<std::optional<LogFile>> create_log_file(const RunOptions& options) {
  if (!options.log_path) return std::optional<LogFile>();
  auto file = LogFile::create(std::string(*options.log_path));
  if (!file) return file.error();
  return std::optional<LogFile>(std::move(file.value()));
}

}  // namespace

Expected<Verdict, FlowError> run_flow(const RunOptions& options, TestTable tests,
                                      const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);

  // Resolved for every format, before anything exists on disk or on
  // standard output, so that a malformed variable leaves no trace.
  auto threads = resolve_thread_count(context.env, options.thread_count);
  if (!threads) return FlowError(std::move(threads).error());

  SinkStorage storage;
  ReportSink& sink =
      build_sink(FlowKind::kRun, options, threads.value(), std::move(output), context, storage);
  // Declared after the sink, so the log file is closed first when the flow
  // ends.
  auto log_file = create_log_file(options);
  if (!log_file) return FlowError(log_file.error());
  RunTally tally;

  auto start = monotonic_now();
  if (!start) return FlowError(std::move(start).error());
  const auto kept = filter_tests(tests, options);
  tally.filtered_out_count = tests.size() - kept.size();

  auto seed = effective_shuffle_seed(options);
  if (!seed) return FlowError(std::move(seed).error());

  tally.total_count = kept.size();
  if (auto started = sink.begin_run(tally.total_count, seed.value()); !started) {
    return FlowError(started.error());
  }
  // Executing tests belongs here; a table that reaches this point with
  // entries would need a runner, which no executable of this harness has.
  auto end = monotonic_now();
  if (!end) return FlowError(std::move(end).error());
  tally.elapsed = elapsed_between(start.value(), end.value());
  auto verdict = sink.end_run(tally);
  if (!verdict) return FlowError(verdict.error());
  return verdict.value();
}

Expected<void, FlowError> list_flow(const RunOptions& options, TestTable tests,
                                    const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);
  SinkStorage storage;
  ReportSink& sink =
      build_sink(FlowKind::kList, options, 1, std::move(output), context, storage);
  auto log_file = create_log_file(options);
  if (!log_file) return FlowError(log_file.error());

  if (auto begun = sink.begin_discovery(); !begun) return FlowError(begun.error());
  ListTally tally;
  for (const TestEntry* entry : filter_tests(tests, options)) {
    if (entry->benchmark) {
      ++tally.benchmark_entries;
    } else {
      ++tally.test_entries;
    }
    if (entry->ignored) ++tally.ignored_entries;
    if (auto listed = sink.discovered(*entry); !listed) return FlowError(listed.error());
  }
  if (auto ended = sink.end_discovery(tally); !ended) return FlowError(ended.error());
  return {};
}

}  // namespace proctor

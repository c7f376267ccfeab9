#include <time.h>

#include "cli/env_settings.h"
#include "driver/harness.h"
#include "driver/log_file.h"
#include "driver/process.h"
#include "driver/selection.h"

namespace proctor {

namespace {

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

Elapsed elapsed_since(const timespec& start) {
  const timespec end = monotonic_now();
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

ReportSink& make_report_sink(const RunOptions& options, std::uint64_t worker_count,
                             ConsoleOutput output, const FlowContext& context,
                             SinkStorage& storage) {
  ReportSettings settings;
  switch (options.color) {
    case ColorChoice::kAlways: settings.color = true; break;
    case ColorChoice::kNever: settings.color = false; break;
    case ColorChoice::kAuto:
      settings.color = !options.no_capture && context.stdout_is_terminal();
      break;
  }
  if (options.time_thresholds) {
    settings.report_time = true;
    settings.time_limits = options.time_thresholds->unit_limits;
  }
  settings.single_worker = worker_count == 1;
  settings.show_output = options.show_output;
  switch (options.report_format) {
    case ReportFormat::kPretty:
      return storage.emplace<PrettyReport>(std::move(output), settings);
    case ReportFormat::kTerse:
      return storage.emplace<TerseReport>(std::move(output), settings);
    case ReportFormat::kJson:
      return storage.emplace<JsonReport>(std::move(output), settings);
    case ReportFormat::kJunit:
      break;
  }
  return storage.emplace<JunitReport>(std::move(output));
}

Result<Verdict> run_flow(const RunOptions& options, TestTable tests, const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);

  // Resolved for every format, before anything exists on disk or on
  // standard output, so that a malformed variable leaves no trace.
  const auto threads = resolve_thread_count(context.env, options.thread_count);
  if (threads.stopped()) fatal_error(threads.fatal_message);

  // The tally is declared after the sink so that it, and the log file it
  // owns, goes first when the flow ends.
  SinkStorage storage;
  ReportSink& sink =
      make_report_sink(options, threads.value, std::move(output), context, storage);
  auto log_file = create_log_file(options);
  if (!log_file) return log_file.error();
  RunTally tally;

  const timespec start = monotonic_now();
  const auto kept = filter_tests(tests, options);
  tally.filtered_out_count = tests.size() - kept.size();

  const auto seed = effective_shuffle_seed(options);
  if (seed.stopped()) fatal_error(seed.fatal_message);

  tally.total_count = kept.size();
  if (auto started = sink.begin_run(tally.total_count, seed.value); !started) {
    return started.error();
  }
  // Executing tests belongs here; a table that reaches this point with
  // entries would need a runner, which no executable of this harness has.
  tally.elapsed = elapsed_since(start);
  return sink.end_run(tally);
}

Result<void> list_flow(const RunOptions& options, TestTable tests, const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);
  SinkStorage storage;
  ReportSink* sink = nullptr;
  switch (options.report_format) {
    case ReportFormat::kPretty:
    case ReportFormat::kJunit:
      sink = &storage.emplace<PrettyReport>(std::move(output), ReportSettings{});
      break;
    case ReportFormat::kTerse:
      sink = &storage.emplace<TerseReport>(std::move(output), ReportSettings{});
      break;
    case ReportFormat::kJson:
      sink = &storage.emplace<JsonReport>(std::move(output), ReportSettings{});
      break;
  }

  auto log_file = create_log_file(options);
  if (!log_file) return log_file.error();
  ListTally tally;

  if (auto begun = sink->begin_discovery(); !begun) return begun;
  for (const TestEntry* entry : filter_tests(tests, options)) {
    if (entry->benchmark) {
      ++tally.benchmark_entries;
    } else {
      ++tally.test_entries;
    }
    if (entry->ignored) ++tally.ignored_entries;
  }
  return sink->end_discovery(tally);
}

}  // namespace proctor

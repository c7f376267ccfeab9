#include "driver/flows.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "base/temp_dir.h"
#include "cli/env_settings.h"
#include "driver/gtest_variables.h"
#include "driver/log_file.h"
#include "driver/run_deadline.h"
#include "driver/run_trace.h"
#include "driver/runner_settings.h"
#include "driver/selection.h"
#include "driver/sharding.h"
#include "driver/xml_report_file.h"
#include "process/clock.h"
#include "report/console_report.h"
#include "report/json_report.h"
#include "report/junit_report.h"
#include "run/runner.h"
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
// the number of workers that run the tests; an integration suite's times
// are judged by the integration limits.
ReportSink& build_sink(FlowKind kind, const RunOptions& options, std::uint64_t worker_count,
                       bool integration_suite, ConsoleOutput output, const FlowContext& context,
                       SinkStorage& storage) {
  ReportSettings settings;
  settings.color = color_flag(kind, options, context);
  if (kind == FlowKind::kRun && options.time_thresholds) {
    settings.report_time = true;
    settings.time_limits = integration_suite ? options.time_thresholds->integration_limits
                                             : options.time_thresholds->unit_limits;
  }
  settings.single_worker = worker_count == 1;
  settings.show_output = kind == FlowKind::kRun && options.show_output;
  switch (options.report_format) {
    case ReportFormat::kPretty: return storage.emplace<PrettyReport>(std::move(output), settings);
    case ReportFormat::kTerse: return storage.emplace<TerseReport>(std::move(output), settings);
    case ReportFormat::kJson: return storage.emplace<JsonReport>(std::move(output), settings);
    case ReportFormat::kJunit:
      if (kind == FlowKind::kList)
        return storage.emplace<PrettyReport>(std::move(output), settings);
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

// Feeds the events of a run to the console sink and, when there is one, to
// the sink of the XML report file, in that order; an error of either stops
// the run.
class Tee {
 public:
  Tee(ReportSink& console, ReportSink* file) : console_(console), file_(file) {}

  Result<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) {
    return both([&](ReportSink& sink) { return sink.begin_run(count, seed); });
  }
  Result<void> test_started(const TestEntry& entry) {
    return both([&](ReportSink& sink) { return sink.test_started(entry); });
  }
  Result<void> test_finished(const TestResult& result) {
    return both([&](ReportSink& sink) { return sink.test_finished(result); });
  }
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) {
    return both([&](ReportSink& sink) { return sink.bench_finished(entry, summary, duration); });
  }
  Result<void> test_still_running(const TestEntry& entry) {
    return both([&](ReportSink& sink) { return sink.test_still_running(entry); });
  }
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) {
    return both([&](ReportSink& sink) { return sink.worker_died(last_test, how); });
  }
  Result<void> end_run(const RunTally& tally, Verdict verdict) {
    return both([&](ReportSink& sink) { return sink.end_run(tally, verdict); });
  }

 private:
  template <typename Call>
  Result<void> both(Call call) {
    if (auto done = call(console_); !done) return done;
    if (file_ != nullptr) return call(*file_);
    return {};
  }

  ReportSink& console_;
  ReportSink* file_;
};

// Keeps the counts of a run and hands its events on. A measured benchmark
// counts as measured; a benchmark that fails or is ignored counts like a
// test. A worker that dies between tests changes no count, but fails the
// run.
class ReportingObserver final : public RunObserver {
 public:
  ReportingObserver(Tee& report, RunTally& tally, Output& out,
                    std::optional<std::string_view> warnings_file)
      : report_(report), tally_(tally), out_(out), warnings_file_(warnings_file) {}

  Result<void> test_started(const TestEntry& entry) override { return report_.test_started(entry); }
  Result<void> test_finished(const TestResult& result) override {
    switch (result.outcome) {
      case TestOutcome::kPassed: ++tally_.passed_count; break;
      case TestOutcome::kFailed: ++tally_.failed_count; break;
      case TestOutcome::kIgnored: ++tally_.ignored_count; break;
    }
    return report_.test_finished(result);
  }
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override {
    ++tally_.measured_count;
    return report_.bench_finished(entry, summary, duration);
  }
  Result<void> test_still_running(const TestEntry& entry) override {
    if (warnings_file_) {
      append_line(*warnings_file_,
                  "test " + std::string(entry.name) + " has been running for over 60 seconds");
    }
    return report_.test_still_running(entry);
  }
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override {
    worker_died_ = true;
    return report_.worker_died(last_test, how);
  }
  Result<void> before_waiting() override { return out_.deliver_held(); }

  /// The verdict of the run so far: success exactly when no test failed
  /// and no worker died between tests.
  Verdict verdict() const {
    return tally_.failed_count == 0 && !worker_died_ ? Verdict::kSuccess : Verdict::kFailure;
  }

 private:
  Tee& report_;
  RunTally& tally_;
  Output& out_;
  std::optional<std::string_view> warnings_file_;
  bool worker_died_ = false;
};

// Runs the tests of `plan`: the signal that interrupted them, or 0. Kept
// out of line: a run without tests, the common case, never comes here.
[[gnu::noinline]] Expected<int, FlowError> run_with_deadline(const RunPlan& plan,
                                                             RunObserver& observer, Output& out,
                                                             const RunnerSettings& runner) {
  // The results that arrive between two waits are written at once, just
  // before the run waits again. Tests that write straight to this output
  // must find what was reported before they started already written.
  out.hold(plan.capture);
  // A test runner's time limit ends the tests a little before the runner
  // would kill the whole process, so that the report still gets written.
  const std::uint64_t deadline_ms =
      runner.run_timeout_ms == 0 ? 0 : run_deadline_ms(runner.run_timeout_ms);
  auto deadline = RunDeadline::arm(deadline_ms);
  if (!deadline) return FlowError(deadline.error());
  auto ran = run_tests(plan, observer);
  deadline.value().disarm();
  auto delivered = out.deliver_held();
  out.hold(false);
  if (!ran) return FlowError(ran.error());
  if (!delivered) return FlowError(delivered.error());
  return ran.value().interrupted_by;
}

// Tells the test runner, when it asks for warnings, that the run's time
// limit ended the tests of a run that took `took`.
[[gnu::noinline]] void warn_of_deadline(const RunnerSettings& runner, Elapsed took) {
  if (runner.run_timeout_ms == 0 || !runner.warnings_file) return;
  const std::uint64_t deadline_ms = run_deadline_ms(runner.run_timeout_ms);
  if (took.seconds * 1000 + took.nanoseconds / 1000000 < deadline_ms) return;
  append_line(*runner.warnings_file,
              "the tests still running were ended after " + std::to_string(deadline_ms / 1000) +
                  " s, before the run's time limit of " +
                  std::to_string(runner.run_timeout_ms / 1000) + " s (TEST_TIMEOUT)");
}

// Runs `plan`, started at `start`, and reports it to `report` and the XML
// report file, both complete before the outcome is returned.
Expected<RunOutcome, FlowError> run_and_report(const RunPlan& plan,
                                               std::optional<std::uint64_t> seed,
                                               const timespec& start, Tee& report, RunTally& tally,
                                               XmlReportFile& xml, Output& out,
                                               const RunnerSettings& runner) {
  if (auto started = report.begin_run(plan.tests.size(), seed); !started) {
    return FlowError(started.error());
  }
  ReportingObserver observer(report, tally, out, runner.warnings_file);
  // The timeline, when asked for, watches the run from the observer's side.
  std::optional<RunTrace> trace;
  const std::uint64_t start_ns = static_cast<std::uint64_t>(start.tv_sec) * 1000000000U +
                                 static_cast<std::uint64_t>(start.tv_nsec);
  if (runner.trace_file && !plan.tests.empty()) trace.emplace(observer, start_ns, getpid());
  RunObserver& watching = trace ? static_cast<RunObserver&>(*trace) : observer;
  // A run interrupted by a signal still ends with its whole report; the
  // process then ends by that signal.
  int interrupted_by = 0;
  std::uint64_t ran_ns = 0;
  if (!plan.tests.empty()) {
    const std::uint64_t run_ns = monotonic_ns();
    if (trace) trace->phase("plan", start_ns, run_ns);
    auto ran = run_with_deadline(plan, watching, out, runner);
    if (!ran) return FlowError(std::move(ran).error());
    interrupted_by = ran.value();
    ran_ns = monotonic_ns();
    if (trace) trace->phase("run", run_ns, ran_ns);
  }
  auto end = monotonic_now();
  if (!end) return FlowError(std::move(end).error());
  tally.elapsed = elapsed_between(start, end.value());
  if (interrupted_by == SIGTERM) warn_of_deadline(runner, *tally.elapsed);
  const Verdict verdict = observer.verdict();
  if (auto ended = report.end_run(tally, verdict); !ended) return FlowError(ended.error());
  if (auto saved = xml.save(); !saved) return FlowError(std::move(saved).error());
  if (trace) {
    trace->phase("report", ran_ns, monotonic_ns());
    if (auto saved = save_trace(*runner.trace_file, trace->document()); !saved) {
      return FlowError(std::move(saved).error());
    }
  }
  // Only a run that got to the end of its tests has finished.
  if (runner.premature_exit_file && interrupted_by == 0) {
    if (auto removed = remove_premature_exit_file(*runner.premature_exit_file); !removed) {
      return FlowError(std::move(removed).error());
    }
  }
  return RunOutcome{verdict, interrupted_by};
}

// The status file says the sharding was understood.
Checked<void> touch_status_file(const RunnerSettings& runner) {
  if (!runner.shard_status_file) return {};
  return touch_shard_status_file(runner.shard_status_file);
}

// `options` completed by the test runner's filter (for a command line
// without filters) and its fail-fast request, in `storage` when they change
// anything.
const RunOptions& with_runner_requests(const RunOptions& options, const RunnerSettings& runner,
                                       std::optional<RunOptions>& storage) {
  const bool filter = runner.test_filter && options.filters.empty();
  const bool fail_fast = runner.fail_fast && !options.fail_fast;
  if (!filter && !fail_fast) return options;
  RunOptions& completed = storage.emplace(options);
  if (filter) completed.filters.assign(1, *runner.test_filter);
  if (fail_fast) completed.fail_fast = true;
  return completed;
}

// The settings of the test runner, with those a suite in GoogleTest's
// dialect also takes from the GoogleTest variables in `google`.
Checked<void> read_settings(RunnerSettings& runner, GoogleTestSettings& google,
                            const TestSuite& suite, const Environment& env, SettingsUse use,
                            std::optional<std::uint64_t> thread_count) {
  if (!suite.google_test) {
    return read_runner_settings(runner, env, !suite.tests.empty(), use, thread_count);
  }
  // The report file of "xml:DIRECTORY/" is named after the executable, as
  // it was started.
  google.executable = program_invocation_short_name;
  return read_runner_settings(runner, env, !suite.tests.empty(), use, thread_count, &google);
}

// The entries the command line, the test runner and GTEST_FILTER select,
// and of them this shard's share.
std::vector<const TestEntry*> select_entries(TestTable tests, const RunOptions& options,
                                             const RunnerSettings& runner,
                                             const GoogleTestSettings& google) {
  auto kept = filter_tests(tests, options);
  if (google.filter) kept = keep_google_test_matches(std::move(kept), *google.filter);
  if (runner.shard) kept = keep_shard(std::move(kept), *runner.shard);
  return kept;
}

// The XML report file, under the name of the variable that asked for it.
Checked<XmlReportFile> open_report_file(const RunnerSettings& runner,
                                        const GoogleTestSettings& google) {
  if (google.report_directory) {
    return XmlReportFile::open(reserve_report_file(*google.report_directory, google.executable),
                               kGoogleTestOutputVariable);
  }
  if (!runner.xml_output_file) return XmlReportFile::none();
  return XmlReportFile::open(runner.xml_output_file, google.report_named_by_output
                                                         ? kGoogleTestOutputVariable
                                                         : XmlReportFile::kVariable);
}

Result<std::optional<LogFile>> create_log_file(const RunOptions& options) {
  if (!options.log_path) return std::optional<LogFile>();
  auto file = LogFile::create(std::string(*options.log_path));
  if (!file) return file.error();
  return std::optional<LogFile>(std::move(file.value()));
}

}  // namespace

Expected<RunOutcome, FlowError> run_flow(const RunOptions& given, const TestSuite& suite,
                                         const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);

  // Read for every format, before anything exists on disk or on standard
  // output, so that a malformed variable leaves no trace.
  RunnerSettings runner;
  GoogleTestSettings google;
  if (auto read =
          read_settings(runner, google, suite, context.env, SettingsUse::kRun, given.thread_count);
      !read) {
    return FlowError(std::move(read).error());
  }
  if (auto touched = touch_status_file(runner); !touched) return FlowError(touched.error());
  if (runner.temporary_directory) {
    // The view ends in the environment's own terminating NUL.
    set_temporary_directory(runner.temporary_directory->data());
  }
  std::optional<RunOptions> completed;
  const RunOptions& options = runner.test_filter || runner.fail_fast
                                  ? with_runner_requests(given, runner, completed)
                                  : given;

  // Selecting has no visible effect; the sink needs to know how many
  // workers will run the selected tests.
  const TestTable tests = suite.tests;
  const auto kept = select_entries(tests, options, runner, google);
  const std::uint64_t workers = planned_worker_count(kept, options, runner.threads);

  SinkStorage storage;
  ReportSink& sink = build_sink(FlowKind::kRun, options, workers, suite.integration,
                                std::move(output), context, storage);
  auto xml = open_report_file(runner, google);
  if (!xml) return FlowError(std::move(xml).error());
  // A report file that cannot be written fails the run before any test
  // has spent time on it. With nothing to run there is no time to save:
  // such a run finds out when it saves the file, after its report.
  if (!kept.empty()) {
    if (auto writable = xml.value().check_writable(); !writable) {
      return FlowError(std::move(writable).error());
    }
  }
  // Declared after the sinks, so the log file is closed first when the flow
  // ends.
  auto log_file = create_log_file(options);
  if (!log_file) return FlowError(log_file.error());
  RunTally tally;
  tally.filtered_out_count = tests.size() - kept.size();

  auto start = monotonic_now();
  if (!start) return FlowError(std::move(start).error());
  // A shuffled run under a test runner that hands out seeds (one per
  // repeated run) takes its order from that seed.
  auto seed = options.shuffle_enabled && !options.shuffle_seed && runner.random_seed
                  ? Checked<std::optional<std::uint64_t>>(runner.random_seed)
                  : effective_shuffle_seed(options);
  if (!seed) return FlowError(std::move(seed).error());
  // An empty plan is the common case of an executable without tests; it
  // costs nothing to leave unbuilt.
  RunPlan plan;
  if (!kept.empty()) {
    plan = make_run_plan(kept, options, runner.threads, seed.value(), suite.integration);
    plan.default_timeout = std::chrono::milliseconds(runner.default_timeout_ms);
  }
  if (runner.premature_exit_file) {
    if (auto created = create_premature_exit_file(*runner.premature_exit_file); !created) {
      return FlowError(std::move(created).error());
    }
  }
  if (runner.trace_file && !kept.empty()) {
    if (auto created = create_trace_file(*runner.trace_file); !created) {
      return FlowError(std::move(created).error());
    }
  }

  Tee report(sink, xml.value().sink());
  return run_and_report(plan, seed.value(), start.value(), report, tally, xml.value(), context.out,
                        runner);
}

namespace {

Result<void> list_entries(const std::vector<const TestEntry*>& kept, ReportSink& sink) {
  if (auto begun = sink.begin_discovery(); !begun) return begun;
  ListTally tally;
  for (const TestEntry* entry : kept) {
    if (entry->benchmark) {
      ++tally.benchmark_entries;
    } else {
      ++tally.test_entries;
    }
    if (entry->ignored) ++tally.ignored_entries;
    if (auto listed = sink.discovered(*entry); !listed) return listed;
  }
  return sink.end_discovery(tally);
}

}  // namespace

Expected<void, FlowError> list_flow(const RunOptions& given, const TestSuite& suite,
                                    const FlowContext& context) {
  ConsoleOutput output = ConsoleOutput::open(context.env, context.out);
  // A listing shows the share of a sharded run, as the run would run it.
  RunnerSettings runner;
  GoogleTestSettings google;
  if (auto read =
          read_settings(runner, google, suite, context.env, SettingsUse::kList, std::nullopt);
      !read) {
    return FlowError(std::move(read).error());
  }
  if (auto touched = touch_status_file(runner); !touched) return FlowError(touched.error());
  std::optional<RunOptions> completed;
  const RunOptions& options = runner.test_filter || runner.fail_fast
                                  ? with_runner_requests(given, runner, completed)
                                  : given;
  const auto kept = select_entries(suite.tests, options, runner, google);

  SinkStorage storage;
  ReportSink& sink =
      build_sink(FlowKind::kList, options, 1, false, std::move(output), context, storage);
  auto log_file = create_log_file(options);
  if (!log_file) return FlowError(log_file.error());

  // The entries' lines are written in full buffers, not one by one; an
  // executable without tests writes as it always has.
  context.out.hold(!kept.empty());
  auto listed = list_entries(kept, sink);
  auto delivered = context.out.deliver_held();
  context.out.hold(false);
  if (!listed) return FlowError(listed.error());
  if (!delivered) return FlowError(delivered.error());
  return {};
}

}  // namespace proctor

#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "cli/run_options.h"
#include "report/report_sink.h"
#include "base/test_entry.h"
#include "terminal/console_output.h"
#include "report/console_report.h"
#include "base/environment.h"
#include "report/json_report.h"
#include "report/junit_report.h"

namespace proctor {

/// Runs the harness on the process arguments: prints help, reports a
/// command-line error, lists or runs `tests`. Returns on success; every
/// failure ends the process with ERROR_EXIT_STATUS.
void harness_main(TestTable tests, int argc, char** argv);

/// Everything a flow touches outside itself, so that tests can run a flow
/// against a fixed environment and a chosen output.
struct FlowContext {
  const Environment& env;
  Output& out;
  /// Whether standard output is a terminal; consulted only by the colour
  /// rule of a run.
  bool (*stdout_is_terminal)();
};

/// Runs `tests` and reports them: the verdict (true = success) or the first
/// I/O error. Stops the process on a malformed thread-count variable or an
/// impossible clock.
Result<Verdict> run_flow(const RunOptions& options, TestTable tests, const FlowContext& context);

/// Lists `tests`: nothing, or the first I/O error.
Result<void> list_flow(const RunOptions& options, TestTable tests, const FlowContext& context);

/// Room for the one sink a flow owns, on the flow's own stack.
using SinkStorage =
    std::variant<std::monostate, PrettyReport, TerseReport, JsonReport, JunitReport>;

/// Builds the run flow's sink for `options.report_format` in `storage`,
/// owning `output`, with settings from `options` (the colour flag decided by
/// the colour choice, the unit-test time limits) and `worker_count`, the
/// number of workers that run the tests. The sink lives as long as
/// `storage` holds it.
ReportSink& make_report_sink(const RunOptions& options, std::uint64_t worker_count,
                             ConsoleOutput output, const FlowContext& context,
                             SinkStorage& storage);

}  // namespace proctor

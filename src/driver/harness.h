#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/output.h"
#include "base/result.h"
#include "base/test_entry.h"
#include "cli/run_options.h"
#include "report/report_sink.h"

namespace proctor {

/// The tests of an executable and what kind of suite they form.
struct TestSuite {
  TestSuite(TestTable table, bool integration_suite = false)  // NOLINT: implicit by design
      : tests(table), integration(integration_suite) {}

  TestTable tests;
  /// The suite declared itself an integration suite: its tests are held to
  /// the integration time limits instead of the unit ones.
  bool integration;
};

/// Runs the harness on the process arguments: prints help, reports a
/// command-line error, lists or runs `tests`, and reports every failure on
/// standard error. Returns the exit status: 0 on success,
/// ERROR_EXIT_STATUS on every failure.
int harness_main(const TestSuite& suite, int argc, char** argv);

/// Everything a flow touches outside itself, so that tests can run a flow
/// against a fixed environment and a chosen output.
struct FlowContext {
  const Environment& env;
  Output& out;
  /// Whether standard output is a terminal; consulted only by the colour
  /// rule of a run.
  bool (*stdout_is_terminal)();
};

/// Why a flow stopped: an I/O error, or a fatal stop (a malformed
/// thread-count variable, an impossible clock).
using FlowError = std::variant<IoError, FatalError>;

/// Runs `tests` and reports them: the verdict, or why the run stopped.
Expected<Verdict, FlowError> run_flow(const RunOptions& options, const TestSuite& suite,
                                      const FlowContext& context);

/// Lists `tests`: nothing, or why the listing stopped.
Expected<void, FlowError> list_flow(const RunOptions& options, TestTable tests,
                                    const FlowContext& context);

}  // namespace proctor

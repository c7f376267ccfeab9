#pragma once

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
  /// The executable's tests are written in GoogleTest's dialect: the
  /// variables CI scripts set for GoogleTest executables (GTEST_FILTER,
  /// GTEST_OUTPUT, the GTEST_ sharding ones) apply to its runs too.
  bool google_test = false;
};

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
/// thread-count variable, an impossible clock, an XML report file that
/// cannot be written).
using FlowError = std::variant<IoError, FatalError>;

/// How a whole run ended, its report complete.
struct RunOutcome {
  /// Failure when a test failed or a worker process died between tests.
  Verdict verdict = Verdict::kSuccess;
  /// The signal (SIGINT, SIGTERM, SIGHUP) that interrupted the run, or 0.
  /// The process is to end as killed by it.
  int interrupted_by = 0;
};

/// Runs `tests` and reports them: how the run ended, or why it stopped.
///
/// When `XML_OUTPUT_FILE` names a file, the JUnit document of the run is
/// also put there, whole, once the run is over. Whether it can be created
/// is checked before the first test starts (and before the report
/// begins), so that a misplaced file does not cost a whole run; a run
/// without tests to run only finds out at its end.
Expected<RunOutcome, FlowError> run_flow(const RunOptions& options, const TestSuite& suite,
                                         const FlowContext& context);

/// Lists the tests of `suite`: nothing, or why the listing stopped.
Expected<void, FlowError> list_flow(const RunOptions& options, const TestSuite& suite,
                                    const FlowContext& context);

}  // namespace proctor

#pragma once

#include "driver/flows.h"
#include "driver/process.h"

namespace proctor {

/// Runs the harness on the process arguments: prints help, reports a
/// command-line error, lists or runs `tests`, and reports every failure on
/// standard error. Returns how the process is to end: status 0 on success,
/// ERROR_EXIT_STATUS on every failure, or, for a run that a signal
/// interrupted, as killed by that signal once its report is complete.
ProcessEnd harness_main(const TestSuite& suite, int argc, char** argv);

/// How the process ends after a run that ended as `outcome` says.
ProcessEnd process_end_of(const RunOutcome& outcome);

}  // namespace proctor

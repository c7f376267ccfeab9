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

/// The dialect the tests of an executable are written in.
enum class Dialect : unsigned char { kProctor, kGoogleTest };

/// The whole life of a test executable after its static objects are made:
/// prepares the process, collects the tests linked into it and registered
/// at run time, runs the harness on the arguments and ends the process
/// (its static objects destroyed and exit handlers run after the report
/// when it has tests). Two tests of one name stop it with the error.
[[noreturn]] void run_linked_tests(int argc, char** argv, Dialect dialect);

/// How the process ends after a run that ended as `outcome` says.
ProcessEnd process_end_of(const RunOutcome& outcome);

}  // namespace proctor

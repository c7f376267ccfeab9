/*
 * Ties the environment variables to constant rows of text that say what each one does and what
 * holds without it. The value of an enumerator is the index of its row in kVariables, and
 * variable_info relies on this to reach a row without a search, so the enumeration and the table
 * have to keep the same order. Names shared with other code come as macros from
 * base/variable_names.h, which lets messages join them to string literals; the remaining rows
 * spell their names out. The table only describes: reading and checking a value is left to code
 * such as cli/env_settings.cc.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/variable_names.h"

namespace proctor {

/// Every environment variable the harness reads, in the order of the table
/// below. docs/environment.md shows the table as it is; a test keeps the
/// two in step.
enum class Variable : unsigned char {
  // Has the value 0 and so the first row. No enumerator is given an explicit value, so one
  // inserted here shifts all that follow, and its row must go to the same place in the table.
  kUnstable,
  // An explicit thread count wins in resolve_thread_count. A value of 0 or one that is not a
  // number is an error there, not a fall back to the processor count.
  kTestThreads,
  // Set but empty counts as on, because on_unless_zero compares with the exact text `0`.
  kNoCapture,
  kShuffle,
  // Checked whenever read_shuffle_seed_default runs, whether or not shuffling is on: text that is
  // not a number is an error.
  kShuffleSeed,
  // For this and the next two variables the first number may equal the second but not exceed it:
  // `50,50` is accepted, `100,50` is refused.
  kTimeUnit,
  kTimeIntegration,
  kTimeDoctest,
  // Decimals are accepted, so `1.5` means 1500 milliseconds; the largest limit is 4,000,000
  // seconds.
  kTestTimeoutPerTest,
  kTraceFile,
  kTotalShards,
  // Counted from 0, so with four shards the indexes run from 0 to 3.
  kShardIndex,
  kShardStatusFile,
  kXmlOutputFile,
  kTestOnly,
  // Empty means off here, unlike kNoCapture and kShuffle, where an empty value turns the option
  // on.
  kRunnerFailFast,
  kPrematureExitFile,
  // Bounds the run as a whole, where kTestTimeoutPerTest bounds a single test.
  kRunTimeout,
  kRandomSeed,
  kTmpdir,
  kUndeclaredOutputsDir,
  kWarningsFile,
  kInfrastructureFailureFile,
  kTerm,
  kTerminfo,
  kTerminfoDirs,
  kHome,
  kMsyscon,
  kLlvmProfileFile,
};

/// One row of the table: what a variable is for, what holds when it is
/// unset, and which executables act on it.
struct VariableInfo {
  // Repeats the row's own position: the row at index 3 holds the enumerator of value 3.
  Variable id;
  const char* name;
  // Written with backticks around literal values because the documentation shows this text as it
  // stands.
  const char* meaning;
  // Words for a reader, not a value that gets parsed. The `50,100` of kTimeUnit, for example, is
  // not where read_time_thresholds takes its defaults from, so a changed default has to be changed
  // here as well.
  const char* unset;
  const char* honoured_by;
};

// Must grow with the enumeration. A surplus row does not compile, but a missing one does: the last
// element would then be zeroed, with null text pointers.
inline constexpr std::size_t kVariableCount = 29;

namespace variable_use {
// Named once so that the rows agree word for word on which executables they mean.
inline constexpr char kEvery[] = "every test executable";
inline constexpr char kWithTests[] = "test executables with tests";
}  // namespace variable_use

/// The table, one row per Variable in enumeration order.
// clang-format off
inline constexpr std::array<VariableInfo, kVariableCount> kVariables = {{
    {Variable::kUnstable, PROCTOR_ENV_UNSTABLE,
     "set to any value: `-Z unstable-options` is accepted", "the unstable options are refused", variable_use::kEvery},
    {Variable::kTestThreads, PROCTOR_ENV_TEST_THREADS,
     "how many tests run at once, when `--test-threads` is not given", "the processors of the affinity mask", variable_use::kEvery},
    {Variable::kNoCapture, PROCTOR_ENV_NOCAPTURE,
     "any value but `0`: as `--no-capture`", "output is captured", variable_use::kEvery},
    {Variable::kShuffle, PROCTOR_ENV_SHUFFLE,
     "any value but `0`: as `--shuffle` (with the unstable options)", "name order", variable_use::kEvery},
    {Variable::kShuffleSeed, PROCTOR_ENV_SHUFFLE_SEED,
     "as `--shuffle-seed` (with the unstable options)", "no seed", variable_use::kEvery},
    {Variable::kTimeUnit, PROCTOR_ENV_TIME_UNIT,
     "`WARN,CRITICAL` milliseconds of unit tests, with `--report-time`/`--ensure-time`", "`50,100`", variable_use::kEvery},
    {Variable::kTimeIntegration, PROCTOR_ENV_TIME_INTEGRATION,
     "`WARN,CRITICAL` milliseconds of integration suites, likewise", "`500,1000`", variable_use::kEvery},
    {Variable::kTimeDoctest, PROCTOR_ENV_TIME_DOCTEST,
     "`WARN,CRITICAL` milliseconds of documentation examples, likewise", "`500,1000`", variable_use::kEvery},
    {Variable::kTestTimeoutPerTest, PROCTOR_ENV_TEST_TIMEOUT,
     "seconds a test without a time limit of its own may run", "no limit", variable_use::kWithTests},
    {Variable::kTraceFile, PROCTOR_ENV_TRACE_FILE,
     "a file that receives a timeline of the run: a lane per worker, a slice per test (Chrome trace-event format)", "no timeline", variable_use::kWithTests},
    {Variable::kTotalShards, "TEST_TOTAL_SHARDS",
     "the number of shards the tests are split into (with `TEST_SHARD_INDEX`)", "one shard", variable_use::kEvery},
    {Variable::kShardIndex, "TEST_SHARD_INDEX",
     "the shard this process runs or lists, from 0", "one shard", variable_use::kEvery},
    {Variable::kShardStatusFile, "TEST_SHARD_STATUS_FILE",
     "touched to say the sharding was understood", "nothing touched", variable_use::kEvery},
    {Variable::kXmlOutputFile, "XML_OUTPUT_FILE",
     "a file that receives the run's JUnit document, whatever the console format", "no file", variable_use::kEvery},
    {Variable::kTestOnly, "TESTBRIDGE_TEST_ONLY",
     "a name filter, used when the command line has none (`bazel test --test_filter`)", "no filter", variable_use::kWithTests},
    {Variable::kRunnerFailFast, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST",
     "any value but empty or `0`: as `--fail-fast` (`--test_runner_fail_fast`)", "every test runs", variable_use::kWithTests},
    {Variable::kPrematureExitFile, "TEST_PREMATURE_EXIT_FILE",
     "created when a run starts, removed when its report is complete", "no file", variable_use::kEvery},
    {Variable::kRunTimeout, "TEST_TIMEOUT",
     "seconds the whole run may take: shortly before, the running tests are ended and reported", "no limit", variable_use::kWithTests},
    {Variable::kRandomSeed, "TEST_RANDOM_SEED",
     "the shuffle seed when shuffling is on and no seed is given (`--runs_per_test`)", "a seed from the clock", variable_use::kWithTests},
    {Variable::kTmpdir, "TEST_TMPDIR",
     "the directory of the harness's temporary files; tests inherit it", "`/tmp`", variable_use::kEvery},
    {Variable::kUndeclaredOutputsDir, "TEST_UNDECLARED_OUTPUTS_DIR",
     "where tests leave files to keep; the harness passes it on", "none", variable_use::kEvery},
    {Variable::kWarningsFile, "TEST_WARNINGS_OUTPUT_FILE",
     "receives a line per harness warning: a long-running test, the run's time limit", "no file", variable_use::kWithTests},
    {Variable::kInfrastructureFailureFile, "TEST_INFRASTRUCTURE_FAILURE_FILE",
     "receives the error that stopped a run which could not run its tests", "no file", variable_use::kEvery},
    {Variable::kTerm, "TERM",
     "the terminal whose description colours the console report", "no colour", variable_use::kEvery},
    {Variable::kTerminfo, "TERMINFO",
     "the first directory searched for terminal descriptions", "not searched", variable_use::kEvery},
    {Variable::kTerminfoDirs, "TERMINFO_DIRS",
     "more directories of terminal descriptions, `:`-separated", "the system's directories", variable_use::kEvery},
    {Variable::kHome, "HOME",
     "`$HOME/.terminfo` is searched for terminal descriptions", "the password database", variable_use::kEvery},
    {Variable::kMsyscon, "MSYSCON",
     "`mintty.exe`: a built-in terminal description when none is found", "no description", variable_use::kEvery},
    {Variable::kLlvmProfileFile, "LLVM_PROFILE_FILE",
     "in a coverage build, where each worker's profile goes (`%p` added)", "`default.profraw`", variable_use::kWithTests},
}};
// clang-format on

/// The row of `id`.
const VariableInfo& variable_info(Variable id);

}  // namespace proctor

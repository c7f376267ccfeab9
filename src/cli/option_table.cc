/*
 * Keeps the option rows as constant data and hands them out as two views, one over the full array
 * and one that stops before the last row. A compile-time check ties each row's position to the
 * numeric value of its id, so a reordered table does not build. Nothing is computed or allocated
 * at run time, and both views point into the same static array.
 */
#include "cli/option_table.h"

#include "cli/env_names.h"

namespace proctor {

namespace {

// These file-local shorthands fill the last two columns of a row, first the arity and then the
// occurrence rule.
constexpr Arity kFlag = Arity::kFlag;
constexpr Arity kValue = Arity::kValue;
constexpr Occurrence kOnce = Occurrence::kOnce;

// The columns are positional: id, short name, long name, value hint, description, arity,
// occurrence. '\0' and "" stand for an absent name or hint. The environment variable names are
// spliced into the descriptions by joining adjacent literals, so those macros must expand to
// string literals. The explicit bound rejects surplus rows at compile time.
constexpr OptionSpec kRows[kOptionCount] = {
    {OptionId::kIncludeIgnored, '\0', "include-ignored", "",
     "Run ignored and not ignored tests", kFlag, kOnce},
    {OptionId::kIgnored, '\0', "ignored", "", "Run only ignored tests", kFlag, kOnce},
    {OptionId::kForceRunInProcess, '\0', "force-run-in-process", "",
     "Forces tests to run in-process when panic=abort", kFlag, kOnce},
    {OptionId::kExcludeShouldPanic, '\0', "exclude-should-panic", "",
     "Excludes tests marked as should_panic", kFlag, kOnce},
    {OptionId::kTest, '\0', "test", "", "Run tests and not benchmarks", kFlag, kOnce},
    {OptionId::kBench, '\0', "bench", "", "Run benchmarks instead of tests", kFlag, kOnce},
    {OptionId::kList, '\0', "list", "", "List all tests and benchmarks", kFlag, kOnce},
    {OptionId::kFailFast, '\0', "fail-fast", "",
     "Don't start new tests after the first failure", kFlag, kOnce},
    {OptionId::kHelp, 'h', "help", "", "Display this message", kFlag, kOnce},
    {OptionId::kLogfile, '\0', "logfile", "PATH",
     "Write logs to the specified file (deprecated)", kValue, kOnce},
    {OptionId::kNoCapture, '\0', "no-capture", "",
     "don't capture stdout/stderr of each task, allow printing directly", kFlag, kOnce},
    {OptionId::kTestThreads, '\0', "test-threads", "n_threads",
     "Number of threads used for running tests in parallel", kValue, kOnce},
    {OptionId::kSkip, '\0', "skip", "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", kValue,
     Occurrence::kRepeatable},
    {OptionId::kQuiet, 'q', "quiet", "",
     "Display one character per test instead of one line. Alias to --format=terse", kFlag,
     kOnce},
    {OptionId::kExact, '\0', "exact", "", "Exactly match filters rather than by substring",
     kFlag, kOnce},
    {OptionId::kColor, '\0', "color", "auto|always|never",
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially "
     "(default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;",
     kValue, kOnce},
    {OptionId::kFormat, '\0', "format", "pretty|terse|json|junit",
     "Configure formatting of output:\n"
     "            pretty = Print verbose output;\n"
     "            terse  = Display one character per test;\n"
     "            json   = Output a json document;\n"
     "            junit  = Output a JUnit document",
     kValue, kOnce},
    {OptionId::kShowOutput, '\0', "show-output", "", "Show captured stdout of successful tests",
     kFlag, kOnce},
    {OptionId::kUnstableOptions, 'Z', "", "unstable-options",
     "Enable nightly-only flags:\n"
     "            unstable-options = Allow use of experimental features",
     kValue, kOnce},
    {OptionId::kReportTime, '\0', "report-time", "",
     "Show execution time of each test.\n"
     "\n"
     "            Threshold values for colorized output can be configured via\n"
     "            `" PROCTOR_ENV_TIME_UNIT "`, `" PROCTOR_ENV_TIME_INTEGRATION "` and\n"
     "            `" PROCTOR_ENV_TIME_DOCTEST "` environment variables.\n"
     "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "            Durations must be specified in milliseconds, e.g. `500,2000` means that "
     "the warn time\n"
     "            is 0.5 seconds, and the critical time is 2 seconds.\n"
     "\n"
     "            Not available for --format=terse",
     kFlag, kOnce},
    {OptionId::kEnsureTime, '\0', "ensure-time", "",
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "            Threshold values for this option can be configured via\n"
     "            `" PROCTOR_ENV_TIME_UNIT "`, `" PROCTOR_ENV_TIME_INTEGRATION "` and\n"
     "            `" PROCTOR_ENV_TIME_DOCTEST "` environment variables.\n"
     "\n"
     "            Expected format of environment variable is "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"
     "            ",
     kFlag, kOnce},
    {OptionId::kShuffle, '\0', "shuffle", "", "Run tests in random order", kFlag, kOnce},
    {OptionId::kShuffleSeed, '\0', "shuffle-seed", "SEED",
     "Run tests in random order; seed the random number generator with SEED", kValue, kOnce},
    {OptionId::kNocaptureDeprecated, '\0', "nocapture", "", "Deprecated, use `--no-capture`",
     kFlag, kOnce},
};

// The parser indexes occurrences by id, so row i must carry id i.
constexpr bool rows_follow_ids() {
  // Walks the full declared count, not just the rows written out. A row left out at the end would
  // be zero-filled, carry id 0 at a nonzero position and so be caught here.
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // For example, with the `test` and `bench` rows swapped, row 4 would carry id 5 and the check
    // would fail.
    if (static_cast<std::size_t>(kRows[i].id) != i) return false;
  }
  return true;
}
// Adding or moving an option means changing the enumeration and the table together, or the build
// stops here.
static_assert(rows_follow_ids());

}  // namespace

// The span refers to static storage, so it stays valid for the whole run and callers may keep
// pointers to rows.
std::span<const OptionSpec> parse_table() { return kRows; }

// Leaves out the last row by position, not by a mark on the row: 23 of 24 remain and `nocapture`
// drops out. A new option that should be visible has to go before that row.
std::span<const OptionSpec> option_table() { return std::span(kRows).first(kOptionCount - 1); }

}  // namespace proctor

/*
 * Describes the command line as a compile-time table that drives both parsing and help. The parser
 * finds a row by name, uses its arity to decide whether a value is needed, and uses its id as an
 * index into per-option storage. The help layout reads the names, hint and description of the same
 * rows. Two views share the one array: the parser's covers it all, the help's stops before the
 * last row. Enumeration, count and table must change together, which a static assertion enforces.
 */
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cli/env_names.h"

namespace proctor {

/// Every option of the command line, in table order.
enum class OptionId : unsigned char {
  // Numbering starts at 0 and is used directly as an array index, so an enumerator's place must
  // equal its row's place in the table. Do not assign explicit values that leave gaps.
  kIncludeIgnored,
  kIgnored,
  kForceRunInProcess,
  kExcludeShouldPanic,
  kTest,
  kBench,
  kList,
  kFailFast,
  kHelp,
  kLogfile,
  kNoCapture,
  kTestThreads,
  kSkip,
  kQuiet,
  kExact,
  kColor,
  kFormat,
  kShowOutput,
  kUnstableOptions,  // -Z, the gate itself
  kReportTime,
  kEnsureTime,
  kShuffle,
  kShuffleSeed,
  // Has to stay last: the help view drops the final row by position, so an option added after this
  // one would be hidden and this one shown.
  kNocaptureDeprecated,  // accepted, never shown in the help
};

// Kept by hand and equal to the number of enumerators. Too small a value makes the table's
// initialisers overflow the array and fail to compile; too large a value leaves zero-filled rows
// that the id check rejects.
inline constexpr std::size_t kOptionCount = 24;

// A kFlag option refuses an attached value, as in `--list=yes`. A kValue option takes the attached
// text or, without any, the whole next argument.
enum class Arity : unsigned char { kFlag, kValue };
// Giving a kOnce option twice is a usage error, reported after all arguments are read. A
// kRepeatable option collects its values in the order given.
enum class Occurrence : unsigned char { kOnce, kRepeatable };

/// One row of the option table.
struct OptionRow {
  // Equals the row's index in the table.
  OptionId id;
  char short_name;             ///< '\0' when the option has none
  std::string_view long_name;  ///< empty when the option has none
  std::string_view hint;       ///< the value word shown in the help; empty for flags
  // Newlines here survive as line breaks in the help, while runs of spaces collapse to one when
  // words are refilled. The deep indentation in some rows therefore does not reach the output.
  std::string_view description;
  // Also decides how a short option behaves in a cluster: a flag lets the cluster go on, a value
  // option ends it.
  Arity arity;
  Occurrence occurrence;

  /// The long name when there is one, else the short name.
  std::string_view primary_name() const {
    // The short-name view points at the member of this very row, so it is valid only while the row
    // lives; do not call this on a temporary. The `-Z` row, which has no long name, gives "Z".
    return long_name.empty() ? std::string_view(&short_name, 1) : long_name;
  }
};

/// The option table. Constant data, so that the help text can be rendered
/// from it while compiling.
inline constexpr OptionRow kOptionRows[kOptionCount] = {
    {OptionId::kIncludeIgnored, '\0', "include-ignored", "", "Run ignored and not ignored tests",
     Arity::kFlag, Occurrence::kOnce},
    {OptionId::kIgnored, '\0', "ignored", "", "Run only ignored tests", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kForceRunInProcess, '\0', "force-run-in-process", "",
     "Forces tests to run in-process when panic=abort", Arity::kFlag, Occurrence::kOnce},
    {OptionId::kExcludeShouldPanic, '\0', "exclude-should-panic", "",
     "Excludes tests marked as should_panic", Arity::kFlag, Occurrence::kOnce},
    {OptionId::kTest, '\0', "test", "", "Run tests and not benchmarks", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kBench, '\0', "bench", "", "Run benchmarks instead of tests", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kList, '\0', "list", "", "List all tests and benchmarks", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kFailFast, '\0', "fail-fast", "", "Don't start new tests after the first failure",
     Arity::kFlag, Occurrence::kOnce},
    {OptionId::kHelp, 'h', "help", "", "Display this message", Arity::kFlag, Occurrence::kOnce},
    {OptionId::kLogfile, '\0', "logfile", "PATH", "Write logs to the specified file (deprecated)",
     Arity::kValue, Occurrence::kOnce},
    {OptionId::kNoCapture, '\0', "no-capture", "",
     "don't capture stdout/stderr of each task, allow printing directly", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kTestThreads, '\0', "test-threads", "n_threads",
     "Number of threads used for running tests in parallel", Arity::kValue, Occurrence::kOnce},
    {OptionId::kSkip, '\0', "skip", "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)", Arity::kValue,
     Occurrence::kRepeatable},
    {OptionId::kQuiet, 'q', "quiet", "",
     "Display one character per test instead of one line. Alias to --format=terse", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kExact, '\0', "exact", "", "Exactly match filters rather than by substring",
     Arity::kFlag, Occurrence::kOnce},
    {OptionId::kColor, '\0', "color", "auto|always|never",
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially "
     "(default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;",
     Arity::kValue, Occurrence::kOnce},
    {OptionId::kFormat, '\0', "format", "pretty|terse|json|junit",
     "Configure formatting of output:\n"
     "            pretty = Print verbose output;\n"
     "            terse  = Display one character per test;\n"
     "            json   = Output a json document;\n"
     "            junit  = Output a JUnit document",
     Arity::kValue, Occurrence::kOnce},
    {OptionId::kShowOutput, '\0', "show-output", "", "Show captured stdout of successful tests",
     Arity::kFlag, Occurrence::kOnce},
    {OptionId::kUnstableOptions, 'Z', "", "unstable-options",
     "Enable nightly-only flags:\n"
     "            unstable-options = Allow use of experimental features",
     Arity::kValue, Occurrence::kOnce},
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
     Arity::kFlag, Occurrence::kOnce},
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
     Arity::kFlag, Occurrence::kOnce},
    {OptionId::kShuffle, '\0', "shuffle", "", "Run tests in random order", Arity::kFlag,
     Occurrence::kOnce},
    {OptionId::kShuffleSeed, '\0', "shuffle-seed", "SEED",
     "Run tests in random order; seed the random number generator with SEED", Arity::kValue,
     Occurrence::kOnce},
    {OptionId::kNocaptureDeprecated, '\0', "nocapture", "", "Deprecated, use `--no-capture`",
     Arity::kFlag, Occurrence::kOnce},
};

// The parser indexes occurrences by id, so row i must carry id i.
namespace detail {
// Being constexpr, it runs inside the static assertion below and costs nothing at run time.
constexpr bool rows_follow_ids() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // The scoped enumeration does not convert to an integer by itself, hence the cast. If `skip`
    // (id 12) were placed at row 11, the comparison 12 != 11 would end the check with false.
    if (static_cast<std::size_t>(kOptionRows[i].id) != i) return false;
  }
  return true;
}
}  // namespace detail
// Without this, a misplaced row would make the parser count one option under another's index.
static_assert(detail::rows_follow_ids());

/// Rows 1 to 24: everything the parser accepts, in table order.
constexpr std::span<const OptionRow> parse_table() { return kOptionRows; }

/// Rows 1 to 23: the rows the help text shows, in table order.
constexpr std::span<const OptionRow> option_table() {
  // With a count of 24 this keeps indexes 0 to 22. It is constexpr so that the help text can be
  // sized and filled during compilation.
  return std::span<const OptionRow>(kOptionRows).first(kOptionCount - 1);
}

}  // namespace proctor

/*
 * Checks the command line from raw arguments to RunOptions. The GenericParse tests cover the first
 * stage, which splits arguments into options, values and free texts; the ParseRunOptions tests
 * cover the whole path, in which help, the unstable gate, validation and environment variables
 * follow in a fixed order. The helper parse adds a program name, sends output to /dev/null and
 * flattens the outcome into a Seen, so that a case can compare its kind and message. Many cases
 * contain two mistakes on purpose, because the one that gets reported shows which step runs first.
 */
#include "cli/parse.h"

#include <fcntl.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;
// A parse outcome flattened for comparisons: its kind, the message of a
// command-line error or a fatal stop, and the options when ready.
enum class Kind { kReady, kHelpShown, kFailed, kFatal };
// The options are filled in only for kReady. Their filters, skip patterns and log path are views
// into the argument texts, so those texts must live as long as these fields are read.
struct Seen {
  Kind kind;
  std::string message;
  RunOptions options;
};

// Takes the outcome by value so that the options can be moved out of it.
Seen seen(ParseOutcome outcome) {
  if (auto* options = std::get_if<RunOptions>(&outcome)) {
    return {Kind::kReady, "", std::move(*options)};
  }
  if (std::holds_alternative<HelpShown>(outcome)) return {Kind::kHelpShown, "", {}};
  if (const auto* usage = std::get_if<UsageError>(&outcome)) {
    return {Kind::kFailed, usage->message, {}};
  }
  // Whatever is left must be a FatalError; std::get would throw for any other alternative.
  return {Kind::kFatal, std::get<FatalError>(outcome).message, {}};
}

// Owns one write-only descriptor for /dev/null from construction to destruction, so use the object
// in place and do not copy it.
class NullDescriptor {
 public:
  NullDescriptor() : fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~NullDescriptor() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The views point into args, and so do the options in the result. A caller that reads filters or
// patterns has to keep args alive; the message is a string of its own.
Seen parse(const std::vector<std::string>& args, const Environment& env) {
  // Both statics are created once, at the first call. The descriptor has to come first because the
  // output is built on it, and as statics are destroyed in reverse order it is also closed last.
  static NullDescriptor null;
  static Output out(null.fd());
  std::vector<std::string_view> views{"prog"};
  for (const auto& a : args) views.emplace_back(a);
  return seen(parse_run_options(views, env, out, null.fd()));
}

// Setting the variable is enough to open the gate, whatever UTF-8 text it holds.
const FakeEnvironment kUnstableEnv{{"PROCTOR_UNSTABLE", ""}};

struct FailureCase {
  std::vector<std::string> args;
  const char* message;
  // Picks the environment: with true the case runs with the gate variable set, otherwise with no
  // variables at all.
  bool unstable = false;
};

void expect_failures(const std::vector<FailureCase>& cases) {
  for (const auto& c : cases) {
    std::string trace;
    // The brackets make empty arguments and spaces visible in the trace.
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    const FakeEnvironment plain;
    const auto outcome = parse(c.args, c.unstable ? kUnstableEnv : plain);
    EXPECT_EQ(outcome.kind, Kind::kFailed);
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST(GenericParse, Failures) {
  // After one dash each character is an option of its own, so "-hx" accepts h and stops at x.
  // Characters are complete UTF-8 sequences, which is why the message for "-q\xe2\x82\xac" holds
  // all three bytes. After two dashes the name ends at the first equals sign, so "--=x" has an
  // empty name. One-letter names work after two dashes as well, as "--h=x" shows.
  expect_failures({
      {{"--hel"}, "Unrecognized option: 'hel'"},
      {{"--HELP"}, "Unrecognized option: 'HELP'"},
      {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
      {{"-hx"}, "Unrecognized option: 'x'"},
      {{"-q="}, "Unrecognized option: '='"},
      {{"--=x"}, "Unrecognized option: ''"},
      {{"--="}, "Unrecognized option: ''"},
      {{"-1"}, "Unrecognized option: '1'"},
      {{"-\xc3\xa9"}, "Unrecognized option: '\xc3\xa9'"},
      {{"-q\xe2\x82\xac"}, "Unrecognized option: '\xe2\x82\xac'"},
      {{"--x"}, "Unrecognized option: 'x'"},
      {{"--list=yes"}, "Option 'list' does not take an argument"},
      {{"--list="}, "Option 'list' does not take an argument"},
      {{"--help=x"}, "Option 'help' does not take an argument"},
      {{"--h=x"}, "Option 'h' does not take an argument"},
      {{"--color"}, "Argument to option 'color' missing"},
      {{"-Z"}, "Argument to option 'Z' missing"},
      {{"--Z"}, "Argument to option 'Z' missing"},
      {{"-qZ"}, "Argument to option 'Z' missing"},
      {{"-qq"}, "Option 'quiet' given more than once"},
      {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
      {{"-h", "-h"}, "Option 'help' given more than once"},
      {{"-h", "--help"}, "Option 'help' given more than once"},
      {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
      {{"-Za", "-Zb"}, "Option 'Z' given more than once"},
      {{"--color=a", "--color", "b"}, "Option 'color' given more than once"},
      // The first failing argument wins over later ones and over repetitions.
      {{"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--bogus", "--color"}, "Unrecognized option: 'bogus'"},
      {{"--color", "x", "--list=1", "--wat"}, "Option 'list' does not take an argument"},
      // Repetitions are reported in table order, not argument order.
      {{"-q", "-q", "--list", "--list"}, "Option 'list' given more than once"},
      {{"--nocapture", "--nocapture", "--shuffle", "--shuffle"},
       "Option 'shuffle' given more than once"},
  });
}

// The arguments here have no program name in front. A single "-" and an empty text are free
// arguments, and after "--", which is itself dropped, everything is free.
TEST(GenericParse, SplitsOptionsAndFreeArguments) {
  const std::vector<std::string_view> args = {"foo", "--skip", "a",      "-", "--skip=b",
                                              "",    "--",     "--list", "-q"};
  const auto generic = parse_arguments(args);
  ASSERT_TRUE(generic) << generic.error().message;
  EXPECT_EQ(generic.value().free, (std::vector<std::string_view>{"foo", "-", "", "--list", "-q"}));
  // "--list" comes after "--", so it is a filter text and not the option.
  EXPECT_FALSE(generic.value().present(OptionId::kList));
  // The values are stored under the number of the option id and keep argument order, whether
  // written as "--skip a" or "--skip=b".
  EXPECT_EQ(generic.value().repeated_values[static_cast<std::size_t>(OptionId::kSkip)],
            (std::vector<std::string_view>{"a", "b"}));
}

// An option that needs a value takes the next argument even if it looks like an option or is "--".
// In "-qZx" q is a flag and Z takes the rest, x, as its value. "--color=a=b" is cut at the first
// equals sign only, which leaves "a=b".
TEST(GenericParse, ValueOptionTakesTheNextArgumentWhateverItIs) {
  const struct {
    std::vector<std::string_view> args;
    OptionId id;
    std::string_view value;
  } cases[] = {
      {{"--color", "--list"}, OptionId::kColor, "--list"},
      {{"--color", "--"}, OptionId::kColor, "--"},
      {{"--color="}, OptionId::kColor, ""},
      {{"--color=a=b"}, OptionId::kColor, "a=b"},
      {{"-Zunstable-options"}, OptionId::kUnstableOptions, "unstable-options"},
      {{"-qZx"}, OptionId::kUnstableOptions, "x"},
      {{"--Z=v"}, OptionId::kUnstableOptions, "v"},
      {{"--Z", "v"}, OptionId::kUnstableOptions, "v"},
      {{"-Z", "-q"}, OptionId::kUnstableOptions, "-q"},
      {{"--logfile", ""}, OptionId::kLogfile, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto generic = parse_arguments(c.args);
    ASSERT_TRUE(generic) << generic.error().message;
    // Stops the case here if the option is absent, so that value() is called only for one that was
    // given.
    ASSERT_TRUE(generic.value().present(c.id));
    EXPECT_EQ(generic.value().value(c.id), c.value);
  }
}

// Help wins over each validation error in this table, such as a bad colour, a thread count of 0 or
// two exclusive options. It does not win over a failed generic parse: "--help --bogus" is refused
// in the table of generic failures.
TEST(ParseRunOptions, HelpComesAfterTheGenericParseAndBeforeEverythingElse) {
  const std::vector<std::vector<std::string>> shown = {
      {"-h"},
      {"--help"},
      {"--h"},
      {"-qh"},
      {"--color=bogus", "--help"},
      {"-Z", "unstable-options", "--help"},
      {"--logfile", "x", "-h"},
      {"--ignored", "--include-ignored", "-h"},
      {"--test-threads=0", "-h"},
  };
  for (const auto& args : shown) {
    SCOPED_TRACE(args.front());
    // Both values are malformed, so reading them during the parse could turn help into a fatal
    // stop.
    FakeEnvironment env{{"PROCTOR_SHUFFLE_SEED", "x"}, {"PROCTOR_TEST_THREADS", "x"}};
    EXPECT_EQ(parse(args, env).kind, Kind::kHelpShown);
    // Help is shown before the gate variable and the no-capture variable are looked at.
    EXPECT_FALSE(env.was_read("PROCTOR_UNSTABLE"));
    EXPECT_FALSE(env.was_read("PROCTOR_NOCAPTURE"));
  }
}

// Cases with two mistakes fix the order of the checks. "--fail-fast" without the gate is reported
// before the clash of "--ignored" and "--include-ignored", and that clash before a bad colour; the
// thread count also comes before the colour, and the colour before the format. For "-Z unstable"
// the closed gate is reported first, and the unknown value shows only once the gate is open.
TEST(ParseRunOptions, ValidationFailuresInOrder) {
  expect_failures({
      {{"-Z", "unstable-options"}, "the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "unstable"}, "the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "unstable"}, "Unrecognized option to `Z`", true},
      {{"-Z", ""}, "Unrecognized option to `Z`", true},
      {{"--force-run-in-process"},
       "The \"force-run-in-process\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--exclude-should-panic"},
       "The \"exclude-should-panic\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--fail-fast", "--ignored", "--include-ignored"},
       "The \"fail-fast\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--report-time"},
       "The \"report-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--ensure-time", "--shuffle"},
       "The \"ensure-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--shuffle", "--shuffle-seed=1"},
       "The \"shuffle\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--shuffle-seed=x"},
       "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"--shuffle-seed=x", "-Zunstable-options"},
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
       true},
      {{"--shuffle-seed=", "-Zunstable-options"},
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)",
       true},
      {{"--shuffle-seed=18446744073709551616", "-Zunstable-options"},
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)",
       true},
      {{"--ignored", "--include-ignored", "--color=x"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads=", "--color=x"},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from "
       "empty string)"},
      {{"--test-threads=-1"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)"},
      {{"--test-threads=4x"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)"},
      {{"--test-threads=18446744073709551616"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads=+0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads=000", "--format=x"}, "argument for --test-threads must not be 0"},
      {{"--color", "--list"}, "argument for --color must be auto, always, or never (was --list)"},
      {{"--color="}, "argument for --color must be auto, always, or never (was )"},
      {{"--color=Always", "--format=x"},
       "argument for --color must be auto, always, or never (was Always)"},
      {{"--format", "json"},
       "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--format", "junit"},
       "The \"junit\" format is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--format=JSON"}, "argument for --format must be pretty, terse, json or junit (was JSON)"},
      {{"--format="}, "argument for --format must be pretty, terse, json or junit (was )"},
  });
}

TEST(ParseRunOptions, DefaultsWithNoArguments) {
  const FakeEnvironment env;
  const std::vector<std::string_view> only_program = {"prog"};
  // An empty list, without even a program name, must give the same defaults as a program name
  // alone. parse would always add a name, so parse_run_options is called directly.
  for (const auto& args :
       {std::span<const std::string_view>(), std::span<const std::string_view>(only_program)}) {
    const auto outcome = seen(parse_run_options(args, env));
    ASSERT_EQ(outcome.kind, Kind::kReady);
    const RunOptions& o = outcome.options;
    EXPECT_FALSE(o.list_only);
    EXPECT_TRUE(o.filters.empty());
    EXPECT_FALSE(o.exact_match);
    EXPECT_TRUE(o.skip_patterns.empty());
    EXPECT_EQ(o.ignored_selection, IgnoredSelection::kExclude);
    EXPECT_TRUE(o.select_tests);
    EXPECT_FALSE(o.select_benchmarks);
    EXPECT_FALSE(o.log_path.has_value());
    EXPECT_FALSE(o.no_capture);
    EXPECT_FALSE(o.show_output);
    EXPECT_EQ(o.color, ColorChoice::kAuto);
    EXPECT_EQ(o.report_format, ReportFormat::kPretty);
    EXPECT_FALSE(o.thread_count.has_value());
    EXPECT_FALSE(o.shuffle_enabled);
    EXPECT_FALSE(o.shuffle_seed.has_value());
    EXPECT_FALSE(o.time_thresholds.has_value());
    EXPECT_FALSE(o.fail_fast || o.force_in_process || o.exclude_should_panic);
    // Of the four variables checked here, a plain run looks only at the no-capture one. The
    // shuffle variables stay unread because unstable options were not asked for.
    EXPECT_TRUE(env.was_read("PROCTOR_NOCAPTURE"));
    EXPECT_FALSE(env.was_read("PROCTOR_UNSTABLE"));
    EXPECT_FALSE(env.was_read("PROCTOR_SHUFFLE"));
    EXPECT_FALSE(env.was_read("PROCTOR_SHUFFLE_SEED"));
  }
}

TEST(ParseRunOptions, FillsTheRecord) {
  // The record views the argument texts, so they must outlive it.
  std::list<std::vector<std::string>> arguments;
  // Each call stores its arguments in the list and parses the stored copy. List elements stay in
  // place as the list grows, so the views in earlier results remain valid after later calls; views
  // into the parameter would dangle once the lambda returns.
  const auto ready = [&arguments](std::vector<std::string> args, const Environment& env) {
    arguments.push_back(std::move(args));
    auto outcome = parse(arguments.back(), env);
    EXPECT_EQ(outcome.kind, Kind::kReady) << outcome.message;
    return outcome.options;
  };
  const FakeEnvironment none;

  EXPECT_EQ(ready({"-q"}, none).report_format, ReportFormat::kTerse);
  // An explicit format wins over "-q", which only replaces the default.
  EXPECT_EQ(ready({"-q", "--format", "pretty"}, none).report_format, ReportFormat::kPretty);
  EXPECT_EQ(ready({"--format=terse"}, none).report_format, ReportFormat::kTerse);
  EXPECT_EQ(ready({"-Zunstable-options", "--format=json"}, kUnstableEnv).report_format,
            ReportFormat::kJson);
  EXPECT_EQ(ready({"--Z", "unstable-options", "-q", "--format=junit"}, kUnstableEnv).report_format,
            ReportFormat::kJunit);
  EXPECT_EQ(ready({"--color=always"}, none).color, ColorChoice::kAlways);
  EXPECT_EQ(ready({"--color", "never"}, none).color, ColorChoice::kNever);
  EXPECT_EQ(ready({"--test-threads=+4"}, none).thread_count, 4U);
  // The largest 64-bit number is accepted as a thread count; no upper limit is applied at this
  // stage.
  EXPECT_EQ(ready({"--test-threads=18446744073709551615"}, none).thread_count,
            18446744073709551615ULL);

  // "--bench" alone turns tests off. Adding "--test" brings them back, and "--test" alone is the
  // same as the default.
  auto bench = ready({"--bench"}, none);
  EXPECT_FALSE(bench.select_tests);
  EXPECT_TRUE(bench.select_benchmarks);
  auto both = ready({"--bench", "--test"}, none);
  EXPECT_TRUE(both.select_tests && both.select_benchmarks);
  auto test = ready({"--test"}, none);
  EXPECT_TRUE(test.select_tests);
  EXPECT_FALSE(test.select_benchmarks);

  EXPECT_EQ(ready({"--ignored"}, none).ignored_selection, IgnoredSelection::kOnly);
  EXPECT_EQ(ready({"--include-ignored"}, none).ignored_selection, IgnoredSelection::kInclude);

  auto lists = ready({"foo", "--skip", "a", "--exact", "--skip=b", "", "--list", "--show-output",
                      "--logfile=", "--", "-q"},
                     none);
  // The empty argument is kept as a filter, and "-q" after "--" is one too, which is why the
  // report format below is still pretty.
  EXPECT_EQ(lists.filters, (std::vector<std::string_view>{"foo", "", "-q"}));
  EXPECT_EQ(lists.skip_patterns, (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(lists.exact_match && lists.list_only && lists.show_output);
  // "--logfile=" gives a path that is present but empty, which is not the same as no log file
  // option.
  EXPECT_EQ(lists.log_path, std::optional<std::string_view>(""));
  EXPECT_EQ(lists.report_format, ReportFormat::kPretty);

  auto unstable = ready({"-Zunstable-options", "--fail-fast", "--force-run-in-process",
                         "--exclude-should-panic", "--shuffle", "--shuffle-seed=0"},
                        kUnstableEnv);
  EXPECT_TRUE(unstable.fail_fast && unstable.force_in_process && unstable.exclude_should_panic &&
              unstable.shuffle_enabled);
  // A seed of 0 is stored as a given seed and not treated as missing.
  EXPECT_EQ(unstable.shuffle_seed, 0U);
}

// Either spelling of the option settles the matter, and the variable is then not read. Giving both
// spellings is allowed because they are separate options; only repeating the same one is an error.
TEST(ParseRunOptions, NoCaptureFromOptionsOrVariable) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    bool no_capture;
    bool variable_read;
  } cases[] = {
      {{}, std::nullopt, false, true},
      {{}, "0", false, true},
      {{}, "", true, true},
      {{}, "00", true, true},
      {{}, "false", true, true},
      {{"--nocapture"}, "0", true, false},
      {{"--no-capture"}, std::nullopt, true, false},
      {{"--nocapture", "--no-capture"}, std::nullopt, true, false},
      {{}, "\xff", false, true},  // not UTF-8: unset
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("<unset>"));
    FakeEnvironment env;
    if (c.variable) env.set("PROCTOR_NOCAPTURE", *c.variable);
    const auto outcome = parse(c.args, env);
    ASSERT_EQ(outcome.kind, Kind::kReady);
    EXPECT_EQ(outcome.options.no_capture, c.no_capture);
    // The result alone cannot tell an ignored variable from an unset one, so the read itself is
    // checked as well.
    EXPECT_EQ(env.was_read("PROCTOR_NOCAPTURE"), c.variable_read);
  }
}

// What the variable says does not matter, so even "0" opens the gate. The bytes C0 AF are not
// valid UTF-8 and count as unset.
TEST(ParseRunOptions, GateVariableMustBeSetAndUtf8) {
  const struct {
    std::optional<std::string> gate;
    bool accepted;
  } cases[] = {{std::nullopt, false}, {"\xc0\xaf", false}, {"", true}, {"1", true}, {"0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gate.value_or("<unset>"));
    FakeEnvironment env;
    if (c.gate) env.set("PROCTOR_UNSTABLE", *c.gate);
    const auto outcome = parse({"-Z", "unstable-options"}, env);
    EXPECT_EQ(outcome.kind, c.accepted ? Kind::kReady : Kind::kFailed);
  }
}

// Without "-Z unstable-options" both variables are ignored, even the malformed seed in the first
// case. With it, a seed on the command line keeps the variable from being read, so
// "--shuffle-seed=3" succeeds next to a variable of "x". A seed does not turn shuffling on by
// itself: "+007" gives seed 7 with shuffling still off.
TEST(ParseRunOptions, ShuffleSettingsFromTheEnvironmentOnlyWhenUnstable) {
  const struct {
    std::vector<std::string> args;
    FakeEnvironment env;
    bool shuffle;
    std::optional<std::uint64_t> seed;
  } cases[] = {
      {{}, {{"PROCTOR_SHUFFLE", "1"}, {"PROCTOR_SHUFFLE_SEED", "x"}}, false, std::nullopt},
      {{"-Zunstable-options"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE", ""}},
       true,
       std::nullopt},
      {{"-Zunstable-options"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE", "0"}},
       false,
       std::nullopt},
      {{"-Zunstable-options"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE_SEED", "+007"}},
       false,
       7},
      {{"-Zunstable-options", "--shuffle-seed=3"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE_SEED", "x"}},
       false,
       3},
      {{"-Zunstable-options"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE_SEED", "18446744073709551615"}},
       false,
       18446744073709551615ULL},
  };
  for (const auto& c : cases) {
    const auto outcome = parse(c.args, c.env);
    ASSERT_EQ(outcome.kind, Kind::kReady) << outcome.message;
    EXPECT_EQ(outcome.options.shuffle_enabled, c.shuffle);
    EXPECT_EQ(outcome.options.shuffle_seed, c.seed);
  }
}

// A bad variable is a fatal stop, while a bad argument is an ordinary failure, so the kind shows
// which of the two was met first. In the second case the seed variable is read before the clash of
// the two ignored options is noticed. The two cases without "-Z" fail at the gate and never reach
// their malformed variable. In the last case no time flag was given, so the bad time variable does
// no harm.
TEST(ParseRunOptions, MalformedVariablesStopAtTheirStep) {
  const struct {
    std::vector<std::string> args;
    FakeEnvironment env;
    Kind kind;
    const char* message;
  } cases[] = {
      // The seed variable is read at its step: after the unstable flags,
      // before the colour value.
      {{"-Zunstable-options", "--color=bad"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE_SEED", "18446744073709551616"}},
       Kind::kFatal,
       "PROCTOR_SHUFFLE_SEED is `18446744073709551616`, should be a number."},
      {{"-Zunstable-options", "--ignored", "--include-ignored"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_SHUFFLE_SEED", " 1"}},
       Kind::kFatal,
       "PROCTOR_SHUFFLE_SEED is ` 1`, should be a number."},
      {{"--shuffle-seed=1"},
       {{"PROCTOR_SHUFFLE_SEED", "x"}},
       Kind::kFailed,
       "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      // Time thresholds are read at the ensure-time step, before shuffle.
      {{"-Zunstable-options", "--report-time", "--shuffle-seed=x"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_TIME_UNIT", "5"}},
       Kind::kFatal,
       "Duration variable PROCTOR_TIME_UNIT expected to have 2 numbers separated by comma, "
       "but got 5"},
      {{"--report-time"},
       {{"PROCTOR_TIME_UNIT", "5"}},
       Kind::kFailed,
       "The \"report-time\" flag is only accepted on the nightly compiler with -Z "
       "unstable-options"},
      {{"-Zunstable-options"},
       {{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_TIME_UNIT", "5"}},
       Kind::kReady,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto outcome = parse(c.args, c.env);
    EXPECT_EQ(outcome.kind, c.kind);
    // For a run that is ready the expected message is empty, the same as seen() returns.
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST(ParseRunOptions, TimeThresholdsPresentWithEitherTimeFlag) {
  const FakeEnvironment env{{"PROCTOR_UNSTABLE", ""}, {"PROCTOR_TIME_INTEGRATION", "1,2"}};
  // The argument texts are gone after this statement. Reading the thresholds is still fine, as
  // they are plain numbers and not views.
  auto report = parse({"-Zunstable-options", "--report-time"}, env);
  ASSERT_TRUE(report.options.time_thresholds.has_value());
  // "--report-time" only reports slow tests. "--ensure-time" below also sets excess_is_error,
  // while both take their limits from the same variables.
  EXPECT_FALSE(report.options.time_thresholds->excess_is_error);
  EXPECT_EQ(report.options.time_thresholds->integration_limits, (TimeLimits{1, 2}));
  auto ensure = parse({"-Zunstable-options", "--ensure-time"}, env);
  ASSERT_TRUE(ensure.options.time_thresholds.has_value());
  EXPECT_TRUE(ensure.options.time_thresholds->excess_is_error);
  // The time variable alone does not switch the thresholds on; one of the two flags is needed.
  EXPECT_FALSE(parse({"-Zunstable-options"}, env).options.time_thresholds.has_value());
}

// The size is meant to make repeated scans or copies of the argument list show up as a slow test.
TEST(ParseRunOptions, ManyArgumentsParseLinearly) {
  std::vector<std::string> storage;
  // The storage must be complete before any view is taken. Growing the vector moves its strings,
  // and a short string may keep its characters inside the object, so earlier views would dangle.
  for (int i = 0; i < 100000; ++i) storage.push_back("filter" + std::to_string(i));
  std::vector<std::string_view> args{"prog"};
  for (const auto& s : storage) {
    // Each text is added twice, first as the value of "--skip" and then as a free argument, so
    // 100000 texts give 100000 patterns and as many filters.
    args.emplace_back("--skip");
    args.emplace_back(s);
    args.emplace_back(s);
  }
  const FakeEnvironment env;
  const auto outcome = seen(parse_run_options(args, env));
  ASSERT_EQ(outcome.kind, Kind::kReady);
  EXPECT_EQ(outcome.options.filters.size(), 100000U);
  EXPECT_EQ(outcome.options.skip_patterns.size(), 100000U);
  // The last pattern shows that order is kept to the end, as the numbering starts at 0.
  EXPECT_EQ(outcome.options.skip_patterns.back(), "filter99999");
}

}  // namespace
}  // namespace proctor

// Command-line errors and arguments that are not UTF-8, end to end: the
// exact stderr line, an empty stdout and status 101.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace proctor::testing {
namespace {

TEST(CommandLineErrors, OneLineOnStderrNothingOnStdout) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Text without the "error: " prefix and the final newline, which the comparison below adds. It
    // also labels the case in a failure's trace.
    const char* message;
  } cases[] = {
      {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--hel"}, {}, "Unrecognized option: 'hel'"},
      {{"-hx"}, {}, "Unrecognized option: 'x'"},
      {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
      {{"--list="}, {}, "Option 'list' does not take an argument"},
      {{"--color"}, {}, "Argument to option 'color' missing"},
      {{"-Z", "unstable-options"}, {}, "the option `Z` is only accepted on the nightly compiler"},
      {{"-Z", "unstable"}, {kUnstable}, "Unrecognized option to `Z`"},
      {{"--shuffle"},
       {},
       "The \"shuffle\" flag is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--ignored", "--include-ignored"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
      {{"--color=bogus"}, {}, "argument for --color must be auto, always, or never (was bogus)"},
      {{"--format", "json"},
       {},
       "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"},
      {{"--format", "xml"},
       {},
       "argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"--logfile", "out.txt", "--color=x"},
       {},
       "argument for --color must be auto, always, or never (was x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case brings its own environment: with kUnstable, `-Z` gets as far as having its value
    // checked, and without it the option itself is refused.
    const auto r = run_proctor(c.args, c.env);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("error: ") + c.message + "\n");
  }
}

// The bad argument comes after `--bogus` or `-h` in some cases, yet neither an unknown option nor
// the help is reported, which shows that all arguments are checked first. Positions count from 1
// here because the program name is argument 0. In the report, quotes and backslashes get a
// backslash, and control and non-ASCII bytes become two-digit hex, so a tab prints as \x09.
TEST(CommandLineErrors, ArgumentThatIsNotUtf8IsFatalBeforeParsing) {
  const struct {
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {{"\xff"}, "fatal error: argument 1 is not valid UTF-8: \"\\xff\"\n"},
      {{"--bogus", "a\"b\\c\xc0\xaf"},
       "fatal error: argument 2 is not valid UTF-8: \"a\\\"b\\\\c\\xc0\\xaf\"\n"},
      {{"--color", "\xed\xa0\x80"},  // a surrogate
       "fatal error: argument 2 is not valid UTF-8: \"\\xed\\xa0\\x80\"\n"},
      {{"-h", "\xf4\x90\x80\x80"},  // above U+10FFFF
       "fatal error: argument 2 is not valid UTF-8: \"\\xf4\\x90\\x80\\x80\"\n"},
      {{"ok \xc3\xa9", "tab\there\x7f\xe2\x82"},
       "fatal error: argument 2 is not valid UTF-8: \"tab\\x09here\\x7f\\xe2\\x82\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const auto r = run_proctor(c.args);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.report);
  }
}

// Fills in the whole argument list itself, because the byte under test is in the program name. The
// valid `--list` after it must not be acted on.
TEST(CommandLineErrors, ProgramNameIsArgumentZero) {
  ChildProcess spec;
  spec.args = {"prog\xfe", "--list"};
  const auto r = run_process(spec);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "fatal error: argument 0 is not valid UTF-8: \"prog\\xfe\"\n");
}

// A two-byte and a three-byte character, one in a name filter and one in an option's value, must
// pass the check and give the ordinary run report.
TEST(CommandLineErrors, NonAsciiUtf8IsAccepted) {
  const auto r = run_proctor({"caf\xc3\xa9", "--skip=\xe2\x82\xac"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(mask_finished_time(r.out), kRunReport);
}

}  // namespace
}  // namespace proctor::testing

// The environment settings end to end: where each variable is consulted,
// which values are accepted and what a malformed one does.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace proctor::testing {
namespace {

TEST(ThreadCountVariable, MalformedValueStopsARunBeforeAnyOutput) {
  // Zero, a sign, nothing, a space on either side, a word, and 2^64, which is one more than a
  // 64-bit unsigned integer can hold.
  for (const char* value : {"0", "-1", "", " 2", "2 ", "two", "18446744073709551616"}) {
    SCOPED_TRACE(value);
    TempDir dir;
    ChildProcess spec;
    spec.args = {"proctor", "--logfile", "log"};
    // The log path is relative, so a log file would appear in this temporary directory, where the
    // last check looks for it.
    spec.cwd = dir.path();
    spec.env = {std::string("PROCTOR_TEST_THREADS=") + value};
    const auto r = run_process(spec);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    // The deprecation warning ends without a newline, so the fatal error follows it on the same
    // line.
    EXPECT_EQ(r.err, std::string("warning: `--logfile` is deprecated"
                                 "fatal error: PROCTOR_TEST_THREADS is `") +
                         value + "`, should be a positive integer.\n");
    // No value means there is no such file: the run has to stop before it creates the log.
    EXPECT_EQ(read_file(dir.file("log")), std::nullopt);
  }
}

// Both settings are bad, as the log's directory does not exist. Just the thread count is reported,
// so it is checked before the log is opened.
TEST(ThreadCountVariable, ReportedBeforeAnUncreatableLogFile) {
  const auto r = run_proctor({"--logfile=/nonexistent/dir/log"}, {"PROCTOR_TEST_THREADS=x"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err,
            "warning: `--logfile` is deprecated"
            "fatal error: PROCTOR_TEST_THREADS is `x`, should be a positive integer.\n");
}

// The first two rows are accepted: a plus sign and leading zeros are fine. In the others "bogus"
// must go unread, because the option gives the count, or the run lists, prints help or has an
// argument that is not UTF-8. The check is that the variable's name is absent from stderr, not how
// the run ends.
TEST(ThreadCountVariable, AcceptedOrNotConsulted) {
  const struct {
    std::vector<std::string> args;
    const char* value;
  } cases[] = {
      {{}, "+4"},
      {{}, "007"},
      {{"--test-threads", "2"}, "bogus"},
      {{"--list"}, "bogus"},
      {{"-h"}, "bogus"},
      {{"\xff"}, "bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto r = run_proctor(c.args, {std::string("PROCTOR_TEST_THREADS=") + c.value});
    EXPECT_EQ(r.err.find("PROCTOR_TEST_THREADS"), std::string::npos) << r.err;
  }
  // Not UTF-8 counts as unset.
  const auto r = run_proctor({}, {"PROCTOR_TEST_THREADS=\xff"});
  EXPECT_EQ(r.exit_status, 0);
}

// The colour and the format are wrong as well, but the seed, 2^64 and so out of range, is the one
// reported: it is read before those two options are judged. kUnstable has to be in the
// environment, or -Zunstable-options itself is refused.
TEST(ShuffleSeedVariable, MalformedValueWinsOverLaterOptionErrors) {
  const auto r = run_proctor({"-Zunstable-options", "--color=bad", "--format=xml"},
                             {kUnstable, "PROCTOR_SHUFFLE_SEED=18446744073709551616"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "fatal error: PROCTOR_SHUFFLE_SEED is `18446744073709551616`, should be a number.\n");
}

// "letters" would be fatal if it were read. The first and last rows lack -Zunstable-options, and
// the middle one gives the seed as an option.
TEST(ShuffleSeedVariable, IgnoredWithoutTheUnstableOptionsOrWithTheOption) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"-Zunstable-options", "--shuffle-seed=1"}, {"--list"}}) {
    const auto r = run_proctor(args, {kUnstable, "PROCTOR_SHUFFLE_SEED=letters"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

TEST(TimeThresholdVariables, ReadOnlyWithATimeFlagAndTheUnstableOptions) {
  // A value is split at its first comma: "100," leaves an empty second number, and "1,2,3" leaves
  // "2,3". The first number is the warning time and may equal the critical one, so "5,5" passes
  // and "5,4" does not, even with --list. In the last row no time flag is given, so "x" goes
  // unread.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* fatal;  // nullptr: accepted
  } cases[] = {
      {{"-Zunstable-options", "--report-time"},
       {kUnstable, "PROCTOR_TIME_UNIT=100"},
       "Duration variable PROCTOR_TIME_UNIT expected to have 2 numbers separated by comma, but got "
       "100"},
      {{"-Zunstable-options", "--ensure-time"},
       {kUnstable, "PROCTOR_TIME_INTEGRATION=100,"},
       "Duration value in variable PROCTOR_TIME_INTEGRATION is expected to be a number, but got "},
      {{"-Zunstable-options", "--ensure-time"},
       {kUnstable, "PROCTOR_TIME_DOCTEST=1,2,3"},
       "Duration value in variable PROCTOR_TIME_DOCTEST is expected to be a number, but got 2,3"},
      {{"-Zunstable-options", "--report-time", "--list"},
       {kUnstable, "PROCTOR_TIME_UNIT=5,4"},
       "Test execution warn time should be less or equal to the critical time"},
      {{"-Zunstable-options", "--report-time"},
       {kUnstable, "PROCTOR_TIME_UNIT=5,5", "PROCTOR_TIME_INTEGRATION=x"},
       "Duration variable PROCTOR_TIME_INTEGRATION expected to have 2 numbers separated by comma, "
       "but got x"},
      {{"-Zunstable-options", "--report-time"}, {kUnstable, "PROCTOR_TIME_UNIT=5,5"}, nullptr},
      {{"-Zunstable-options"}, {kUnstable, "PROCTOR_TIME_UNIT=x"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fatal ? c.fatal : "accepted");
    const auto r = run_proctor(c.args, c.env);
    if (c.fatal) {
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("fatal error: ") + c.fatal + "\n");
    } else {
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
    }
  }
  // Without the unstable options the flag itself is the error.
  const auto r = run_proctor({"--report-time"}, {"PROCTOR_TIME_UNIT=x"});
  // The malformed unit is not mentioned, so the flag is refused before the variable is read.
  EXPECT_EQ(r.err,
            "error: The \"report-time\" flag is only accepted on the nightly compiler with -Z "
            "unstable-options\n");
}

TEST(Variables, NotConsultedWhenParsingFailsOrTheGateRejects) {
  // All three values are malformed, so reading one of them too early would show up as a different
  // message.
  const std::vector<std::string> bad_env = {"PROCTOR_SHUFFLE_SEED=x", "PROCTOR_TIME_UNIT=x",
                                            "PROCTOR_TEST_THREADS=x"};
  const auto parse_failure =
      run_proctor({"-Zunstable-options", "--report-time", "--bogus"}, bad_env);
  // PROCTOR_UNSTABLE is missing here too, yet the unknown option is what gets reported: parsing
  // comes before the gate.
  EXPECT_EQ(parse_failure.err, "error: Unrecognized option: 'bogus'\n");
  const auto gate = run_proctor({"-Zunstable-options", "--report-time"}, bad_env);
  // These options parse, so the run gets as far as the gate, which refuses `Z` before a variable
  // is read.
  EXPECT_EQ(gate.err, "error: the option `Z` is only accepted on the nightly compiler\n");
}

}  // namespace
}  // namespace proctor::testing

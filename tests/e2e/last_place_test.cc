// Where a test was last known to be (tests/e2e/places): a test that
// crashes, aborts or is ended at its time limit is reported with the last
// check it reached and the section it was in, in every format, in a worker
// and in the harness's own process.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

// Every test of the suite in name order, as one worker reports them.
const std::vector<ExampleTest>& place_tests() {
  static const std::vector<ExampleTest> tests = {
      example("places::a_passing_test_in_a_section"),
      example("places::aborts_after_a_failing_check")
          .failing("{L}: expectation failed: 2 + 2 == 5\n   left: 4\n  right: 5\n"
                   "terminated by signal 6 (SIGABRT)\n   last check reached: {L}",
                   "PROCTOR_EXPECT_EQ(2 + 2, 5)"),
      example("places::crashes_after_a_check")
          .failing("terminated by signal 11 (SIGSEGV)\n   last check reached: {L}",
                   "PROCTOR_EXPECT_EQ(1 + 1, 2)"),
      example("places::crashes_before_any_check").failing("terminated by signal 11 (SIGSEGV)"),
      example("places::crashes_in_a_section")
          .failing("terminated by signal 11 (SIGSEGV)\n   last check reached: {L} (in section: "
                   "parsing / empty input)",
                   "PROCTOR_EXPECT(sizeof(int) >= 2)"),
      example("places::hangs_in_a_section")
          .failing("timed out after 0.3 s\n   last check reached: {L} (in section: waiting for "
                   "a reply)",
                   "PROCTOR_ASSERT_NO_THROW"),
      example("places::returns_late")
          .failing("timed out after 0.1 s\n   last check reached: {L}", "PROCTOR_EXPECT_LT(1, 2)"),
  };
  return tests;
}

Selection everything() {
  return select_from(place_tests(), [](const ExampleTest&) { return true; });
}

TEST(LastPlace, ACrashOrAHangSaysWhereTheTestWasInEveryFormat) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto r = run_example({"--format", f.name, "--test-threads", "1"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, everything()));
  }
}

Selection only(const std::vector<std::string_view>& names) {
  return select_from(place_tests(), [&](const ExampleTest& t) {
    return std::find(names.begin(), names.end(), t.name) != names.end();
  });
}

TEST(LastPlace, ATestDoesNotInheritThePlaceOfTheOneBeforeInItsWorker) {
  // One worker runs both: the first reaches a check in a section and
  // passes; the second crashes before any check of its own.
  const std::vector<std::string_view> names = {"places::a_passing_test_in_a_section",
                                               "places::crashes_before_any_check"};
  const auto r =
      run_example({"--test-threads", "1", "--exact", std::string(names[0]), std::string(names[1])});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(only(names)));
}

TEST(LastPlaceInProcess, ATestThatReturnsPastItsLimitSaysItsLastCheck) {
  const Selection s = only({"places::returns_late"});
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    const auto r = run_example(
        {"--force-run-in-process", "--format", f.name, "--exact", "places::returns_late"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, s));
  }
}

TEST(LastPlaceInProcess, ACrashEndsTheHarnessBySignalAfterSayingWhere) {
  const std::string path = source_file("places::x");
  const struct {
    const char* test;
    int signal;
    std::string err;
  } cases[] = {
      {"places::crashes_in_a_section", SIGSEGV,
       "places::crashes_in_a_section: last check reached: " + path + ":" +
           std::to_string(line_of(path, "PROCTOR_EXPECT(sizeof(int) >= 2)")) +
           " (in section: parsing / empty input)\n"},
      {"places::aborts_after_a_failing_check", SIGABRT,
       "places::aborts_after_a_failing_check: last check reached: " + path + ":" +
           std::to_string(line_of(path, "PROCTOR_EXPECT_EQ(2 + 2, 5)")) + "\n"},
      // Nothing reached, nothing said.
      {"places::crashes_before_any_check", SIGSEGV, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    const auto r = run_example({"--force-run-in-process", "--exact", c.test});
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace proctor::testing::suite

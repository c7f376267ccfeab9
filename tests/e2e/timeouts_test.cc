// Time limits end to end (tests/e2e/timeouts): tests that hang past their
// limits are ended with everything they started and fail with what they
// wrote, and the run goes on without them, in every format, with one
// worker and several; PROCTOR_TEST_TIMEOUT bounds the tests without a
// limit of their own; in the harness's process a limit is held against a
// test when it returns.
#include <signal.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

// A test ended at its limit; `last_check`, when given, is the text of the
// line of the last check it reached.
ExampleTest timing_out(std::string_view name, std::string_view limit, std::string_view wrote,
                       std::string_view last_check = {}) {
  static std::deque<std::string> messages;
  std::string message = "timed out after " + std::string(limit) + " s";
  if (!last_check.empty()) {
    const std::string path = std::string(PROCTOR_EXAMPLE_SOURCES) + "/timeouts_tests.cc";
    message += "\n   last check reached: " + path + ":" + std::to_string(line_of(path, last_check));
  }
  messages.push_back(std::move(message));
  return example(name).failing(messages.back()).writing(wrote, "", wrote);
}

// Every test of the table in name order.
const std::vector<ExampleTest>& timeout_tests() {
  static const std::vector<ExampleTest> tests = [] {
    std::vector<ExampleTest> all = {
        timing_out("late_harness::returns_late_while_the_harness_sleeps", "0.2",
                   "the harness is stopped\n"),
        example("limits::case_hangs[0]").writing("pausing for 0 ms\n", "", "pausing for 0 ms\n"),
        timing_out("limits::case_hangs[1]", "0.75", "pausing for 60000 ms\n"),
        example("limits::case_hangs[2]").writing("pausing for 10 ms\n", "", "pausing for 10 ms\n"),
        example("limits::finishes_within_its_limit"),
        example("limits::fixture_finishes_within_its_limit")
            .writing("connection opened\nconnection closed\n", "",
                     "connection opened\nconnection closed\n"),
        timing_out("limits::fixture_hangs", "0.5", "connection opened\nsending the request\n"),
        timing_out("limits::hangs_with_a_child", "1", "waiting for a reply that never comes\n",
                   "PROCTOR_ASSERT(note_child(child));"),
        timing_out("limits::oversleeps_and_returns", "0.2", "taking a nap\n"),
        timing_out("limits::oversleeps_where_a_failure_is_expected", "0.2", "")
            .marked_should_fail(),
    };
    static std::deque<std::string> quick_names;
    for (int i = 0; i < 1000; ++i) {
      std::string number = std::to_string(1000 + i).substr(1);
      quick_names.push_back("quick::passes_" + number);
      all.push_back(example(quick_names.back()));
    }
    all.push_back(example("unlimited::sleeps_two_seconds")
                      .writing("sleeping for two seconds\n", "", "sleeping for two seconds\n"));
    return all;
  }();
  return tests;
}

/// The named tests, in name order, the others filtered out.
Selection only(std::vector<std::string_view> names) {
  Selection s;
  for (const auto& t : timeout_tests()) {
    if (std::find(names.begin(), names.end(), t.name) != names.end()) {
      s.tests.push_back(&t);
    } else {
      ++s.filtered_out;
    }
  }
  return s;
}

/// The tests whose names start with none of `prefixes` (as `--skip`
/// selects them here), in name order.
Selection skipping(const std::vector<std::string_view>& prefixes) {
  Selection s;
  for (const auto& t : timeout_tests()) {
    if (std::any_of(prefixes.begin(), prefixes.end(),
                    [&](std::string_view p) { return t.name.starts_with(p); })) {
      ++s.filtered_out;
    } else {
      s.tests.push_back(&t);
    }
  }
  return s;
}

/// The selection of `--exact names...`.
std::vector<std::string> exact(const std::vector<std::string_view>& names) {
  std::vector<std::string> args = {"--exact"};
  for (const auto name : names) args.emplace_back(name);
  return args;
}

// The hanging tests' limits and the sleeps of the others, added up: one
// worker runs them one after the other.
constexpr long long kSerialMs = 1000 + 500 + 750 + 200 + 200 + 500 + 200;
// What a busy machine may add to a run: far less than the hangs' minute.
constexpr long long kSlackMs = 3000;

constexpr char kPidFileVariable[] = "PROCTOR_E2E_CHILD_PID_FILE";

/// Whether `pid` has ended (exited, or a zombie nobody reaps), waiting up
/// to a second for it.
bool ended(pid_t pid) {
  const long long deadline = now_ms() + 1000;
  while (true) {
    const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const auto close = stat->rfind(')');
    if (close != std::string::npos && close + 2 < stat->size() &&
        ((*stat)[close + 2] == 'Z' || (*stat)[close + 2] == 'X')) {
      return true;
    }
    if (now_ms() > deadline) return false;
    usleep(20 * 1000);
  }
}

/// The seconds of a pretty --report-time line "test NAME ... RESULT <s>".
double reported_seconds(const std::string& out, std::string_view name) {
  const std::string start = "test " + std::string(name) + " ... ";
  const auto at = out.find(start);
  if (at == std::string::npos) return -1;
  const auto open = out.find('<', at);
  const auto end = out.find('\n', at);
  if (open == std::string::npos || open > end) return -1;
  return std::stod(out.substr(open + 1));
}

struct TimedRun {
  ProcessResult result;
  long long wall_ms = 0;
};

TimedRun timed_run(const std::vector<std::string>& args, std::vector<std::string> env) {
  const long long started = now_ms();
  TimedRun run;
  run.result = run_example(args, std::move(env));
  run.wall_ms = now_ms() - started;
  return run;
}

// Every format with one worker and with three: each hanging test is ended
// at its limit with its child, fails with what it wrote, and every other
// test is reported once.
TEST(TimeLimits, HangingTestsAreEndedAndTheRunGoesOn) {
  const Selection s = skipping({"late_harness::", "unlimited::"});
  for (const char* threads : {"1", "3"}) {
    for (const auto& f : kFormats) {
      SCOPED_TRACE(std::string(f.name) + " with " + threads + " workers");
      TempDir dir;
      const std::string pid_file = dir.file("child.pid");
      const std::string marker = run_marker();
      const auto run =
          timed_run({"--format", f.name, "--skip", "late_harness::", "--skip", "unlimited::"},
                    {std::string("PROCTOR_TEST_THREADS=") + threads, marker,
                     kPidFileVariable + ("=" + pid_file)});
      const auto& r = run.result;
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      EXPECT_LT(run.wall_ms, kSerialMs + kSlackMs);
      if (std::string_view(threads) == "1") {
        EXPECT_EQ(mask_times(r.out), report(f.format, s));
      } else {
        expect_in_any_order(f.format, r.out, s);
      }
      // The child was started, and went with the test's worker.
      const auto pid = read_file(pid_file);
      ASSERT_TRUE(pid.has_value());
      const auto child = static_cast<pid_t>(std::stol(*pid));
      EXPECT_TRUE(ended(child)) << "child " << child;
      // Not left to sleep through the rest of its minute.
      if (!ended(child)) (void)kill(child, SIGKILL);
      EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
    }
  }
}

// The worker that takes over after a test ran out of time starts clean:
// the tests after it show only their own output.
TEST(TimeLimits, TheNextTestsShowOnlyTheirOwnOutput) {
  Selection s = skipping({"late_harness::", "quick::", "unlimited::"});
  s.show_output = true;
  const auto r = run_example({"--show-output", "--test-threads", "1", "--skip",
                              "late_harness::", "--skip", "quick::", "--skip", "unlimited::"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

// A harness that sleeps through a test's deadline (here stopped by the
// test) finds its result waiting when it runs again: a test that ran past
// its limit fails all the same.
TEST(TimeLimits, AResultPastTheLimitFailsWhenTheHarnessWasLate) {
  const std::vector<std::string_view> names = {
      "late_harness::returns_late_while_the_harness_sleeps"};
  auto args = exact(names);
  args.insert(args.end(), {"--test-threads", "1"});
  const auto r = run_example(args);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(only(names)));
}

// A test is ended at its limit, not long after: the time reported for it
// is its limit, give or take a busy machine.
TEST(TimeLimits, TestsEndAtTheirLimits) {
  const auto run =
      timed_run({"--report-time", "--test-threads", "1", "--exact", "limits::hangs_with_a_child",
                 "limits::fixture_hangs", "limits::case_hangs[1]"},
                {});
  EXPECT_EQ(run.result.exit_status, 101);
  const struct {
    const char* name;
    double limit;
  } cases[] = {{"limits::hangs_with_a_child", 1.0},
               {"limits::fixture_hangs", 0.5},
               {"limits::case_hangs[1]", 0.75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double seconds = reported_seconds(run.result.out, c.name);
    EXPECT_GE(seconds, c.limit) << run.result.out;
    EXPECT_LT(seconds, c.limit + 1.5) << run.result.out;
  }
}

TEST(TimeoutVariable, LimitsTestsWithoutTheAttribute) {
  Selection s = only({"unlimited::sleeps_two_seconds"});
  const ExampleTest late =
      timing_out("unlimited::sleeps_two_seconds", "0.5", "sleeping for two seconds\n");
  s.tests = {&late};
  s.timed = true;
  const auto run = timed_run({"--report-time", "--exact", "unlimited::sleeps_two_seconds"},
                             {"PROCTOR_TEST_TIMEOUT=0.5"});
  EXPECT_EQ(run.result.exit_status, 101);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(mask_times(run.result.out), pretty_report(s));
  // Ended, not left to finish its two seconds.
  EXPECT_LT(reported_seconds(run.result.out, late.name), 1.9) << run.result.out;
}

TEST(TimeoutVariable, TheAttributeWins) {
  // Shorter than the hang's limit, and than the sleep of a test whose own
  // limit is longer; a test without the attribute has the variable's.
  const std::vector<std::string_view> names = {"limits::finishes_within_its_limit",
                                               "limits::hangs_with_a_child", "quick::passes_000"};
  for (const char* value : {"0.3", "30"}) {
    SCOPED_TRACE(value);
    auto args = exact(names);
    args.insert(args.end(), {"--test-threads", "1"});
    const auto run = timed_run(args, {std::string("PROCTOR_TEST_TIMEOUT=") + value});
    EXPECT_EQ(run.result.exit_status, 101);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(mask_times(run.result.out), pretty_report(only(names)));
    EXPECT_LT(run.wall_ms, 1000 + 500 + kSlackMs);
  }
}

TEST(TimeoutVariable, MalformedValueStopsTheRunBeforeAnyOutput) {
  for (const char* value :
       {"", "0", "-1", "abc", "1e3", "0.0", "1.", ".5", " 1", "1 ", "+1", "1,5", "4000000.001"}) {
    SCOPED_TRACE(std::string("`") + value + "`");
    TempDir dir;
    const std::string pid_file = dir.file("child.pid");
    const auto r = run_example(
        {}, {std::string("PROCTOR_TEST_TIMEOUT=") + value, kPidFileVariable + ("=" + pid_file)});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("fatal error: PROCTOR_TEST_TIMEOUT is `") + value +
                         "`, should be a positive number of seconds.\n");
    // No test ran.
    EXPECT_EQ(read_file(pid_file), std::nullopt);
  }
}

TEST(TimeoutVariable, WellFormedValuesAreAccepted) {
  for (const char* value : {"30", "2.5", "007", "0.75", "4000000", "1.0000"}) {
    SCOPED_TRACE(value);
    const auto r =
        run_example(exact({"quick::passes_000"}), {std::string("PROCTOR_TEST_TIMEOUT=") + value});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), pretty_report(only({"quick::passes_000"})));
  }
}

// In the harness's process a test cannot be ended: it fails once it
// returns after its limit, with what it wrote.
TEST(TimeLimitsInProcess, HeldAgainstATestWhenItReturns) {
  const std::vector<std::string_view> names = {"limits::case_hangs[0]",
                                               "limits::finishes_within_its_limit",
                                               "limits::fixture_finishes_within_its_limit",
                                               "limits::oversleeps_and_returns",
                                               "limits::oversleeps_where_a_failure_is_expected",
                                               "quick::passes_999"};
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto args = exact(names);
    args.insert(args.end(), {"--force-run-in-process", "--format", f.name});
    const auto r = run_example(args);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, only(names)));
  }
}

TEST(TimeLimitsInProcess, TheVariableIsHeldAgainstATestWhenItReturns) {
  Selection s = only({"unlimited::sleeps_two_seconds"});
  const ExampleTest late =
      timing_out("unlimited::sleeps_two_seconds", "0.5", "sleeping for two seconds\n");
  s.tests = {&late};
  const auto run = timed_run({"--force-run-in-process", "--exact", "unlimited::sleeps_two_seconds"},
                             {"PROCTOR_TEST_TIMEOUT=0.5"});
  EXPECT_EQ(run.result.exit_status, 101);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(mask_times(run.result.out), pretty_report(s));
  // It had its two seconds.
  EXPECT_GE(run.wall_ms, 2000);
}

}  // namespace
}  // namespace proctor::testing::suite

// A suite under the variables an external test runner (Bazel's, or one
// modelled on it) sets: the filter, fail-fast, the run's time limit, the
// shuffle seed of repeated runs, the marker of an unfinished run and the
// files for warnings and infrastructure failures. And the executable
// without tests under all of them at once: nothing it writes changes.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor::testing {
namespace {

constexpr char kUnstable[] = "PROCTOR_UNSTABLE=1";

ProcessResult run_suite(std::vector<std::string> args, std::vector<std::string> env) {
  ChildProcess spec;
  spec.program = PROCTOR_RUNNER_SUITE;
  spec.args = {spec.program};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = std::move(env);
  spec.env.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0");
  return run_process(spec);
}

// The result lines of a pretty report, "test NAME ... RESULT", in order.
std::vector<std::string> result_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("test ", 0) == 0 && line.find(" ... ") != std::string::npos) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> passed(std::vector<std::string> names) {
  for (auto& name : names) name = "test runner::" + name + " ... ok";
  return names;
}

// Every test of runner::, in name order.
const std::vector<std::string> kRunnerInOrder = {
    "test runner::alpha ... ok",
    "test runner::bravo ... ok",
    "test runner::charlie ... ok",
    "test runner::delta_fails ... FAILED",
    "test runner::echo ... ok",
    "test runner::foxtrot ... ok",
    "test runner::premature_exit_file_exists ... FAILED",
};

std::vector<std::string> all_in_order() {
  std::vector<std::string> lines = {"test alarms::ends_by_sigalrm ... ignored"};
  lines.insert(lines.end(), kRunnerInOrder.begin(), kRunnerInOrder.end());
  lines.emplace_back("test slow::waits_forever ... ignored");
  return lines;
}

// "finished in 0.00s" for any time.
std::string mask_time(std::string text) {
  const std::string marker = "finished in ";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('s', at + marker.size());
  return text.replace(at + marker.size(), end - at - marker.size(), "0.00");
}

TEST(TestRunnerVariables, TheRunnersFilterSelectsWhenTheCommandLineHasNone) {
  const struct {
    std::vector<std::string> args;
    std::string filter;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, "bravo", passed({"bravo"})},
      {{}, "ha", passed({"alpha", "charlie"})},
      // The command line's filter wins over the runner's.
      {{"echo"}, "bravo", passed({"echo"})},
      // So do --exact and --skip, which apply to the runner's filter too.
      {{"--exact"}, "runner::alpha", passed({"alpha"})},
      {{"--skip", "alpha"}, "ha", passed({"charlie"})},
      {{}, "nothing matches", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> args = {"--test-threads=1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = run_suite(args, {"TESTBRIDGE_TEST_ONLY=" + c.filter});
    EXPECT_EQ(result_lines(result.out), c.expected);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // A listing shows the same selection.
    args.emplace_back("--list");
    const auto listed = run_suite(args, {"TESTBRIDGE_TEST_ONLY=" + c.filter});
    std::string expected_listing;
    for (const auto& line : c.expected) {
      const std::string suffix = " ... ok";
      expected_listing += line.substr(5, line.size() - 5 - suffix.size()) + ": test\n";
    }
    EXPECT_EQ(listed.out.substr(0, expected_listing.size()), expected_listing);
  }
}

TEST(TestRunnerVariables, TheRunnersFailFastStopsAfterTheFirstFailure) {
  const auto all = all_in_order();
  const std::vector<std::string> stopped(all.begin(), all.begin() + 5);
  const struct {
    const char* value;
    std::vector<std::string> expected;
  } cases[] = {
      {"1", stopped},
      {"yes", stopped},
      {"0", all_in_order()},
      {"", all_in_order()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TESTBRIDGE_TEST_RUNNER_FAIL_FAST=") + c.value);
    // No gate, no -Z: the runner's request is not an unstable option.
    const auto result = run_suite({"--test-threads=1"},
                                  {std::string("TESTBRIDGE_TEST_RUNNER_FAIL_FAST=") + c.value});
    EXPECT_EQ(result_lines(result.out), c.expected);
    EXPECT_EQ(result.exit_status, 101);
  }
}

TEST(TestRunnerVariables, TheMarkerFileExistsWhileTheRunLastsAndGoesAtItsEnd) {
  TempDir dir;
  const std::string marker = dir.file("premature");
  // A run that passes and one that fails both finish: the marker goes.
  const struct {
    const char* filter;
    int status;
  } cases[] = {{"premature_exit_file_exists", 0}, {"a", 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const auto result = run_suite({c.filter}, {"TEST_PREMATURE_EXIT_FILE=" + marker});
    EXPECT_EQ(result.exit_status, c.status) << result.out << result.err;
    EXPECT_FALSE(read_file(marker).has_value());
  }
  // Where it cannot be made the run does not start.
  const auto refused = run_suite({}, {"TEST_PREMATURE_EXIT_FILE=" + dir.file("missing/premature")});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "fatal error: Failed to create the premature-exit file `" +
                dir.file("missing/premature") +
                "` (TEST_PREMATURE_EXIT_FILE): no_such_file_or_directory: No such file "
                "or directory (os error 2)\n");
  EXPECT_EQ(refused.exit_status, 101);
}

TEST(TestRunnerVariables, TheRunsTimeLimitEndsTheTestsAndTheReportIsComplete) {
  TempDir dir;
  const std::string marker = dir.file("premature");
  const std::string warnings = dir.file("warnings");
  const std::string xml = dir.file("test.xml");
  // A limit of 2 s ends the tests after 1 s.
  const auto result =
      run_suite({"--include-ignored", "--test-threads=2", "o"},
                {"TEST_TIMEOUT=2", "TEST_PREMATURE_EXIT_FILE=" + marker,
                 "TEST_WARNINGS_OUTPUT_FILE=" + warnings, "XML_OUTPUT_FILE=" + xml});
  EXPECT_EQ(result.signal, SIGTERM) << result.out << result.err;
  const auto lines = result_lines(result.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "test runner::echo ... ok"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "test slow::waits_forever ... FAILED"),
            lines.end());
  EXPECT_NE(result.out.find("interrupted by signal 15 (SIGTERM)"), std::string::npos);
  // The run did not finish: the marker stays, for the runner to see.
  EXPECT_EQ(read_file(marker), std::optional<std::string>(""));
  EXPECT_EQ(read_file(warnings),
            std::optional<std::string>("the tests still running were ended after 1 s, before the "
                                       "run's time limit of 2 s (TEST_TIMEOUT)\n"));
  const auto document = read_file(xml);
  ASSERT_TRUE(document.has_value());
  EXPECT_NE(document->find("name=\"waits_forever\""), std::string::npos);
  EXPECT_NE(document->find("name=\"echo\""), std::string::npos);
}

// The run's deadline takes SIGALRM in the harness; a test that gets its
// own alarm still dies of it.
TEST(TestRunnerVariables, ATestsOwnAlarmKeepsItsDefaultAction) {
  const auto result = run_suite(
      {"--ignored", "--test-threads=1", "--exact", "alarms::ends_by_sigalrm"}, {"TEST_TIMEOUT=60"});
  EXPECT_EQ(result_lines(result.out),
            std::vector<std::string>{"test alarms::ends_by_sigalrm ... FAILED"});
  EXPECT_NE(result.out.find("terminated by signal 14 (SIGALRM)"), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_status, 101);
}

TEST(TestRunnerVariables, MalformedTimeLimitsAndSeedsStopARunWithTests) {
  const struct {
    std::string variable;
    std::string message;
  } cases[] = {
      {"TEST_TIMEOUT=soon",
       "TEST_TIMEOUT is `soon`, should be a positive whole number of seconds."},
      {"TEST_TIMEOUT=0", "TEST_TIMEOUT is `0`, should be a positive whole number of seconds."},
      {"TEST_TIMEOUT=1.5", "TEST_TIMEOUT is `1.5`, should be a positive whole number of seconds."},
      {"TEST_RANDOM_SEED=-1", "TEST_RANDOM_SEED is `-1`, should be a number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const auto result = run_suite({}, {c.variable});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "fatal error: " + c.message + "\n");
    EXPECT_EQ(result.exit_status, 101);
  }
}

// The order of the tests that a shuffled run starts, one worker.
std::vector<std::string> shuffled_order(std::vector<std::string> options,
                                        std::vector<std::string> env) {
  std::vector<std::string> args = {"-Zunstable-options", "--test-threads=1", "runner::"};
  args.insert(args.end(), options.begin(), options.end());
  env.emplace_back(kUnstable);
  return result_lines(run_suite(args, env).out);
}

TEST(TestRunnerVariables, TheRunnersSeedOrdersAShuffledRun) {
  const auto one = shuffled_order({"--shuffle"}, {"TEST_RANDOM_SEED=1"});
  EXPECT_EQ(shuffled_order({"--shuffle"}, {"TEST_RANDOM_SEED=1"}), one);
  EXPECT_EQ(shuffled_order({"--shuffle-seed=1"}, {}), one);
  // Each run of a repeated test has a seed of its own, and so an order.
  const auto two = shuffled_order({"--shuffle"}, {"TEST_RANDOM_SEED=2"});
  const auto three = shuffled_order({"--shuffle"}, {"TEST_RANDOM_SEED=3"});
  EXPECT_NE(one, two);
  EXPECT_NE(two, three);
  EXPECT_NE(one, three);
  // A seed of the command line wins; without shuffling there is no order
  // to seed.
  EXPECT_EQ(shuffled_order({"--shuffle-seed=2"}, {"TEST_RANDOM_SEED=1"}), two);
  EXPECT_EQ(shuffled_order({}, {"TEST_RANDOM_SEED=2"}), kRunnerInOrder);
}

TEST(TestRunnerVariables, AnOutputErrorIsAnInfrastructureFailure) {
  TempDir dir;
  const std::string file = dir.file("infrastructure");
  ChildProcess spec;
  spec.program = PROCTOR_RUNNER_SUITE;
  spec.args = {spec.program, "alpha"};
  spec.env = {"TEST_INFRASTRUCTURE_FAILURE_FILE=" + file};
  spec.stdout_mode = StdoutMode::kDevFull;
  const auto result = run_process(spec);
  EXPECT_EQ(result.exit_status, 101);
  const std::string line =
      "io error when listing tests: no_space_on_device: No space left on device (os error 28)";
  EXPECT_EQ(result.err, "error: " + line + "\n");
  EXPECT_EQ(read_file(file), std::optional<std::string>(line + "\n"));
}

// The executable without tests writes what it always writes, whatever a
// test runner sets: its output, status and files are those of a plain run.
TEST(TestRunnerVariables, TheExecutableWithoutTestsIsUnchanged) {
  TempDir dir;
  const std::string marker = dir.file("premature");
  const auto plain = run_proctor({}, {});
  const auto plain_listing = run_proctor({"--list"}, {});
  const std::vector<std::string> runner = {
      "TESTBRIDGE_TEST_ONLY=x",
      "TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1",
      "TEST_TIMEOUT=not a number",
      "TEST_RANDOM_SEED=not a number",
      "TEST_TMPDIR=" + dir.path(),
      "TEST_UNDECLARED_OUTPUTS_DIR=" + dir.path(),
      "TEST_WARNINGS_OUTPUT_FILE=" + dir.file("warnings"),
      "TEST_INFRASTRUCTURE_FAILURE_FILE=" + dir.file("infrastructure"),
      "TEST_PREMATURE_EXIT_FILE=" + marker,
  };
  const auto run = run_proctor({}, runner);
  EXPECT_EQ(mask_time(run.out), mask_time(plain.out));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 0);
  const auto listing = run_proctor({"--list"}, runner);
  EXPECT_EQ(listing.out, plain_listing.out);
  EXPECT_EQ(listing.exit_status, 0);
  // Only the marker came and went; nothing else was written.
  EXPECT_FALSE(read_file(marker).has_value());
  EXPECT_FALSE(read_file(dir.file("warnings")).has_value());
  EXPECT_FALSE(read_file(dir.file("infrastructure")).has_value());
}

}  // namespace
}  // namespace proctor::testing

// The settings a test runner gives a run through the environment.
#include "driver/runner_settings.h"

#include <string>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/process.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;

// Returns the settings or the error as one value, in place of an output argument. No GoogleTest
// settings are passed, so this reads as a native suite does.
Checked<RunnerSettings> read_runner_settings(const Environment& env, bool has_tests,
                                             SettingsUse use = SettingsUse::kRun) {
  RunnerSettings settings;
  if (auto read = proctor::read_runner_settings(settings, env, has_tests, use, std::nullopt);
      !read) {
    return std::move(read).error();
  }
  return settings;
}

// A plus sign and leading zeros are accepted, but fractions, blanks and signs below zero are not.
// The largest accepted value is 4000000 seconds; one more is refused, not cut down.
TEST(RunTimeout, WholeSecondsOrAFatalStop) {
  const struct {
    const char* value;
    std::uint64_t ms;  // 0: a fatal stop
  } cases[] = {
      {"60", 60000}, {"+5", 5000}, {"007", 7000}, {"4000000", 4000000000}, {"0", 0}, {"", 0},
      {"1.5", 0},    {"-1", 0},    {" 60", 0},    {"4000001", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto read = read_run_timeout_ms(FakeEnvironment{{"TEST_TIMEOUT", c.value}});
    // No accepted value comes to 0 milliseconds, so 0 is free to mark the cases that must fail.
    if (c.ms != 0) {
      ASSERT_TRUE(read);
      EXPECT_EQ(read.value(), c.ms);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, std::string("TEST_TIMEOUT is `") + c.value +
                                          "`, should be a positive whole number of seconds.");
    }
  }
  // An unset variable gives 0 without an error, whereas one set to an empty string is fatal.
  EXPECT_EQ(read_run_timeout_ms(FakeEnvironment{}).value(), 0U);
}

// The margin is a twentieth of the limit, raised to at least one second and cut to at most thirty,
// but no more than half the limit. For 60000 that is 3000, leaving 57000. For 10000 the twentieth
// is 500, raised to 1000, leaving 9000. For 3600000 it is 180000, cut to 30000.
TEST(RunTimeout, TheDeadlineLeavesTimeForTheReport) {
  const struct {
    std::uint64_t limit_ms;
    std::uint64_t deadline_ms;
  } cases[] = {
      {1000, 500},         // a second of margin would leave nothing: half
      {2000, 1000},        // at least a second
      {10000, 9000},       // still a second
      {60000, 57000},      // a twentieth
      {300000, 285000},    // a twentieth
      {3600000, 3570000},  // at most thirty seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit_ms);
    EXPECT_EQ(run_deadline_ms(c.limit_ms), c.deadline_ms);
  }
}

// Both time limits are kept in milliseconds: `60` becomes 60000 and `2.5` becomes 2500. The limit
// per test may have a fraction, the one for the whole run may not.
TEST(RunnerSettings, ReadsEveryVariableOfATestRunner) {
  const FakeEnvironment env{
      {"TEST_TOTAL_SHARDS", "3"},
      {"TEST_SHARD_INDEX", "1"},
      {"TEST_SHARD_STATUS_FILE", "/out/status"},
      {"XML_OUTPUT_FILE", "/out/test.xml"},
      {"TESTBRIDGE_TEST_ONLY", "leap"},
      {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"},
      {"TEST_PREMATURE_EXIT_FILE", "/out/premature"},
      {"TEST_TIMEOUT", "60"},
      {"PROCTOR_TEST_TIMEOUT", "2.5"},
      {"TEST_RANDOM_SEED", "2"},
      {"TEST_TMPDIR", "/tmp/t"},
      {"TEST_WARNINGS_OUTPUT_FILE", "/out/warnings"},
      {"TEST_INFRASTRUCTURE_FAILURE_FILE", "/out/infrastructure"},
  };
  const auto read = read_runner_settings(env, true);
  ASSERT_TRUE(read) << read.error().message;
  const RunnerSettings& s = read.value();
  EXPECT_EQ(s.shard, std::optional<Shard>(Shard{1, 3}));
  EXPECT_EQ(s.shard_status_file, std::optional<std::string_view>("/out/status"));
  EXPECT_EQ(s.xml_output_file, std::optional<std::string_view>("/out/test.xml"));
  EXPECT_EQ(s.test_filter, std::optional<std::string_view>("leap"));
  EXPECT_TRUE(s.fail_fast);
  EXPECT_EQ(s.premature_exit_file, std::optional<std::string_view>("/out/premature"));
  EXPECT_EQ(s.run_timeout_ms, 60000U);
  EXPECT_EQ(s.default_timeout_ms, 2500U);
  EXPECT_EQ(s.random_seed, std::optional<std::uint64_t>(2));
  EXPECT_EQ(s.temporary_directory, std::optional<std::string_view>("/tmp/t"));
  EXPECT_EQ(s.warnings_file, std::optional<std::string_view>("/out/warnings"));
  EXPECT_EQ(s.infrastructure_failure_file, std::optional<std::string_view>("/out/infrastructure"));
}

// What only matters to tests is not read without tests, nor by a listing
// (but for the filter): a malformed value cannot stop either.
TEST(RunnerSettings, TestSettingsAreReadOnlyWhereTheyMatter) {
  // The first three values are malformed and would stop a run. The last two are valid, so their
  // absence from the results shows that they were skipped.
  const FakeEnvironment env{{"TEST_TIMEOUT", "soon"},
                            {"TEST_RANDOM_SEED", "x"},
                            {"PROCTOR_TEST_TIMEOUT", "never"},
                            {"TESTBRIDGE_TEST_ONLY", "leap"},
                            {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}};
  const auto without_tests = read_runner_settings(env, false);
  ASSERT_TRUE(without_tests);
  EXPECT_EQ(without_tests.value().test_filter, std::nullopt);
  EXPECT_FALSE(without_tests.value().fail_fast);
  // A listing keeps the filter, because it decides which names are printed, but fail-fast stays
  // off although it is set to `1`.
  const auto listing = read_runner_settings(env, true, SettingsUse::kList);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing.value().test_filter, std::optional<std::string_view>("leap"));
  EXPECT_FALSE(listing.value().fail_fast);
  // The 0 shows that `soon` was not parsed, as parsing it would have been an error.
  EXPECT_EQ(listing.value().run_timeout_ms, 0U);
  const auto run = read_runner_settings(env, true);
  ASSERT_FALSE(run);
  // The harness's own per-test limit is read first.
  EXPECT_EQ(run.error().message,
            "PROCTOR_TEST_TIMEOUT is `never`, should be a positive number of seconds.");
}

// The value is compared as text and not as a number, so `00` turns it on while `0` does not.
TEST(RunnerSettings, FailFastIsOnForAnyValueButEmptyOrZero) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"true", true}, {"00", true}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto read =
        read_runner_settings(FakeEnvironment{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", c.value}}, true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().fail_fast, c.on);
  }
}

TEST(RunnerSettings, MarkerFileComesAndGoes) {
  testing::TempDir dir;
  const std::string path = dir.file("premature");
  ASSERT_TRUE(create_premature_exit_file(path));
  // The marker is an empty file: its presence is the message. The optional tells an empty file
  // from a missing one.
  EXPECT_EQ(testing::read_file(path), std::optional<std::string>(""));
  ASSERT_TRUE(remove_premature_exit_file(path));
  EXPECT_FALSE(testing::read_file(path).has_value());
  // Already gone is gone.
  EXPECT_TRUE(remove_premature_exit_file(path));
  // The first call has to create the file and the second to add to it, each ending its line with a
  // newline.
  append_line(dir.file("warnings"), "one");
  append_line(dir.file("warnings"), "two");
  EXPECT_EQ(testing::read_file(dir.file("warnings")), std::optional<std::string>("one\ntwo\n"));
}

}  // namespace
}  // namespace proctor

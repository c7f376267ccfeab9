#include "driver/flows.h"

#include <gtest/gtest.h>

#include "driver/selection.h"
#include "report/sink_fixture.h"
#include "support/fake_environment.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;
using testing::ScopedWriteLog;

bool not_a_terminal() { return false; }

std::vector<std::string_view> names(const std::vector<const TestEntry*>& entries) {
  std::vector<std::string_view> result;
  for (const auto* e : entries) result.push_back(e->name);
  return result;
}

TEST(FilterTests, NameFiltersSkipsAndSelection) {
  const TestEntry table[] = {
      {.name = "alpha::one", .benchmark = false, .ignored = false},
      {.name = "alpha::two", .benchmark = false, .ignored = true},
      {.name = "beta::one", .benchmark = true, .ignored = false},
      {.name = "beta::ignored_bench", .benchmark = true, .ignored = true},
  };
  struct Case {
    std::vector<std::string_view> filters;
    std::vector<std::string_view> skips;
    bool exact;
    IgnoredSelection ignored;
    bool tests, benchmarks;
    std::vector<std::string_view> kept;
  };
  constexpr auto kExclude = IgnoredSelection::kExclude;
  const Case cases[] = {
      {{}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{"one"}, {}, false, kExclude, true, false, {"alpha::one"}},
      {{"one", "two"}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{"alpha::one"}, {}, true, kExclude, true, false, {"alpha::one"}},
      {{"alpha"}, {}, true, kExclude, true, false, {}},
      {{}, {"two"}, false, kExclude, true, false, {"alpha::one"}},
      {{}, {"alpha"}, true, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{}, {}, false, IgnoredSelection::kOnly, true, false, {"alpha::two"}},
      {{}, {}, false, IgnoredSelection::kInclude, true, false, {"alpha::one", "alpha::two"}},
      {{}, {}, false, kExclude, false, true, {"beta::one", "beta::ignored_bench"}},
      {{},
       {},
       false,
       kExclude,
       true,
       true,
       {"alpha::one", "alpha::two", "beta::one", "beta::ignored_bench"}},
      {{""}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.filters = c.filters;
    options.skip_patterns = c.skips;
    options.exact_match = c.exact;
    options.ignored_selection = c.ignored;
    options.select_tests = c.tests;
    options.select_benchmarks = c.benchmarks;
    EXPECT_EQ(names(filter_tests(table, options)), c.kept);
  }
  EXPECT_TRUE(filter_tests(TestTable{}, RunOptions{}).empty());
}

TEST(RunFlow, EmptyTableRunsToASuccessfulVerdict) {
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.shuffle_seed = 11;
  const auto outcome = run_flow(options, TestTable{}, context);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value().verdict, Verdict::kSuccess);
  EXPECT_EQ(outcome.value().interrupted_by, 0);
  ASSERT_GE(fixture.log().calls.size(), 1U);
  EXPECT_EQ(fixture.log().calls.front(), "\nrunning 0 tests (shuffle seed: 11)\n");
}

TEST(RunFlow, FailedHeaderEndsTheRunBeforeTheSummary) {
  ScopedWriteLog fixture;
  fixture.log().fail_call = 0;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  const auto outcome = run_flow(RunOptions{}, TestTable{}, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(std::get<IoError>(outcome.error()), IoError::from_errno(EPIPE));
  EXPECT_EQ(fixture.log().calls.size(), 1U);
}

TEST(RunFlow, MalformedThreadCountIsFatal) {
  ScopedWriteLog fixture;
  const FakeEnvironment env{{"PROCTOR_TEST_THREADS", "none"}};
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  const auto outcome = run_flow(RunOptions{}, TestTable{}, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(std::get<FatalError>(outcome.error()).message,
            "PROCTOR_TEST_THREADS is `none`, should be a positive integer.");
  EXPECT_TRUE(fixture.log().calls.empty());
}

TEST(ListFlow, CountsTheKeptEntries) {
  const TestEntry table[] = {{.name = "a", .benchmark = false, .ignored = false},
                             {.name = "b", .benchmark = false, .ignored = true},
                             {.name = "c", .benchmark = true, .ignored = false}};
  ScopedWriteLog fixture;
  const FakeEnvironment env{{"PROCTOR_TEST_THREADS", "none"}};
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.list_only = true;
  options.select_benchmarks = true;
  ASSERT_TRUE(list_flow(options, table, context));
  // The lines of a listing are written together, not one call each.
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{"a: test\nb: test\nc: benchmark\n\n2 tests, 1 benchmark\n"}));
}

TEST(ListFlow, MachineListingCountsIgnoredEntries) {
  const TestEntry table[] = {{.name = "a", .ignored = true},
                             {.name = "b", .ignored = true},
                             {.name = "c"},
                             {.name = "d", .benchmark = true, .ignored = true}};
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.list_only = true;
  options.report_format = ReportFormat::kJson;
  options.select_benchmarks = true;
  ASSERT_TRUE(list_flow(options, table, context));
  const std::string all = fixture.log().joined();
  EXPECT_NE(all.find("{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, "
                     "\"benchmarks\": 1, \"total\": 4, \"ignored\": 3 }\n"),
            std::string::npos)
      << all;
}

void passing_body() {}
void bench_once(Bencher& timer) {
  timer.iter([] { return 1; });
}
void bench_without_iter(Bencher&) {}

TEST(RunFlow, InProcessBenchmarksRunAsTestsAfterTheTests) {
  const TestEntry table[] = {
      {.name = "a_bench", .benchmark = true, .bench_body = &bench_once},
      {.name = "b_test", .body = &passing_body},
      {.name = "c_bench", .benchmark = true, .bench_body = &bench_without_iter},
  };
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.select_benchmarks = true;
  options.force_in_process = true;
  const auto outcome = run_flow(options, TestTable(table), context);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value().verdict, Verdict::kFailure);
  const std::string all = fixture.log().joined();
  EXPECT_NE(all.find("\nrunning 3 tests\ntest b_test ... ok\ntest a_bench ... ok\n"
                     "test c_bench ... FAILED\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("---- c_bench stdout ----\n"
                     "the benchmark returned without calling iter on its timer\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out"),
            std::string::npos)
      << all;
}

TEST(RunFlow, EntriesLeftOutByTheFiltersAreCounted) {
  const TestEntry table[] = {{.name = "alpha::one"}, {.name = "alpha::two"}, {.name = "beta"}};
  const struct {
    std::vector<std::string_view> filters;
    bool exact;
    const char* counts;
  } cases[] = {
      {{"gamma"}, false, "0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
      {{"alpha"}, true, "0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
  };
  for (const auto& c : cases) {
    ScopedWriteLog fixture;
    const FakeEnvironment env;
    const FlowContext context{env, fixture.output(), &not_a_terminal};
    RunOptions options;
    options.filters = c.filters;
    options.exact_match = c.exact;
    const auto outcome = run_flow(options, TestTable(table), context);
    ASSERT_TRUE(outcome);
    const std::string all = fixture.log().joined();
    EXPECT_NE(all.find("\nrunning 0 tests\n"), std::string::npos) << all;
    EXPECT_NE(all.find(c.counts), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace proctor

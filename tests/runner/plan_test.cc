/*
 * Checks how a list of selected test entries and the run options become a plan: the order of the
 * tests, which of them run or are measured, the settings copied over, and how many workers the
 * plan is worth. The cases build pointers into two constant tables, pass them to make_run_plan and
 * compare the plan's fields, or the count worker_count draws from it. Entries are compared by name
 * or by address, so the tables must stay in place while a plan is looked at.
 */
#include "registry/plan.h"

#include <chrono>

#include <gtest/gtest.h>

#include "registry/order.h"

namespace proctor {
namespace {

// Deliberately out of name order, so a plan that kept the order of the table would fail the check
// for sorted names.
const TestEntry kTable[] = {
    {.name = "b::plain"},
    {.name = "a::ignored", .ignored = true},
    {.name = "c::plain"},
    {.name = "a::plain"},
};

std::vector<const TestEntry*> selection() {
  std::vector<const TestEntry*> selected;
  for (const auto& entry : kTable) selected.push_back(&entry);
  return selected;
}

// The views point into the names of the table's entries, not into the plan, so they stay valid
// when the plan passed in is a temporary.
std::vector<std::string_view> names_of(const RunPlan& plan) {
  std::vector<std::string_view> names;
  for (const auto& test : plan.tests) names.push_back(test.entry->name);
  return names;
}

TEST(MakeRunPlan, OrdersByNameOrBySeed) {
  const auto selected = selection();
  // After the options come the thread count, the seed of the shuffle (none means order by name)
  // and whether the suite is an integration one.
  const RunPlan by_name = make_run_plan(selected, RunOptions{}, 3, std::nullopt, false);
  EXPECT_EQ(names_of(by_name),
            (std::vector<std::string_view>{"a::ignored", "a::plain", "b::plain", "c::plain"}));

  // The expected order comes from shuffling the same input with the same seed, so no particular
  // permutation is written down here.
  auto shuffled = selected;
  order_by_shuffle(shuffled, 99);
  const RunPlan by_seed = make_run_plan(selected, RunOptions{}, 3, 99, false);
  ASSERT_EQ(by_seed.tests.size(), shuffled.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) EXPECT_EQ(by_seed.tests[i].entry, shuffled[i]);
}

// An ignored test that is not to run stays in the plan with `run` false. Plain tests keep `run`
// true even under kOnly: make_run_plan does not narrow the selection it is given.
TEST(MakeRunPlan, RunsIgnoredTestsOnlyWhenIncluded) {
  const auto selected = selection();
  struct Case {
    IgnoredSelection selection;
    bool ignored_runs;
  };
  const Case cases[] = {{IgnoredSelection::kExclude, false},
                        {IgnoredSelection::kInclude, true},
                        {IgnoredSelection::kOnly, true}};
  for (const auto& c : cases) {
    RunOptions options;
    options.ignored_selection = c.selection;
    const RunPlan plan = make_run_plan(selected, options, 1, std::nullopt, false);
    for (const auto& test : plan.tests) {
      EXPECT_EQ(test.run, !test.entry->ignored || c.ignored_runs) << test.entry->name;
    }
  }
}

TEST(MakeRunPlan, CarriesTheRunSettings) {
  const auto selected = selection();
  {
    const RunPlan plan = make_run_plan(selected, RunOptions{}, 5, std::nullopt, false);
    // The thread count is carried as given, 5 for four tests; worker_count is what brings it down
    // to the work there is.
    EXPECT_EQ(plan.workers, 5u);
    EXPECT_TRUE(plan.capture);
    EXPECT_FALSE(plan.keep_passed_output);
    EXPECT_FALSE(plan.fail_fast);
    EXPECT_FALSE(plan.in_process);
    EXPECT_EQ(plan.critical_limit, std::nullopt);
    EXPECT_EQ(plan.long_running, std::chrono::milliseconds(60000));
    EXPECT_EQ(plan.output_limit, 16u << 20);
  }
  {
    RunOptions options;
    options.no_capture = true;
    options.show_output = true;
    options.fail_fast = true;
    options.force_in_process = true;
    const RunPlan plan = make_run_plan(selected, options, 1, std::nullopt, false);
    EXPECT_FALSE(plan.capture);
    EXPECT_TRUE(plan.keep_passed_output);
    EXPECT_TRUE(plan.fail_fast);
    EXPECT_TRUE(plan.in_process);
  }
}

// The kinds are interleaved and unsorted. WorkerCount below picks entries by their index, so a
// change of order here must be followed there.
const TestEntry kMixedTable[] = {
    {.name = "b::bench", .benchmark = true},
    {.name = "a::plain"},
    {.name = "a::bench", .benchmark = true},
    {.name = "c::ignored_bench", .benchmark = true, .ignored = true},
    {.name = "c::plain"},
    {.name = "b::ignored", .ignored = true},
};

std::vector<const TestEntry*> mixed_selection() {
  std::vector<const TestEntry*> selected;
  for (const auto& entry : kMixedTable) selected.push_back(&entry);
  return selected;
}

TEST(MakeRunPlan, TestsFirstThenBenchmarksMeasuredUnlessInProcess) {
  const auto selected = mixed_selection();
  for (const bool in_process : {false, true}) {
    RunOptions options;
    options.select_benchmarks = true;
    options.force_in_process = in_process;
    const RunPlan plan = make_run_plan(selected, options, 4, std::nullopt, false);
    // By name alone a::bench would precede a::plain; the kind is compared first, the name second.
    EXPECT_EQ(names_of(plan),
              (std::vector<std::string_view>{"a::plain", "b::ignored", "c::plain", "a::bench",
                                             "b::bench", "c::ignored_bench"}));
    for (const auto& test : plan.tests) {
      // Measuring does not depend on running: outside in-process mode c::ignored_bench has
      // `measure` true and `run` false.
      EXPECT_EQ(test.measure, test.entry->benchmark && !in_process) << test.entry->name;
      EXPECT_EQ(test.run, !test.entry->ignored) << test.entry->name;
    }
    EXPECT_EQ(plan.bench_config, std::nullopt);
  }

  // Shuffled, each kind keeps the order of the seed.
  auto shuffled = selected;
  order_by_shuffle(shuffled, 5);
  std::vector<std::string_view> tests;
  std::vector<std::string_view> benchmarks;
  // Splits the shuffled list in two without changing the order inside either kind; joined again,
  // tests first, it is what the plan must give.
  for (const auto* entry : shuffled) (entry->benchmark ? benchmarks : tests).push_back(entry->name);
  tests.insert(tests.end(), benchmarks.begin(), benchmarks.end());
  EXPECT_EQ(names_of(make_run_plan(selected, RunOptions{}, 4, 5, false)), tests);
}

TEST(WorkerCount, TestsSideBySideAndMeasuredBenchmarksOneAtATime) {
  const TestEntry* const a_bench = &kMixedTable[2];
  const TestEntry* const b_bench = &kMixedTable[0];
  const TestEntry* const a_plain = &kMixedTable[1];
  const TestEntry* const c_plain = &kMixedTable[4];
  const TestEntry* const b_ignored = &kMixedTable[5];
  const TestEntry* const c_ignored_bench = &kMixedTable[3];
  struct Case {
    std::vector<const TestEntry*> selected;
    std::uint64_t threads;
    IgnoredSelection ignored;
    bool in_process;
    std::size_t workers;
  };
  constexpr auto kExclude = IgnoredSelection::kExclude;
  constexpr auto kInclude = IgnoredSelection::kInclude;
  // The count is the smaller of the threads and the unmeasured tests that run, but at least 1. Two
  // plain tests and an ignored one on 4 threads give 2, or 3 once ignored tests are included; 2
  // threads cap that at 2. Measured benchmarks add nothing, and in process it is 1.
  const Case cases[] = {
      {{}, 4, kExclude, false, 1},
      {{a_plain}, 4, kExclude, false, 1},
      {{a_plain, c_plain}, 4, kExclude, false, 2},
      {{a_plain, c_plain, b_ignored}, 4, kExclude, false, 2},
      {{a_plain, c_plain, b_ignored}, 4, kInclude, false, 3},
      {{a_plain, c_plain, b_ignored}, 2, kInclude, false, 2},
      {{a_plain, c_plain}, 0, kExclude, false, 1},
      {{a_bench, b_bench}, 4, kExclude, false, 1},
      {{a_bench, b_bench, a_plain}, 4, kExclude, false, 1},
      {{a_bench, b_bench, a_plain, c_plain}, 4, kExclude, false, 2},
      {{c_ignored_bench}, 4, kExclude, false, 1},
      {{a_bench, c_ignored_bench, b_bench}, 4, kInclude, false, 1},
      {{a_plain, c_plain, a_bench}, 4, kExclude, true, 1},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.ignored_selection = c.ignored;
    options.force_in_process = c.in_process;
    options.select_benchmarks = true;
    const RunPlan plan = make_run_plan(c.selected, options, c.threads, std::nullopt, false);
    EXPECT_EQ(worker_count(plan), c.workers) << c.selected.size() << " " << c.threads;
    // The count worked out from the selection alone must agree with the one taken from the
    // finished plan.
    EXPECT_EQ(planned_worker_count(c.selected, options, c.threads), c.workers)
        << c.selected.size() << " " << c.threads;
  }
}

// The second number of each pair is the critical one: 20 for unit suites, 40 for integration
// suites. Without excess_is_error the plan has no limit, although thresholds are set.
TEST(MakeRunPlan, CriticalLimitOfTheSuiteKindWhenExcessIsAnError) {
  TimeThresholds thresholds;
  thresholds.unit_limits = {10, 20};
  thresholds.integration_limits = {30, 40};
  struct Case {
    bool excess_is_error;
    bool integration;
    std::optional<std::chrono::milliseconds> critical_limit;
  };
  const Case cases[] = {{false, false, std::nullopt},
                        {false, true, std::nullopt},
                        {true, false, std::chrono::milliseconds(20)},
                        {true, true, std::chrono::milliseconds(40)}};
  const auto selected = selection();
  for (const auto& c : cases) {
    RunOptions options;
    options.time_thresholds = thresholds;
    options.time_thresholds->excess_is_error = c.excess_is_error;
    const RunPlan plan = make_run_plan(selected, options, 1, std::nullopt, c.integration);
    EXPECT_EQ(plan.critical_limit, c.critical_limit) << c.excess_is_error << c.integration;
  }
}

}  // namespace
}  // namespace proctor

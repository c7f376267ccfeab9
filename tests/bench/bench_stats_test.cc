/*
 * Checks, on fixed numbers, the arithmetic that decides how many calls go into a timed loop, when
 * sampling may stop and which figures are reported. No routine runs and no clock is read, so
 * elapsed times are inputs like the rest. Loop counts are calibrated first, then the stopping rule
 * weighs count, time and a settled median, and the samples are finally trimmed and summarized. The
 * quantile, fence, median and settling helpers are given values in ascending order; only the
 * summary takes them in any order.
 */
#include "bench/bench_stats.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace proctor::bench_stats {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// The count is iterations * target / elapsed, rounded and then clamped. For 100 calls in 9,999 ns
// against 1 ms that is about 10,001, which the tenfold limit cuts to 1000. Zero elapsed time has
// no ratio, so it takes the tenfold limit directly.
TEST(BenchStats, ScaledIterations) {
  const struct {
    std::uint64_t iterations, elapsed_ns, target_ns, expected;
  } cases[] = {
      {1000, 1 * kMs, kMs, 1000},
      {1000, 200'000, kMs, 5000},
      // Rounded to the nearest count, halves up.
      {1000, 300'000, kMs, 3333},
      {1, 400, 1000, 3},
      {3, 2 * kMs, kMs, 2},
      // At least one call, however slow.
      {1, 5 * kMs, kMs, 1},
      {1, 5'000 * kMs, kMs, 1},
      // At most ten times the count: an estimate from a short loop is not
      // trusted further.
      {1, 1000, kMs, 10},
      {100, 9'999, kMs, 1000},
      // A loop too short for the clock grows tenfold.
      {7, 0, kMs, 70},
      {1, 0, kMs, 10},
      // Never past the largest count.
      {kMaxIterations / 2, 1, kMs, kMaxIterations},
      {kMaxIterations, 0, kMs, kMaxIterations},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.iterations << " calls in " << c.elapsed_ns << " ns");
    EXPECT_EQ(scaled_iterations(c.iterations, c.elapsed_ns, c.target_ns), c.expected);
  }
}

// The rows with 99,999 and 100,000 ns both give 100 calls, the first by growing tenfold and the
// second by scaling, so only the done flag tells them apart. At the largest count a step is done
// even with zero elapsed time, since a loop that cannot grow would otherwise be repeated forever.
TEST(BenchStats, CalibrationStep) {
  const struct {
    std::uint64_t iterations, elapsed_ns, target_ns;
    bool done;
    std::uint64_t next;
  } cases[] = {
      {1, 50, kMs, false, 10},
      {1, 0, kMs, false, 10},
      {10, 99'999, kMs, false, 100},
      // A tenth of the target is long enough to scale from.
      {10, 100'000, kMs, true, 100},
      {100, 2 * kMs, kMs, true, 50},
      {100'000, 250'000, kMs, true, 400'000},
      // One call longer than a sample: one call per sample.
      {1, 40 * kMs, kMs, true, 1},
      // A target below ten nanoseconds: any measurable loop will do.
      {1, 1, 5, true, 5},
      {1, 0, 5, false, 10},
      // The count grows no further than the largest.
      {std::uint64_t{1} << 37, 5, kMs, false, kMaxIterations},
      {kMaxIterations, 5, kMs, true, kMaxIterations},
      {kMaxIterations, 0, kMs, true, kMaxIterations},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.iterations << " calls in " << c.elapsed_ns << " ns");
    const CalibrationStep step = calibration_step(c.iterations, c.elapsed_ns, c.target_ns);
    EXPECT_EQ(step.done, c.done);
    EXPECT_EQ(step.iterations, c.next);
  }
}

TEST(BenchStats, NormalizedConfig) {
  EXPECT_EQ(normalized(BenchConfig{}), BenchConfig{});

  BenchConfig zeros;
  zeros.sample_target_ns = 0;
  zeros.warm_up_ns = 0;
  zeros.time_budget_ns = 0;
  zeros.min_time_ns = 0;
  zeros.min_samples = 0;
  zeros.fewest_samples = 0;
  zeros.max_samples = 0;
  zeros.median_precision = 0;
  // Copied from zeros, so min_time_ns and median_precision are expected to stay 0. Both zeros have
  // a meaning: no minimum time, and a median that never counts as settled.
  BenchConfig ones = zeros;
  ones.sample_target_ns = 1;
  ones.warm_up_ns = 1;
  ones.time_budget_ns = 1;
  ones.min_samples = 1;
  ones.fewest_samples = 1;
  ones.max_samples = 1;
  EXPECT_EQ(normalized(zeros), ones);

  // Limits that contradict each other are resolved downwards: max_samples pulls min_samples and
  // fewest_samples down to 20, and the budget cuts the minimum time from 5 s to 2 s. The upper
  // limits themselves stay as given.
  BenchConfig crossed;
  crossed.fewest_samples = 80;
  crossed.min_samples = 50;
  crossed.max_samples = 20;
  crossed.min_time_ns = 5'000'000'000;
  crossed.time_budget_ns = 2'000'000'000;
  const BenchConfig fixed = normalized(crossed);
  EXPECT_EQ(fixed.max_samples, 20u);
  EXPECT_EQ(fixed.min_samples, 20u);
  EXPECT_EQ(fixed.fewest_samples, 20u);
  EXPECT_EQ(fixed.min_time_ns, 2'000'000'000u);
  EXPECT_EQ(fixed.time_budget_ns, 2'000'000'000u);

  // NaN compares false with everything, so a plain test for a negative value would miss it. The
  // equality below would fail if NaN came through, as NaN is not equal even to itself.
  for (const double precision : {-0.5, std::nan("")}) {
    BenchConfig odd;
    odd.median_precision = precision;
    EXPECT_EQ(normalized(odd).median_precision, 0.0);
  }
}

// Interpolates linearly at position q * (n - 1). For four values and q = 0.25 that is position
// 0.75, hence 1 + 0.75 * (2 - 1) = 1.75.
TEST(BenchStats, Quantile) {
  const std::vector<double> four{1, 2, 3, 4};
  const std::vector<double> one{5};
  const std::vector<double> two{1, 3};
  const struct {
    const std::vector<double>* sorted;
    double q, expected;
  } cases[] = {
      {&four, 0, 1}, {&four, 0.25, 1.75}, {&four, 0.5, 2.5}, {&four, 0.75, 3.25}, {&four, 1, 4},
      {&one, 0, 5},  {&one, 0.25, 5},     {&one, 1, 5},      {&two, 0.25, 1.5},   {&two, 0.75, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.sorted->size() << " q=" << c.q);
    EXPECT_DOUBLE_EQ(quantile(*c.sorted, c.q), c.expected);
  }
}

TEST(BenchStats, TukeyFences) {
  const struct {
    const char* what;
    std::vector<double> sorted;
    // A half-open index range of the values kept: last is one past the final one, so last - first
    // is their number.
    std::size_t first, last;
  } cases[] = {
      {"none", {}, 0, 0},
      {"one", {7}, 0, 1},
      {"all equal", {5, 5, 5, 5}, 0, 4},
      // Q1 = 3, Q3 = 7, fences -3 and 13.
      {"high outlier", {1, 2, 3, 4, 5, 6, 7, 8, 100}, 0, 8},
      {"on the high fence", {1, 2, 3, 4, 5, 6, 7, 8, 13}, 0, 9},
      {"just past it", {1, 2, 3, 4, 5, 6, 7, 8, 13.5}, 0, 8},
      // No spread between the quartiles: anything else is out.
      {"low outlier", {0, 10, 10, 10, 10, 10, 10, 10}, 1, 8},
      // Q1 = 2.25, Q3 = 6.75, fences -4.5 and 13.5.
      {"both sides", {-50, 1, 2, 3, 4, 5, 6, 7, 8, 60}, 1, 9},
      {"on the low fence", {-4.5, 1, 2, 3, 4, 5, 6, 7, 8, 60}, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KeptRange kept = within_fences(c.sorted);
    EXPECT_EQ(kept.first, c.first);
    EXPECT_EQ(kept.last, c.last);
  }
}

TEST(BenchStats, Median) {
  const struct {
    std::vector<double> sorted;
    double expected;
  } cases[] = {
      {{3}, 3}, {{1, 2}, 1.5}, {{1, 2, 3}, 2}, {{1, 2, 10, 11}, 6}, {{0.25, 0.5, 8}, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_DOUBLE_EQ(median(c.sorted), c.expected);
  }
}

// Ascending for a positive step, as median_settled needs. Multiplying by the index keeps rounding
// errors from adding up along the ramp.
std::vector<double> ramp(std::size_t n, double from, double step) {
  std::vector<double> values;
  for (std::size_t i = 0; i < n; ++i) values.push_back(from + static_cast<double>(i) * step);
  return values;
}

// In the 50-sample ramp the interval reaches 0.75 to either side of 102.45, about 0.73%, which is
// why 1% settles and 0.7% does not. Precision 0 never settles, not even for equal samples whose
// interval has no width.
TEST(BenchStats, MedianSettled) {
  const struct {
    const char* what;
    std::vector<double> sorted;
    double precision;
    bool settled;
  } cases[] = {
      {"no samples", {}, 0.01, false},
      {"equal samples", std::vector<double>(50, 100.0), 0.01, true},
      // Eight samples are the fewest whose 95% interval lies within them.
      {"seven equal", std::vector<double>(7, 3.0), 0.5, false},
      {"eight equal", std::vector<double>(8, 3.0), 0.01, true},
      // Fifty samples: ranks 18 and 33, 101.7 and 103.2, around 102.45.
      {"ramp within 1%", ramp(50, 100, 0.1), 0.01, true},
      {"ramp beyond 0.7%", ramp(50, 100, 0.1), 0.007, false},
      {"no precision", std::vector<double>(50, 100.0), 0, false},
      {"wide", ramp(100, 1, 1), 0.05, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(median_settled(c.sorted, c.precision), c.settled);
  }
}

// Sampling ends in one of three ways: at max_samples whatever else holds; at the budget with at
// least fewest_samples; or with min_samples, min_time_ns and a settled median all reached. Rows
// sit just either side of each limit, such as 4 and 5 samples with the budget spent.
TEST(BenchStats, SamplingDone) {
  BenchConfig config;
  config.min_samples = 50;
  config.fewest_samples = 5;
  config.max_samples = 100;
  config.min_time_ns = 500;
  config.time_budget_ns = 1000;
  const struct {
    std::size_t count;
    std::uint64_t spent_ns;
    bool settled;
    bool done;
  } cases[] = {
      {0, 0, false, false},
      {49, 600, true, false},
      {50, 600, true, true},
      {50, 600, false, false},
      // Settled, but before the minimum time.
      {50, 499, true, false},
      {80, 10, true, false},
      {80, 500, true, true},
      {99, 999, false, false},
      {100, 0, false, true},
      {60, 1000, false, true},
      {60, 999, false, false},
      // A slow routine stops at the budget once it has the fewest samples.
      {4, 5000, false, false},
      {5, 1000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " samples, " << c.spent_ns << " ns, "
                                      << (c.settled ? "settled" : "not settled"));
    EXPECT_EQ(sampling_done(c.count, c.spent_ns, c.settled, config), c.done);
  }
}

TEST(BenchStats, Summarize) {
  const struct {
    const char* what;
    std::vector<double> samples;
    // In field order: median, spread, iterations, samples kept, outliers dropped. Spread is the
    // largest kept value minus the smallest, so dropping 100 from the values 1 to 8 leaves 7.
    BenchSummary expected;
  } cases[] = {
      {"none", {}, {0, 0, 42, 0, 0}},
      {"unsorted", {5, 3, 4}, {4, 2, 42, 3, 0}},
      {"equal", {2, 2, 2, 2}, {2, 0, 42, 4, 0}},
      {"an outlier dropped", {100, 8, 1, 7, 2, 6, 3, 5, 4}, {4.5, 7, 42, 8, 1}},
      {"outliers on both sides", {60, 1, 2, 3, 4, 5, 6, 7, 8, -50}, {4.5, 7, 42, 8, 2}},
      {"spikes of a busy machine", {10, 10, 31, 10, 10, 10, 10, 10, 29, 10}, {10, 0, 42, 8, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The 42 must come back unchanged, even for no samples, and must not divide the samples, which
    // are already times per call.
    const BenchSummary summary = summarize(c.samples, 42);
    EXPECT_DOUBLE_EQ(summary.median_ns, c.expected.median_ns);
    EXPECT_DOUBLE_EQ(summary.spread_ns, c.expected.spread_ns);
    EXPECT_EQ(summary.iterations, c.expected.iterations);
    EXPECT_EQ(summary.samples, c.expected.samples);
    EXPECT_EQ(summary.outliers, c.expected.outliers);
  }
}

}  // namespace
}  // namespace proctor::bench_stats

// The measurement driven by scripted loops: each loop reports the time a
// cost model gives it, so calibration, warm-up, sampling and the figures
// can be followed exactly.

#include <cstdint>
#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "proctor/bench.h"

namespace proctor {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// A routine whose loops take `cost(loop index, calls)` nanoseconds.
struct ScriptedRoutine {
  using Cost = std::function<std::uint64_t(std::size_t loop, std::uint64_t calls)>;
  explicit ScriptedRoutine(Cost model) : cost(std::move(model)) {}

  Cost cost;
  std::vector<std::uint64_t> calls;    ///< the calls of each loop, in order
  std::vector<std::uint64_t> elapsed;  ///< the time of each loop

  static std::uint64_t run(void* context, std::uint64_t iterations) {
    auto& self = *static_cast<ScriptedRoutine*>(context);
    const std::uint64_t ns = self.cost(self.calls.size(), iterations);
    self.calls.push_back(iterations);
    self.elapsed.push_back(ns);
    return ns;
  }

  BenchSummary measure(const BenchConfig& config) {
    return bench_detail::measure(&ScriptedRoutine::run, this, config);
  }

  std::uint64_t total_ns() const {
    return std::accumulate(elapsed.begin(), elapsed.end(), std::uint64_t{0});
  }
};

// Two nanoseconds a call.
std::uint64_t steady(std::size_t, std::uint64_t calls) { return 2 * calls; }

TEST(Measure, SteadyRoutineWithTheDefaults) {
  ScriptedRoutine routine(steady);
  const BenchSummary summary = routine.measure(BenchConfig{});
  // Calibration grows tenfold until a loop lasts 0.1 ms (100,000 calls,
  // 0.2 ms), then scales to 1 ms: 500,000 calls. The six calibration loops
  // took 222,222 ns; a hundred loops of 1 ms bring that past the 100 ms of
  // warm-up. The samples are all equal, so the median has settled at the
  // fiftieth, but sampling goes on until 1 s has been spent: 900 samples.
  std::vector<std::uint64_t> expected{1, 10, 100, 1000, 10'000, 100'000};
  expected.resize(6 + 100 + 900, 500'000);
  EXPECT_EQ(routine.calls, expected);
  EXPECT_EQ(summary, (BenchSummary{2.0, 0.0, 500'000, 900, 0}));
}

TEST(Measure, WithoutAMinimumTimeASettledMedianEndsSampling) {
  ScriptedRoutine routine(steady);
  BenchConfig config;
  config.min_time_ns = 0;
  const BenchSummary summary = routine.measure(config);
  EXPECT_EQ(routine.calls.size(), 6u + 100u + 50u);
  EXPECT_EQ(summary, (BenchSummary{2.0, 0.0, 500'000, 50, 0}));
}

TEST(Measure, SpikesAreDroppedAsOutliers) {
  // Every tenth loop after calibration and warm-up takes three times as long.
  constexpr std::size_t kFirstSample = 6 + 100;
  ScriptedRoutine routine([](std::size_t loop, std::uint64_t calls) {
    const bool spike = loop >= kFirstSample && loop % 10 == 3;
    return (spike ? 6 : 2) * calls;
  });
  const BenchSummary summary = routine.measure(BenchConfig{});
  // Sampling ends once 1 s is spent: with a spike of 3 ms among every ten
  // samples, after 750 samples, 75 of them spikes.
  EXPECT_EQ(routine.calls.size(), kFirstSample + 750);
  EXPECT_EQ(summary, (BenchSummary{2.0, 0.0, 500'000, 675, 75}));
}

TEST(Measure, UnsettledMedianRunsToTheBudget) {
  // Loops alternate between 1 and 3 ns a call: the median never settles.
  ScriptedRoutine routine(
      [](std::size_t loop, std::uint64_t calls) { return (loop % 2 == 0 ? 1 : 3) * calls; });
  BenchConfig config;
  config.warm_up_ns = 10 * kMs;
  config.time_budget_ns = 200 * kMs;
  const BenchSummary summary = routine.measure(config);
  // The last loop is the first to end past the budget.
  EXPECT_GE(routine.total_ns(), config.time_budget_ns);
  EXPECT_LT(routine.total_ns() - routine.elapsed.back(), config.time_budget_ns);
  EXPECT_GT(summary.samples, config.min_samples);
  EXPECT_EQ(summary.outliers, 0u);
  EXPECT_GE(summary.median_ns, 1.0);
  EXPECT_LE(summary.median_ns, 3.0);
  EXPECT_DOUBLE_EQ(summary.spread_ns, 2.0);
  // Every sample had the count that calibration and warm-up settled on.
  const std::size_t sampled = summary.samples + summary.outliers;
  for (std::size_t i = routine.calls.size() - sampled; i < routine.calls.size(); ++i) {
    EXPECT_EQ(routine.calls[i], summary.iterations);
  }
}

TEST(Measure, SlowRoutineGetsTheFewestSamples) {
  // 40 ms a call: one call a sample, the warm-up already spent in the
  // first loop, the budget spent after two samples; five are taken.
  ScriptedRoutine routine([](std::size_t, std::uint64_t calls) { return 40 * kMs * calls; });
  BenchConfig config;
  config.warm_up_ns = 10 * kMs;
  config.time_budget_ns = 100 * kMs;
  const BenchSummary summary = routine.measure(config);
  EXPECT_EQ(routine.calls, std::vector<std::uint64_t>(6, 1));
  EXPECT_EQ(summary, (BenchSummary{40e6, 0.0, 1, 5, 0}));
}

TEST(Measure, MaxSamplesEndsSamplingUnsettled) {
  ScriptedRoutine routine(
      [](std::size_t loop, std::uint64_t calls) { return (loop % 2 == 0 ? 1 : 3) * calls; });
  BenchConfig config;
  config.warm_up_ns = kMs;
  config.max_samples = 20;
  const BenchSummary summary = routine.measure(config);
  EXPECT_EQ(summary.samples + summary.outliers, 20u);
  EXPECT_LT(routine.total_ns(), config.time_budget_ns);
}

TEST(Measure, WithoutPrecisionSamplingRunsToTheBudget) {
  ScriptedRoutine routine(steady);
  BenchConfig config;
  config.warm_up_ns = kMs;
  config.time_budget_ns = 120 * kMs;
  config.median_precision = 0;
  const BenchSummary summary = routine.measure(config);
  EXPECT_GE(routine.total_ns(), config.time_budget_ns);
  EXPECT_LT(routine.total_ns() - routine.elapsed.back(), config.time_budget_ns);
  EXPECT_GT(summary.samples, 100u);
  EXPECT_DOUBLE_EQ(summary.median_ns, 2.0);
}

TEST(Measure, WarmUpRescalesTheCountFromEachLoop) {
  // The first loops run cold, at 10 ns a call; from the tenth loop on a
  // call takes 1 ns. Calibration sees the cold cost and picks 100,000
  // calls; the warm loops scale the count to 1,000,000.
  ScriptedRoutine routine(
      [](std::size_t loop, std::uint64_t calls) { return (loop < 10 ? 10 : 1) * calls; });
  BenchConfig config;
  config.warm_up_ns = 20 * kMs;
  const BenchSummary summary = routine.measure(config);
  EXPECT_EQ(std::vector<std::uint64_t>(routine.calls.begin(), routine.calls.begin() + 6),
            (std::vector<std::uint64_t>{1, 10, 100, 1000, 10'000, 100'000}));
  EXPECT_EQ(summary.iterations, 1'000'000u);
  EXPECT_DOUBLE_EQ(summary.median_ns, 1.0);
}

TEST(Measure, ClockOfWholeMicrosecondsStillMeasures) {
  // 3 ns a call on a clock that ticks every microsecond: the shortest
  // loops read zero, and every reading is cut to the tick.
  ScriptedRoutine routine([](std::size_t, std::uint64_t calls) { return calls * 3 / 1000 * 1000; });
  const BenchSummary summary = routine.measure(BenchConfig{});
  EXPECT_EQ(std::vector<std::uint64_t>(routine.calls.begin(), routine.calls.begin() + 6),
            (std::vector<std::uint64_t>{1, 10, 100, 1000, 10'000, 100'000}));
  // Warm-up rescales from each reading: 333,333 calls read 999 us, 333,667
  // read 1,001 us, and 333,334 read 1,000 us from then on.
  EXPECT_EQ(summary.iterations, 333'334u);
  EXPECT_NEAR(summary.median_ns, 3.0, 0.005);
  EXPECT_EQ(summary.spread_ns, 0.0);
  EXPECT_EQ(summary.outliers, 0u);
}

}  // namespace
}  // namespace proctor

// Bencher with real routines and the real clock. Timings on a shared
// machine are only ever bounded from below here: a loop cannot take less
// than the work it does.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proctor/bench.h"

namespace proctor {
namespace {

// A short measurement, so that the tests stay quick.
BenchConfig quick() {
  BenchConfig config;
  config.sample_target_ns = 20'000;
  config.warm_up_ns = 1'000'000;
  config.min_time_ns = 5'000'000;
  config.time_budget_ns = 30'000'000;
  config.min_samples = 10;
  config.fewest_samples = 3;
  return config;
}

TEST(Bencher, AsATestTheRoutineRunsOnce) {
  Bencher timer(BenchMode::kTest, quick());
  int calls = 0;
  timer.iter([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer.summary().has_value());
  EXPECT_EQ(timer.mode(), BenchMode::kTest);

  std::string made;
  timer.iter([&] {
    made += "x";
    return made;
  });
  EXPECT_EQ(made, "x");
}

TEST(Bencher, NoSummaryBeforeIter) {
  const Bencher timer(BenchMode::kMeasure, quick());
  EXPECT_FALSE(timer.summary().has_value());
}

TEST(Bencher, MeasuringCallsTheRoutineForEverySample) {
  Bencher timer(BenchMode::kMeasure, quick());
  std::uint64_t calls = 0;
  timer.iter([&] { return ++calls; });
  ASSERT_TRUE(timer.summary().has_value());
  const BenchSummary& summary = *timer.summary();
  EXPECT_GE(summary.iterations, 1u);
  EXPECT_GE(summary.samples + summary.outliers, quick().fewest_samples);
  // Calibration and warm-up call it too.
  EXPECT_GT(calls, summary.iterations * (summary.samples + summary.outliers));
  EXPECT_GT(summary.median_ns, 0.0);
  EXPECT_GE(summary.spread_ns, 0.0);
}

TEST(Bencher, MedianIsPerCallAndNeverBelowTheWork) {
  // Each call waits until the clock has moved on by 2 microseconds.
  constexpr std::uint64_t kWaitNs = 2'000;
  Bencher timer(BenchMode::kMeasure, quick());
  timer.iter([] {
    const std::uint64_t start = bench_detail::monotonic_ns();
    while (bench_detail::monotonic_ns() - start < kWaitNs) {
    }
  });
  ASSERT_TRUE(timer.summary().has_value());
  const BenchSummary& summary = *timer.summary();
  EXPECT_GE(summary.median_ns, static_cast<double>(kWaitNs));
  // About 20 us a sample at 2 us a call.
  EXPECT_LE(summary.iterations, 10u);
}

TEST(Bencher, ReturnedObjectsAreDestroyedInTheLoop) {
  struct Counted {
    int* destroyed;
    explicit Counted(int* d) : destroyed(d) {}
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { ++*destroyed; }
  };
  int made = 0;
  int destroyed = 0;
  Bencher timer(BenchMode::kMeasure, quick());
  timer.iter([&] {
    ++made;
    return Counted(&destroyed);
  });
  EXPECT_GT(made, 0);
  EXPECT_EQ(destroyed, made);
}

TEST(Bencher, RoutinesOfEveryKind) {
  for (const BenchMode mode : {BenchMode::kTest, BenchMode::kMeasure}) {
    SCOPED_TRACE(mode == BenchMode::kTest ? "test" : "measure");
    Bencher timer(mode, quick());
    // A mutable closure keeps its state across calls.
    int state = 0;
    timer.iter([n = 0]() mutable { return ++n; });
    // A const closure object, passed as an lvalue.
    const auto constant = [&state] { return state + 1; };
    timer.iter(constant);
    // A function pointer, a double, a reference.
    timer.iter(&bench_detail::monotonic_ns);
    timer.iter([] { return 0.5; });
    std::vector<int> values(16, 1);
    timer.iter([&]() -> std::vector<int>& { return values; });
    EXPECT_EQ(values, std::vector<int>(16, 1));
    EXPECT_EQ(timer.summary().has_value(), mode == BenchMode::kMeasure);
  }
}

TEST(Bencher, ExceptionsPassThrough) {
  for (const BenchMode mode : {BenchMode::kTest, BenchMode::kMeasure}) {
    SCOPED_TRACE(mode == BenchMode::kTest ? "test" : "measure");
    Bencher timer(mode, quick());
    int calls = 0;
    EXPECT_THROW(timer.iter([&] {
      if (++calls == 3 || mode == BenchMode::kTest) throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_FALSE(timer.summary().has_value());
  }
}

TEST(Bencher, KnowsWhetherIterWasCalled) {
  for (const BenchMode mode : {BenchMode::kTest, BenchMode::kMeasure}) {
    SCOPED_TRACE(mode == BenchMode::kTest ? "test" : "measure");
    Bencher timer(mode, quick());
    EXPECT_FALSE(timer.iterated());
    timer.iter([] { return 1; });
    EXPECT_TRUE(timer.iterated());

    // A routine that throws at once was still handed to iter.
    Bencher thrown(mode, quick());
    EXPECT_THROW(thrown.iter([]() -> int { throw std::runtime_error("first call"); }),
                 std::runtime_error);
    EXPECT_TRUE(thrown.iterated());
  }
}

TEST(Bencher, EachMeasuringIterReplacesTheSummary) {
  Bencher timer(BenchMode::kMeasure, quick());
  timer.iter([] {});
  ASSERT_TRUE(timer.summary().has_value());
  timer.iter([] {
    const std::uint64_t start = bench_detail::monotonic_ns();
    while (bench_detail::monotonic_ns() - start < 1'000) {
    }
  });
  ASSERT_TRUE(timer.summary().has_value());
  EXPECT_GE(timer.summary()->median_ns, 1'000.0);
}

enum class Colour : unsigned char { kRed = 3 };

TEST(BlackBox, ReturnsTheValueUnchanged) {
  EXPECT_EQ(black_box(42), 42);
  EXPECT_EQ(black_box(std::uint64_t{1} << 63), std::uint64_t{1} << 63);
  EXPECT_EQ(black_box(-7LL), -7LL);
  EXPECT_EQ(black_box(true), true);
  EXPECT_EQ(black_box('q'), 'q');
  EXPECT_EQ(black_box(0.1), 0.1);
  EXPECT_EQ(black_box(2.5f), 2.5f);
  EXPECT_EQ(black_box(Colour::kRed), Colour::kRed);
  int target = 5;
  EXPECT_EQ(black_box(&target), &target);
  EXPECT_EQ(*black_box(&target), 5);
  EXPECT_EQ(black_box(std::string("a longer string than fits inline")),
            "a longer string than fits inline");
  struct Pair {
    long a;
    long b;
  };
  const Pair pair = black_box(Pair{1, 2});
  EXPECT_EQ(pair.a, 1);
  EXPECT_EQ(pair.b, 2);
  // Opaque values still add up.
  std::uint64_t sum = 0;
  for (int i = 0; i < 1000; ++i) sum += black_box(std::uint64_t{3});
  EXPECT_EQ(sum, 3000u);
}

}  // namespace
}  // namespace proctor

// The non-template part of proctor/bench.h: the clock and the measurement
// that the timed loop of Bencher::iter runs under.

#include "proctor/bench.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/bench_stats.h"

namespace proctor::bench_detail {

namespace {

// How often, in samples, sampling looks at whether the median has settled:
// each look sorts the samples, which is cheap next to ten timed loops.
constexpr std::size_t kSettleCheckInterval = 10;

}  // namespace

std::uint64_t monotonic_ns() noexcept {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

BenchSummary measure(RunLoop run_loop, void* routine, const BenchConfig& requested) {
  const BenchConfig config = bench_stats::normalized(requested);
  std::uint64_t spent_ns = 0;

  std::uint64_t iterations = 1;
  for (;;) {
    const std::uint64_t elapsed = run_loop(routine, iterations);
    spent_ns += elapsed;
    const auto step = bench_stats::calibration_step(iterations, elapsed, config.sample_target_ns);
    iterations = step.iterations;
    if (step.done) break;
  }

  while (spent_ns < config.warm_up_ns) {
    const std::uint64_t elapsed = run_loop(routine, iterations);
    spent_ns += elapsed;
    iterations = bench_stats::scaled_iterations(iterations, elapsed, config.sample_target_ns);
  }

  std::vector<double> samples;
  std::vector<double> sorted;
  bool settled = false;
  // Checking sorts every sample so far, and only the routine's own time
  // counts against the budget: checks come at least kSettleCheckInterval
  // samples apart and further apart as the samples grow, so that the
  // sorting stays a small share of the run however many samples it takes.
  std::size_t next_check = config.min_samples;
  while (!bench_stats::sampling_done(samples.size(), spent_ns, settled, config)) {
    const std::uint64_t elapsed = run_loop(routine, iterations);
    spent_ns += elapsed;
    samples.push_back(static_cast<double>(elapsed) / static_cast<double>(iterations));
    if (samples.size() >= next_check) {
      next_check = samples.size() + std::max(kSettleCheckInterval, samples.size() / 16);
      sorted.assign(samples.begin(), samples.end());
      std::sort(sorted.begin(), sorted.end());
      const auto kept = bench_stats::within_fences(sorted);
      settled = bench_stats::median_settled(
          std::span<const double>(sorted.data() + kept.first, kept.last - kept.first),
          config.median_precision);
    }
  }
  return bench_stats::summarize(samples, iterations);
}

}  // namespace proctor::bench_detail

// The non-template part of proctor/bench.h: the clock and the measurement
// that the timed loop of Bencher::iter runs under.

#include "proctor/bench.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "runner/bench_stats.h"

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
  while (!bench_stats::sampling_done(samples.size(), spent_ns, settled, config)) {
    const std::uint64_t elapsed = run_loop(routine, iterations);
    spent_ns += elapsed;
    samples.push_back(static_cast<double>(elapsed) / static_cast<double>(iterations));
    if (samples.size() >= config.min_samples && samples.size() % kSettleCheckInterval == 0) {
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

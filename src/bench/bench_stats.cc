/*
 * Turns loop times into decisions and figures without touching a clock or keeping state.
 * Calibration picks an iteration count from the time of one loop, sampling_done weighs the sample
 * count, the time spent and the state of the median, and summarize reduces the samples to the
 * reported numbers. The quantile, fence and median functions index straight into their input, so
 * it has to be sorted first. The limits passed to sampling_done are expected to have gone through
 * normalized.
 */
#include "bench/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace proctor::bench_stats {

namespace {

// The two-sided 95% point of the standard normal distribution.
constexpr double kZ95 = 1.96;

// How far outside the quartiles Tukey's fences stand, in IQRs.
constexpr double kFenceFactor = 1.5;

}  // namespace

// Assumes that time grows in proportion to the count: 1000 calls in 500 ns with a target of 2000
// ns give 4000. With a target of 20000 ns the estimate is 40000, and the tenfold ceiling cuts it
// to 10000.
std::uint64_t scaled_iterations(std::uint64_t iterations, std::uint64_t elapsed_ns,
                                std::uint64_t target_ns) {
  const std::uint64_t ceiling = std::min(kMaxIterations, iterations * 10);
  if (elapsed_ns == 0) return std::max<std::uint64_t>(ceiling, 1);
  const double estimate =
      std::round(static_cast<double>(iterations) * static_cast<double>(target_ns) /
                 static_cast<double>(elapsed_ns));
  // Compared as doubles before the conversion, since converting a double too large for the integer
  // type is undefined.
  if (estimate >= static_cast<double>(ceiling)) return std::max<std::uint64_t>(ceiling, 1);
  if (estimate < 1) return 1;
  return static_cast<std::uint64_t>(estimate);
}

CalibrationStep calibration_step(std::uint64_t iterations, std::uint64_t elapsed_ns,
                                 std::uint64_t target_ns) {
  // A target below 10 ns makes the quotient 0, so the second test is what keeps a loop measured as
  // 0 ns from ending calibration.
  if (elapsed_ns >= target_ns / 10 && elapsed_ns != 0) {
    return {true, scaled_iterations(iterations, elapsed_ns, target_ns)};
  }
  // Ends calibration for a routine whose time stays too short to measure; without it the count
  // would stay at the maximum and the caller would loop forever.
  if (iterations >= kMaxIterations) return {true, kMaxIterations};
  return {false, std::min(kMaxIterations, iterations * 10)};
}

BenchConfig normalized(const BenchConfig& config) {
  BenchConfig fixed = config;
  fixed.sample_target_ns = std::max<std::uint64_t>(fixed.sample_target_ns, 1);
  fixed.warm_up_ns = std::max<std::uint64_t>(fixed.warm_up_ns, 1);
  fixed.time_budget_ns = std::max<std::uint64_t>(fixed.time_budget_ns, 1);
  fixed.min_time_ns = std::min(fixed.min_time_ns, fixed.time_budget_ns);
  fixed.max_samples = std::max<std::size_t>(fixed.max_samples, 1);
  // The order matters: clamp needs its lower bound not to exceed its upper one, so max_samples is
  // raised to 1 before this line, and min_samples is settled before it bounds fewest_samples.
  fixed.min_samples = std::clamp<std::size_t>(fixed.min_samples, 1, fixed.max_samples);
  fixed.fewest_samples = std::clamp<std::size_t>(fixed.fewest_samples, 1, fixed.min_samples);
  // Negated so that NaN becomes 0 too. With 0 the median never counts as settled, and sampling
  // runs to the time budget or max_samples.
  if (!(fixed.median_precision > 0)) fixed.median_precision = 0;
  return fixed;
}

// For 10, 20, 30, 40 and q = 0.25, h is 0.75 and the result 17.5. Empty input would wrap the size
// below zero.
double quantile(std::span<const double> sorted, double q) {
  const double h = static_cast<double>(sorted.size() - 1) * q;
  const double below = std::floor(h);
  const auto at = static_cast<std::size_t>(below);
  // At q = 1, or with a single sample, there is no next value to interpolate towards.
  if (at + 1 >= sorted.size()) return sorted.back();
  return sorted[at] + (h - below) * (sorted[at + 1] - sorted[at]);
}

// For 10, 11, 12, 13, 50 the quartiles are 11 and 13, the fences 8 and 16, and the range kept is
// [0, 4).
KeptRange within_fences(std::span<const double> sorted) {
  if (sorted.empty()) return {};
  const double q1 = quantile(sorted, 0.25);
  const double q3 = quantile(sorted, 0.75);
  const double low = q1 - kFenceFactor * (q3 - q1);
  const double high = q3 + kFenceFactor * (q3 - q1);
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), low);
  const auto last = std::upper_bound(first, sorted.end(), high);
  return {static_cast<std::size_t>(first - sorted.begin()),
          static_cast<std::size_t>(last - sorted.begin())};
}

double median(std::span<const double> sorted) {
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// With 100 samples the half width is 19.6 and the ranks are 40 and 61. Fewer than eight samples
// never settle, as the lower rank falls below 1.
bool median_settled(std::span<const double> sorted, double precision) {
  if (sorted.empty() || !(precision > 0)) return false;
  const double n = static_cast<double>(sorted.size());
  const double half_width = kZ95 * std::sqrt(n);
  const double low_rank = std::floor((n - half_width) / 2);
  const double high_rank = std::ceil(1 + (n + half_width) / 2);
  // Too few samples for the interval to lie within them: it is unbounded.
  if (low_rank < 1 || high_rank > n) return false;
  const double low = sorted[static_cast<std::size_t>(low_rank) - 1];
  const double high = sorted[static_cast<std::size_t>(high_rank) - 1];
  return high - low <= 2 * precision * median(sorted);
}

bool sampling_done(std::size_t count, std::uint64_t spent_ns, bool settled,
                   const BenchConfig& config) {
  if (count >= config.max_samples) return true;
  // A spent budget does not stop sampling below fewest_samples, so a slow routine may overrun it.
  if (spent_ns >= config.time_budget_ns) return count >= config.fewest_samples;
  return count >= config.min_samples && spent_ns >= config.min_time_ns && settled;
}

BenchSummary summarize(std::span<const double> per_iteration_ns, std::uint64_t iterations) {
  BenchSummary summary;
  summary.iterations = iterations;
  // The median and spread below need at least one sample.
  if (per_iteration_ns.empty()) return summary;
  std::vector<double> sorted(per_iteration_ns.begin(), per_iteration_ns.end());
  std::sort(sorted.begin(), sorted.end());
  KeptRange kept = within_fences(sorted);
  // The fences enclose the quartiles, so at least the middle samples stay;
  // should rounding ever leave none, no sample is dropped.
  if (kept.first == kept.last) kept = {0, sorted.size()};
  const std::span<const double> figures(sorted.data() + kept.first, kept.last - kept.first);
  summary.samples = figures.size();
  summary.outliers = sorted.size() - figures.size();
  summary.median_ns = median(figures);
  summary.spread_ns = figures.back() - figures.front();
  return summary;
}

}  // namespace proctor::bench_stats

#pragma once

// The decisions and figures of a benchmark measurement, as pure functions
// over times: bench.cc drives the loop with them, and they are tested on
// their own. The rules are described in proctor/bench.h.

#include <cstddef>
#include <cstdint>
#include <span>

#include "proctor/bench.h"

namespace proctor::bench_stats {

/// The largest number of calls in one loop.
inline constexpr std::uint64_t kMaxIterations = std::uint64_t{1} << 40;

/// A loop of `iterations` calls took `elapsed_ns`: the count that should
/// take `target_ns`, rounded to the nearest whole count, at least 1, and at
/// most ten times `iterations` (a loop too short to be timed, `elapsed_ns`
/// zero, gives ten times) and `kMaxIterations`.
std::uint64_t scaled_iterations(std::uint64_t iterations, std::uint64_t elapsed_ns,
                                std::uint64_t target_ns);

/// The outcome of one calibration loop.
struct CalibrationStep {
  bool done = false;             ///< whether `iterations` is the count to use
  std::uint64_t iterations = 0;  ///< the count to use, or to try next
};

/// Calibration: a loop of `iterations` calls took `elapsed_ns`. It is done
/// when the loop lasted at least a tenth of `target_ns`, or the count is at
/// `kMaxIterations`; the count is then `scaled_iterations`. Otherwise the
/// next loop has ten times the calls (at most `kMaxIterations`).
CalibrationStep calibration_step(std::uint64_t iterations, std::uint64_t elapsed_ns,
                                 std::uint64_t target_ns);

/// `config` with the corrections bench.h describes: zero counts and times
/// become 1 (a zero min_time_ns stays), fewest_samples <= min_samples <=
/// max_samples, and min_time_ns <= time_budget_ns.
BenchConfig normalized(const BenchConfig& config);

/// The `q`-quantile (0 <= q <= 1) of sorted, non-empty `sorted`, by linear
/// interpolation between the order statistics at ranks floor(h) and
/// floor(h) + 1 (0-based), h = (n - 1) q.
double quantile(std::span<const double> sorted, double q);

/// The positions [first, last) of the samples of sorted `sorted` that lie
/// on or inside Tukey's fences, Q1 - 1.5 IQR and Q3 + 1.5 IQR.
struct KeptRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
KeptRange within_fences(std::span<const double> sorted);

/// The median of sorted, non-empty `sorted`: the middle value, or the mean
/// of the two middle values for an even count.
double median(std::span<const double> sorted);

/// Whether the 95% confidence interval of the median of sorted `sorted`
/// (order statistics of ranks floor((n - 1.96 sqrt n) / 2) and
/// ceil(1 + (n + 1.96 sqrt n) / 2), 1-based, within 1..n) is no wider than
/// 2 * `precision` times the median. False for no samples or a precision of
/// zero.
bool median_settled(std::span<const double> sorted, double precision);

/// Whether sampling stops with `count` samples taken, `spent_ns` spent since
/// the first call and the median `settled` or not (normalised `config`):
/// at max_samples; once the budget is spent, with fewest_samples; before,
/// when settled with min_samples and min_time_ns spent.
bool sampling_done(std::size_t count, std::uint64_t spent_ns, bool settled,
                   const BenchConfig& config);

/// The figures of `per_iteration_ns` (any order) taken with `iterations`
/// calls per sample: outliers dropped by Tukey's fences, the median and the
/// spread of the rest. All zero but `iterations` for no samples.
BenchSummary summarize(std::span<const double> per_iteration_ns, std::uint64_t iterations);

}  // namespace proctor::bench_stats

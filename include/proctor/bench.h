#pragma once

// Benchmarks: the timer a benchmark body receives, and black_box.
//
//   PROCTOR_BENCH(hash_short_key, timer) {
//     std::string key = "abc";
//     timer.iter([&] { return hash(key); });
//   }
//
// Run as a test, `iter` calls the routine exactly once. Measuring, it times
// the routine in samples, each a loop of the same number of calls:
//
//   Calibration. The loop runs 1, 10, 100, ... calls until one loop lasts
//     at least a tenth of `sample_target_ns` (1 ms); the count is then
//     scaled so that a loop lasts about `sample_target_ns`.
//   Warm-up. Loops run, unrecorded, until `warm_up_ns` (100 ms) have been
//     spent since the first call, each one re-estimating the count from its
//     own time; the count is then fixed for every sample.
//   Sampling. Each sample is one timed loop; its value is the loop's time
//     divided by the count, in nanoseconds per call. Sampling stops at the
//     first of: the median has settled (below), with at least `min_samples`
//     (50) samples taken and `min_time_ns` (1 s) spent since the first call;
//     `time_budget_ns` (3 s, counted from the first call) is spent and there
//     are at least `fewest_samples` (5) samples, so that a routine too slow
//     for `min_samples` samples in the budget still ends; `max_samples`
//     samples. The minimum time makes a measurement span enough of the
//     machine's ups and downs (clock speed, other processes) that a slow
//     spell of a few hundred milliseconds cannot carry the median with it.
//   Settled. Among the kept samples (below), sorted, the distribution-free
//     95% confidence interval of the median, the order statistics of ranks
//     floor((n - 1.96 sqrt n) / 2) and ceil(1 + (n + 1.96 sqrt n) / 2), is
//     no wider than 2 * `median_precision` (1%) of the median. It is checked
//     every 10 samples.
//   Outliers. Tukey's fences: with Q1 and Q3 the quartiles of all samples
//     (linear interpolation between order statistics) and IQR = Q3 - Q1, a
//     sample below Q1 - 1.5 IQR or above Q3 + 1.5 IQR is dropped. Dropped
//     samples are counted but take no part in the figures.
//   Figures. The median is the median of the kept samples (the mean of the
//     two middle ones for an even count); the spread is the largest kept
//     sample minus the smallest, so every kept sample lies within
//     median +/- spread.
//
// Times come from the monotonic clock (std::chrono::steady_clock, which is
// CLOCK_MONOTONIC on Linux), read once before and once after each loop;
// nothing is subtracted. The loop's own cost (a counter and a branch, well
// under a nanosecond) is part of every figure, and is the whole figure of
// an empty routine.
//
// Before each call, the routine's own address passes through an empty asm
// statement that clobbers memory, so to the optimiser whatever the routine
// captures may have changed: work that depends on the captures is repeated
// on every call, not hoisted out of the loop. A value the routine returns
// is kept as black_box keeps it, so computing it cannot be dropped. A
// routine that uses no captured state (constants only) should pass its
// inputs through black_box.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace proctor {

/// What measuring a routine yields. All times are per call of the routine.
struct BenchSummary {
  /// The median of the kept samples, in nanoseconds.
  double median_ns = 0;
  /// The largest kept sample minus the smallest, in nanoseconds.
  double spread_ns = 0;
  /// The calls of the routine in each sample.
  std::uint64_t iterations = 0;
  /// The samples the figures are made of (the kept ones).
  std::size_t samples = 0;
  /// The samples dropped as outliers.
  std::size_t outliers = 0;

  friend bool operator==(const BenchSummary&, const BenchSummary&) = default;
};

/// How a routine is measured; the defaults are the ones described above.
/// Zero counts and times are taken as 1 (a zero `min_time_ns` as no
/// minimum), `fewest_samples` as at most `min_samples`, which is at most
/// `max_samples`, and `min_time_ns` as at most `time_budget_ns`.
struct BenchConfig {
  /// The time one sample should take.
  std::uint64_t sample_target_ns = 1'000'000;
  /// The time spent before sampling, calibration included.
  std::uint64_t warm_up_ns = 100'000'000;
  /// The time, counted from the first call, before the median may count
  /// as settled.
  std::uint64_t min_time_ns = 1'000'000'000;
  /// The time after which sampling stops, counted from the first call.
  std::uint64_t time_budget_ns = 3'000'000'000;
  /// The samples taken before the median may count as settled.
  std::size_t min_samples = 50;
  /// The samples a routine too slow for `min_samples` within the budget
  /// still gets.
  std::size_t fewest_samples = 5;
  /// The samples after which sampling stops in any case.
  std::size_t max_samples = 10'000;
  /// The half-width of the median's confidence interval, as a fraction of
  /// the median, at which sampling stops early; 0 never stops early.
  double median_precision = 0.01;

  friend bool operator==(const BenchConfig&, const BenchConfig&) = default;
};

/// Whether a benchmark body runs as a test or is measured.
enum class BenchMode : unsigned char {
  kTest,     ///< `iter` calls the routine once
  kMeasure,  ///< `iter` measures the routine
};

namespace bench_detail {

/// The monotonic clock, in nanoseconds.
std::uint64_t monotonic_ns() noexcept;

/// Calls the routine at `routine` `iterations` times and returns the
/// nanoseconds the loop took.
using RunLoop = std::uint64_t (*)(void* routine, std::uint64_t iterations);

/// Calibrates, warms up, samples and summarises as described at the top of
/// this file, running the routine through `run_loop`. The budget is counted
/// in the times `run_loop` returns.
BenchSummary measure(RunLoop run_loop, void* routine, const BenchConfig& config);

// Values that live in a general register or a vector register, where an
// empty asm statement can read or replace them without touching memory.
template <class T>
inline constexpr bool kWordLike =
    std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>;
template <class T>
inline constexpr bool kGeneralRegister = kWordLike<T> && sizeof(T) <= sizeof(void*);
#if defined(__x86_64__)
template <class T>
inline constexpr bool kVectorRegister = std::is_floating_point_v<T> && sizeof(T) <= 8;
#else
template <class T>
inline constexpr bool kVectorRegister = false;
#endif

/// Makes the optimiser compute `value` in full: a register value is handed
/// to an empty asm statement in a register, anything else by address with a
/// memory clobber, so its bytes must be in place.
template <class T>
[[gnu::always_inline]] inline void keep(const T& value) noexcept {
  if constexpr (kGeneralRegister<T>) {
    __asm__ __volatile__("" : : "r"(value));
  } else if constexpr (kVectorRegister<T>) {
    __asm__ __volatile__("" : : "x"(value));
  } else {
    __asm__ __volatile__("" : : "r"(__builtin_addressof(value)) : "memory");
  }
}

/// Keeps `value` as `keep` does and makes it unknown afterwards: the asm
/// statement may have replaced it.
template <class T>
[[gnu::always_inline]] inline void hide(T& value) noexcept {
  if constexpr (kGeneralRegister<T>) {
    __asm__ __volatile__("" : "+r"(value));
  } else if constexpr (kVectorRegister<T>) {
    __asm__ __volatile__("" : "+x"(value));
  } else {
    __asm__ __volatile__("" : : "r"(__builtin_addressof(value)) : "memory");
  }
}

template <class Routine>
void call_once(Routine& routine) {
  if constexpr (std::is_void_v<std::invoke_result_t<Routine&>>) {
    routine();
  } else {
    keep(routine());
  }
}

/// The timed loop: `iterations` calls of the routine between two clock
/// readings. Before each call the routine's address escapes into an asm
/// statement that clobbers memory, so nothing the routine reads through its
/// captures is known to stay the same from one call to the next.
template <class Routine>
std::uint64_t run_loop(void* context, std::uint64_t iterations) {
  Routine& routine = *static_cast<Routine*>(context);
  const std::uint64_t start = monotonic_ns();
  for (std::uint64_t left = iterations; left != 0; --left) {
    __asm__ __volatile__("" : : "r"(__builtin_addressof(routine)) : "memory");
    call_once(routine);
  }
  return monotonic_ns() - start;
}

}  // namespace bench_detail

/// Returns `value` unchanged while hiding it from the optimiser, which can
/// then neither drop the computation of `value` nor use what it knows of
/// it afterwards: `fib(black_box(20))` computes the Fibonacci number every
/// time. Integers, enums, pointers and floating-point values stay in
/// registers; other values are made to exist in memory. To hide a large
/// object without copying it, hide a pointer to it: `*black_box(&table)`.
template <class T>
[[gnu::always_inline]] inline T black_box(T value) noexcept(
    std::is_nothrow_move_constructible_v<T>) {
  bench_detail::hide(value);
  return value;
}

/// The figures of a measuring `iter`, if there are any: read like a
/// std::optional (`has_value()`, `*`, `->`), it refers to the timer's own
/// figures and lives no longer than the timer.
class OptionalSummary {
 public:
  OptionalSummary(const BenchSummary& summary, bool present) noexcept
      : summary_(&summary), present_(present) {}

  bool has_value() const noexcept { return present_; }
  explicit operator bool() const noexcept { return present_; }
  const BenchSummary& operator*() const noexcept { return *summary_; }
  const BenchSummary* operator->() const noexcept { return summary_; }

 private:
  const BenchSummary* summary_;
  bool present_;
};

/// The timer a benchmark body receives. The body prepares its inputs and
/// hands the code to time, a callable taking no arguments, to `iter`.
class Bencher {
 public:
  explicit Bencher(BenchMode mode, const BenchConfig& config = {}) noexcept
      : mode_(mode), config_(config), summary_(), measured_(false), iterated_(false) {}
  Bencher(const Bencher&) = delete;
  Bencher& operator=(const Bencher&) = delete;

  /// Runs `routine` once as a test, or measures it (see the top of this
  /// file). A value the routine returns is kept from the optimiser and
  /// destroyed within the timed loop. Exceptions from the routine pass
  /// through. A body calls `iter` once; each measuring call replaces the
  /// summary of the one before.
  template <class Routine>
  requires std::is_invocable_v<Routine&>
  void iter(Routine&& routine) {
    using Stored = std::remove_reference_t<Routine>;
    iterated_ = true;
    if (mode_ == BenchMode::kTest) {
      bench_detail::call_once(routine);
      return;
    }
    void* context = const_cast<void*>(static_cast<const void*>(__builtin_addressof(routine)));
    summary_ = bench_detail::measure(&bench_detail::run_loop<Stored>, context, config_);
    measured_ = true;
  }

  BenchMode mode() const noexcept { return mode_; }

  /// Whether `iter` has been called, in either mode (even when the routine
  /// then threw).
  bool iterated() const noexcept { return iterated_; }

  /// The figures of the last measuring `iter`; empty in test mode and
  /// before `iter` was called.
  OptionalSummary summary() const noexcept { return {summary_, measured_}; }

 private:
  BenchMode mode_;
  BenchConfig config_;
  BenchSummary summary_;
  bool measured_;
  bool iterated_;
};

}  // namespace proctor

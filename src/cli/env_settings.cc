/*
 * Turns environment variables into run settings, with a default where a variable is unset and a
 * FatalError naming the trouble where its text is malformed. The readers take the Environment as a
 * parameter and keep no state, so they can be called in any order. Two functions also ask the
 * system: available_processors supplies the thread count when nobody chose one, and
 * effective_shuffle_seed takes a seed from the clock when shuffling has none.
 */
#include "cli/env_settings.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "cli/number.h"

namespace proctor {

namespace {

// Reads one "{warn},{critical}" variable; `defaults` when it is unset.
Checked<TimeLimits> read_time_limits(const Environment& env, const char* name,
                                     TimeLimits defaults) {
  const auto value = env.get(name);
  if (!value) return defaults;
  // Splits at the first comma only; in `1,2,3` the second piece is `2,3`, which is handed to
  // parse_unsigned whole.
  const auto comma = value->find(',');
  if (comma == std::string_view::npos) {
    return FatalError{std::string("Duration variable ") + name +
                      " expected to have 2 numbers separated by comma, but got " +
                      std::string(*value)};
  }
  const std::string_view pieces[2] = {value->substr(0, comma), value->substr(comma + 1)};
  std::uint64_t numbers[2];
  for (int i = 0; i < 2; ++i) {
    const auto parsed = parse_unsigned(pieces[i]);
    if (!parsed.ok()) {
      return FatalError{std::string("Duration value in variable ") + name +
                        " is expected to be a number, but got " + std::string(pieces[i])};
    }
    numbers[i] = parsed.value;
  }
  if (numbers[0] > numbers[1]) {
    return FatalError{"Test execution warn time should be less or equal to the critical time"};
  }
  return TimeLimits{numbers[0], numbers[1]};
}

// Only the exact text `0` turns the setting off: an empty value or `00` counts as on.
bool on_unless_zero(const Environment& env, const char* name) {
  const auto value = env.get(name);
  return value && *value != "0";
}

}  // namespace

Checked<TimeThresholds> read_time_thresholds(const Environment& env, bool ensure_time) {
  TimeThresholds thresholds;
  thresholds.excess_is_error = ensure_time;
  const struct {
    const char* name;
    TimeLimits* limits;
  } variables[] = {
      {PROCTOR_ENV_TIME_UNIT, &thresholds.unit_limits},
      {PROCTOR_ENV_TIME_INTEGRATION, &thresholds.integration_limits},
      {PROCTOR_ENV_TIME_DOCTEST, &thresholds.doc_example_limits},
  };
  // Each entry points at limits that still hold their default, which read_time_limits hands back
  // when the variable is unset. The first malformed variable ends the loop, so one error is
  // reported even when several are wrong.
  for (const auto& variable : variables) {
    auto limits = read_time_limits(env, variable.name, *variable.limits);
    if (!limits) return std::move(limits).error();
    *variable.limits = limits.value();
  }
  return thresholds;
}

bool read_shuffle_default(const Environment& env) {
  return on_unless_zero(env, PROCTOR_ENV_SHUFFLE);
}

bool read_no_capture_default(const Environment& env) {
  return on_unless_zero(env, PROCTOR_ENV_NOCAPTURE);
}

Checked<std::optional<std::uint64_t>> read_shuffle_seed_default(const Environment& env) {
  const auto value = env.get(PROCTOR_ENV_SHUFFLE_SEED);
  // An empty optional is a success that means no seed was given, kept apart from the error for a
  // malformed one.
  if (!value) return std::optional<std::uint64_t>();
  const auto parsed = parse_unsigned(*value);
  if (!parsed.ok()) {
    return FatalError{PROCTOR_ENV_SHUFFLE_SEED " is `" + std::string(*value) +
                      "`, should be a number."};
  }
  return std::optional<std::uint64_t>(parsed.value);
}

// Counts the processors this thread may run on, which can be fewer than the machine has. The call
// fails where the kernel's mask is larger than cpu_set_t; the online count then stands in, and 1
// if that is unknown too, so the result is never 0.
std::uint64_t available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::uint64_t>(online) : 1;
}

Checked<std::uint64_t> resolve_thread_count(const Environment& env,
                                            std::optional<std::uint64_t> thread_count) {
  // A count given by the caller is returned unchanged and the variable is not looked at, so its
  // malformed text causes no error then.
  if (thread_count) return *thread_count;
  const auto value = env.get(PROCTOR_ENV_TEST_THREADS);
  if (!value) return available_processors();
  const auto parsed = parse_unsigned(*value);
  if (!parsed.ok() || parsed.value == 0) {
    return FatalError{PROCTOR_ENV_TEST_THREADS " is `" + std::string(*value) +
                      "`, should be a positive integer."};
  }
  return parsed.value;
}

// Works digit by digit in integers, so no binary fraction disturbs the result: `1.2345` gives
// 1000, then 200, 30 and 4, and the remaining 5 adds one more, 1235 in all. The 0 returned for an
// unset variable means no limit.
Checked<std::uint64_t> read_default_timeout_ms(const Environment& env) {
  const auto value = env.get(PROCTOR_ENV_TEST_TIMEOUT);
  if (!value) return std::uint64_t{0};
  // Below 2 to the 32nd, so the result also fits a 32-bit field such as TestEntry::timeout_ms.
  constexpr std::uint64_t kMostMs = 4'000'000'000;
  const std::string_view text = *value;
  const std::size_t point = text.find('.');
  // Without a point the length is npos, and substr then takes the whole text.
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // True for an empty part as well, which is why emptiness is tested separately below.
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::uint64_t ms = 0;
  // Ten digits at most, leading zeros included, keep the multiplication by 1000 far from
  // overflowing 64 bits. A bare point, as in `5.` or `.5`, is refused.
  bool valid = !whole.empty() && whole.size() <= 10 && digits(whole) &&
               (point == std::string_view::npos || (!fraction.empty() && digits(fraction)));
  if (valid) {
    for (const char c : whole) ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
    ms *= 1000;
    // Milliseconds from the first three decimals; anything after them
    // rounds up.
    std::uint64_t scale = 100;
    for (std::size_t i = 0; i < fraction.size(); ++i) {
      const auto digit = static_cast<std::uint64_t>(fraction[i] - '0');
      if (i < 3) {
        ms += digit * scale;
        // The weights go 100, 10, 1 and then 0, which is no longer used because later digits take
        // the other branch.
        scale /= 10;
      } else if (digit != 0) {
        // Added once, at the first later digit that is not zero. This makes `0.0001` a limit of 1
        // ms instead of 0.
        ms += 1;
        break;
      }
    }
    // Zero is refused because the caller would take it for no limit.
    valid = ms > 0 && ms <= kMostMs;
  }
  if (!valid) {
    return FatalError{PROCTOR_ENV_TEST_TIMEOUT " is `" + std::string(text) +
                      "`, should be a positive number of seconds."};
  }
  return ms;
}

bool read_wall_clock(timespec* now) { return clock_gettime(CLOCK_REALTIME, now) == 0; }

Checked<std::optional<std::uint64_t>> effective_shuffle_seed(const RunOptions& options,
                                                             WallClock clock) {
  using Seed = std::optional<std::uint64_t>;
  // A given seed is returned even with shuffling off; with neither a seed nor shuffling the result
  // is empty. The clock is not read in either case.
  if (options.shuffle_seed || !options.shuffle_enabled) return options.shuffle_seed;
  timespec now{};
  if (!clock(&now)) {
    return FatalError{"Failed to get system time: the wall clock could not be read"};
  }
  if (now.tv_sec < 0) {
    return FatalError{"Failed to get system time: the wall clock reads " +
                      std::to_string(-static_cast<long long>(now.tv_sec)) +
                      "s before 1970-01-01 00:00:00 UTC"};
  }
  // Unsigned arithmetic wraps, which keeps exactly the low 64 bits.
  const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
  // Nanoseconds since 1970: 2 s and 5 ns give 2000000005.
  return Seed(seconds * 1000000000U + static_cast<std::uint64_t>(now.tv_nsec));
}

}  // namespace proctor

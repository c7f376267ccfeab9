#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "cli/env_names.h"
#include "cli/run_options.h"

namespace proctor {

/// The three time-threshold variables, unit first; unset ones keep their
/// defaults. `ensure_time` becomes `excess_is_error`.
Checked<TimeThresholds> read_time_thresholds(const Environment& env, bool ensure_time);

/// PROCTOR_SHUFFLE: on for every value but exactly "0".
bool read_shuffle_default(const Environment& env);

/// PROCTOR_SHUFFLE_SEED: no seed when unset, else it must be a number.
Checked<std::optional<std::uint64_t>> read_shuffle_seed_default(const Environment& env);

/// PROCTOR_NOCAPTURE: on for every value but exactly "0".
bool read_no_capture_default(const Environment& env);

/// The number of processors available to the process, or 1 when unknown.
std::uint64_t available_processors();

/// `thread_count` when given; else PROCTOR_TEST_THREADS, which must be a
/// number of at least 1; else the available processors.
Checked<std::uint64_t> resolve_thread_count(const Environment& env,
                                            std::optional<std::uint64_t> thread_count);

/// PROCTOR_TEST_TIMEOUT: the time limit of tests without one of their own,
/// in milliseconds (0, none, when unset). A positive decimal number of
/// seconds ("30", "2.5"), rounded up to the millisecond, of at most 4000000
/// seconds.
Checked<std::uint64_t> read_default_timeout_ms(const Environment& env);

/// Reads the wall clock; replaceable for tests. Returns false when the clock
/// cannot be read.
using WallClock = bool (*)(timespec* now);
bool read_wall_clock(timespec* now);

/// The seed a run announces: the given seed, else a clock-derived one when
/// shuffling is on, else none. A clock before 1970 is a fatal stop.
Checked<std::optional<std::uint64_t>> effective_shuffle_seed(const RunOptions& options,
                                                             WallClock clock = &read_wall_clock);

}  // namespace proctor

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/variables.h"
#include "driver/sharding.h"

namespace proctor {

/// What the test runner that started this process asks of the run (Bazel's
/// test variables and the harness's own per-run variables), read from the
/// environment once, at the start of a run or a listing. Texts view the
/// environment, which lives as long as the process.
struct RunnerSettings {
  /// How many tests a run runs at once (1 for a listing).
  std::uint64_t threads = 1;
  /// This process's share of a sharded run.
  std::optional<Shard> shard;
  /// Touched once the shard is known.
  std::optional<std::string_view> shard_status_file;
  /// Receives the run's JUnit document.
  std::optional<std::string_view> xml_output_file;
  /// A name filter for a command line without one.
  std::optional<std::string_view> test_filter;
  /// Stop starting tests after the first failure.
  bool fail_fast = false;
  /// Exists from the start of a run until its report is complete.
  std::optional<std::string_view> premature_exit_file;
  /// How long the whole run may take, in milliseconds; 0 for no limit.
  std::uint64_t run_timeout_ms = 0;
  /// The time limit of tests without one of their own, in milliseconds; 0
  /// for none.
  std::uint64_t default_timeout_ms = 0;
  /// The shuffle seed of a shuffled run that names none.
  std::optional<std::uint64_t> random_seed;
  /// The directory of the harness's temporary files.
  std::optional<std::string_view> temporary_directory;
  /// Receives a line per warning of the harness.
  std::optional<std::string_view> warnings_file;
  /// Receives the run's timeline (PROCTOR_TRACE_FILE).
  std::optional<std::string_view> trace_file;
  /// Receives the error that stopped a run before its tests could run.
  std::optional<std::string_view> infrastructure_failure_file;
};

struct GoogleTestSettings;

/// What the settings are read for.
enum class SettingsUse : unsigned char { kRun, kList };

/// Reads `settings` (as default-constructed) from `env`. A run resolves its
/// thread count first (`thread_count`, from --test-threads, else the
/// thread-count variable, else the available processors), so that a
/// malformed thread-count variable is the first stop. Those that only matter
/// to tests (the time limits, the filter, fail-fast and the seed) are read
/// only when `has_tests`, so that an executable without tests never stops
/// over them; a listing reads only the shard, its status file and the
/// filter. A fatal stop, naming the variable and its value, for a malformed
/// shard (see read_shard), time limit or seed. With `google_test`, for a
/// suite in GoogleTest's dialect, the GoogleTest variables are read too, in
/// the place of the shard (see read_google_test_variables).
Checked<void> read_runner_settings(RunnerSettings& settings, const Environment& env, bool has_tests,
                                   SettingsUse use, std::optional<std::uint64_t> thread_count,
                                   GoogleTestSettings* google_test = nullptr);

/// TEST_TIMEOUT: a whole number of seconds, at least 1; 0 when unset.
Checked<std::uint64_t> read_run_timeout_ms(const Environment& env);

/// How long before the run's time limit the harness ends its tests, so
/// that its report is complete before the test runner kills it: a
/// twentieth of the limit, at least one second and at most thirty, never
/// the whole limit.
std::uint64_t run_deadline_ms(std::uint64_t run_timeout_ms);

/// Adds `line` and a newline to the file at `path`, creating it when it
/// does not exist. The files this serves (warnings, infrastructure
/// failures) are for the test runner's information: when one cannot be
/// written, the run goes on without it.
void append_line(std::string_view path, std::string_view line);

/// Creates the file at `path` (empty, or left as it is when it exists): the
/// mark of a run that has not finished. A fatal stop when it cannot.
Checked<void> create_premature_exit_file(std::string_view path);

/// Removes that mark once the run's report is complete.
Checked<void> remove_premature_exit_file(std::string_view path);

}  // namespace proctor

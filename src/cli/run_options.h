/*
 * Carries one command line's choices as plain values from the parser to the run and listing flows,
 * which add the test runner's filter and fail-fast request in a copy.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace proctor {

enum class ReportFormat : unsigned char { kPretty, kTerse, kJson, kJunit };
enum class ColorChoice : unsigned char { kAuto, kAlways, kNever };
enum class IgnoredSelection : unsigned char { kExclude, kInclude, kOnly };

/// A warn and a critical duration, in milliseconds.
struct TimeLimits {
  std::uint64_t warn_limit_ms = 0;
  std::uint64_t critical_limit_ms = 0;
  friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

struct TimeThresholds {
  TimeLimits unit_limits{50, 100};
  TimeLimits integration_limits{500, 1000};
  TimeLimits doc_example_limits{500, 1000};
  bool excess_is_error = false;
  friend bool operator==(const TimeThresholds&, const TimeThresholds&) = default;
};

/// The parsed command line with its defaults. Texts view the process
/// arguments, which live as long as the process.
struct RunOptions {
  bool list_only = false;
  // While this is empty the test runner's filter takes its place; one entry here keeps that filter
  // out.
  std::vector<std::string_view> filters;
  bool exact_match = false;
  std::vector<std::string_view> skip_patterns;
  IgnoredSelection ignored_selection = IgnoredSelection::kExclude;
  bool select_tests = true;
  bool select_benchmarks = false;
  std::optional<std::string_view> log_path;
  bool no_capture = false;
  bool show_output = false;
  ColorChoice color = ColorChoice::kAuto;
  ReportFormat report_format = ReportFormat::kPretty;
  std::optional<std::uint64_t> thread_count;
  bool shuffle_enabled = false;
  // A seed here wins over the test runner's, which a shuffled run takes only when this is empty.
  std::optional<std::uint64_t> shuffle_seed;
  // When set, a run reports times against the integration or unit limits, depending on the suite;
  // a listing ignores it.
  std::optional<TimeThresholds> time_thresholds;
  bool fail_fast = false;
  bool force_in_process = false;
  bool exclude_should_panic = false;
};

}  // namespace proctor

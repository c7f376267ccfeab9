#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"

namespace proctor {

/// A span of time as whole seconds and the nanoseconds of the last second.
struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  ///< 0 to 999999999

  double as_seconds() const {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
  }
};

/// The counters of a run, read by `ReportSink::end_run`.
struct RunTally {
  std::uint64_t total_count = 0;
  std::uint64_t passed_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t ignored_count = 0;
  std::uint64_t filtered_out_count = 0;
  std::uint64_t measured_count = 0;
  std::optional<Elapsed> elapsed;
  bool show_output = false;
};

/// The counters of a listing, read by `ReportSink::end_discovery`.
struct ListTally {
  std::uint64_t test_entries = 0;
  std::uint64_t benchmark_entries = 0;
  std::uint64_t ignored_entries = 0;
};

/// A report writer. A flow owns one, calls either the two discovery
/// operations (a listing) or the two run operations (a run), in the order
/// declared here, and stops at the first error.
class ReportSink {
 public:
  virtual ~ReportSink() = default;

  virtual Result<void> begin_discovery() = 0;
  virtual Result<void> end_discovery(const ListTally& tally) = 0;
  virtual Result<void> begin_run(std::uint64_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) = 0;
  /// The verdict: true exactly when no test failed.
  virtual Result<bool> end_run(const RunTally& tally) = 0;
};

}  // namespace proctor

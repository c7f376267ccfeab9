#pragma once

#include <cstdint>
#include <optional>

#include "base/elapsed.h"
#include "base/result.h"

namespace proctor {

/// How a run ended: success exactly when no test failed.
enum class Verdict : unsigned char { kSuccess, kFailure };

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
  /// The verdict: success exactly when no test failed.
  virtual Result<Verdict> end_run(const RunTally& tally) = 0;
};

}  // namespace proctor

#pragma once

// The timeline of a run (PROCTOR_TRACE_FILE): where and when each test ran,
// in the trace-event format that Perfetto and chrome://tracing draw.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/fatal_error.h"
#include "base/result.h"
#include "run/runner.h"

namespace proctor {

/// Passes every event on to the observer it wraps, and keeps a slice per
/// test that ran: its lane (the process it ran in), its start and end, its
/// outcome. The harness adds its own phases. Times are monotonic
/// nanoseconds; the trace counts them from `origin_ns`.
class RunTrace final : public RunObserver {
 public:
  RunTrace(RunObserver& inner, std::uint64_t origin_ns, int harness);

  Result<void> test_started(const TestEntry& entry) override;
  void test_placed(const TestEntry& entry, int process) override;
  Result<void> test_finished(const TestResult& result) override;
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override;
  Result<void> test_still_running(const TestEntry& entry) override;
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override;
  Result<void> before_waiting() override;

  /// A phase of the harness's own ("plan", "run", "report"), on its lane.
  void phase(std::string_view name, std::uint64_t begin_ns, std::uint64_t end_ns);

  /// The whole trace: a JSON object whose "traceEvents" name the lanes
  /// (the harness, then each worker in the order it first ran a test) and
  /// hold the slices in the order they ended, the phases last.
  std::string document() const;

 private:
  struct Placement {
    int process;
    std::uint64_t start_ns;
  };
  struct Slice {
    std::string name;
    const char* category;
    const char* outcome;
    int lane;
    std::uint64_t begin_ns;
    std::uint64_t end_ns;
  };
  void end_slice(const TestEntry& entry, const char* outcome);

  RunObserver& inner_;
  std::uint64_t origin_ns_;
  int harness_;
  std::unordered_map<const TestEntry*, Placement> running_;
  std::vector<int> lanes_;
  std::vector<Slice> slices_;
};

/// Creates the file at `path` (mode 0666 less the umask), or empties it:
/// a timeline that cannot be written stops the run before its tests. A
/// fatal stop that names the file and the variable when it cannot.
Checked<void> create_trace_file(std::string_view path);

/// Writes `document` to the file at `path`, created or emptied; a fatal
/// stop that names the file and the variable when it cannot.
Checked<void> save_trace(std::string_view path, std::string_view document);

}  // namespace proctor

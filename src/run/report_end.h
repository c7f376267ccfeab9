#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/elapsed.h"
#include "base/result.h"
#include "process/captured_output.h"
#include "run/runner.h"
#include "runtime/body.h"

namespace proctor {

/// Whether tests may still start after an entry's end was reported.
enum class AfterEnd : unsigned char {
  kGoOn,
  /// A test failed under fail-fast: nothing more starts.
  kStartNothing,
};

/// Reports the end of the entry at `index` of `plan`, whose body ended as
/// `body` after `duration`, in either run mode: a measured benchmark's
/// figures through bench_finished, with what it wrote dropped; anything
/// else through test_finished, its outcome decided by its attributes and
/// the plan's critical limit. `output` holds what it wrote (null without
/// capture): kept in the result when the test failed or the plan keeps the
/// output of passed tests, dropped otherwise; left empty either way.
Result<AfterEnd> report_body_end(const RunPlan& plan, std::size_t index, BodyOutcome body,
                                 Elapsed duration, CapturedOutput* output, RunObserver& observer);

/// Reports the entry at `index` as failed with `why`, whatever its
/// attributes (a should-fail test fails too): the test did not end by
/// returning in time. Its process ended, stopped or broke the protocol
/// before the body returned; it was ended at its time limit, or returned
/// after it; the run was interrupted while it ran; or no worker could be
/// started for it. `output` as for report_body_end.
Result<AfterEnd> report_lost_test(const RunPlan& plan, std::size_t index, std::string why,
                                  Elapsed duration, CapturedOutput* output, RunObserver& observer);

/// "timed out after {seconds} s", the seconds of `limit_ms` as a decimal
/// number without trailing zeros ("2.5", "1", "0.001").
std::string describe_timeout(std::chrono::milliseconds limit);

/// The failure of a test that returned after its time limit: its own
/// failure message when it failed, then describe_timeout(limit_ms).
std::string describe_late_return(bool failed, std::string message, std::chrono::milliseconds limit);

/// Reports `entry` as not run: its start, then its result as ignored.
Result<void> report_not_run(const TestEntry& entry, RunObserver& observer);

}  // namespace proctor

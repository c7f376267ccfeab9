#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/elapsed.h"
#include "base/test_entry.h"
#include "runtime/body.h"

namespace proctor {

/// A test's outcome and, when it failed, why.
struct Decision {
  TestOutcome outcome = TestOutcome::kPassed;
  std::string failure;
};

/// The outcome of a test whose body ended as `body`, given its attributes:
/// a body that skipped itself is ignored, with its reason in `failure`;
/// a should-fail test passes exactly when its body failed and, with an
/// expected text, the failure message contains it; any other test passes
/// exactly when its body did not fail.
Decision decide_outcome(const TestEntry& entry, BodyOutcome body);

/// "signal 11 (SIGSEGV)"; the name is left out for a signal without one.
std::string describe_signal(int signal);

/// Why a test failed whose process ended or stopped during the test, from
/// its waitpid(2) status: "terminated by signal 11 (SIGSEGV)", "stopped by
/// signal 19 (SIGSTOP)" or "exited with status 3 before the test finished".
std::string describe_termination(int wait_status);

/// Fails a passed test that ran over `limit` (over_critical_limit); a
/// failed test keeps its own message.
void apply_critical_limit(Decision& decision, Elapsed duration,
                          std::optional<std::chrono::milliseconds> limit);

}  // namespace proctor

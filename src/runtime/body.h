#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "proctor/bench.h"

namespace proctor {

struct RunPlan;

/// How a test or benchmark body ended, before its attributes are
/// considered.
struct BodyOutcome {
  bool failed = false;
  /// The failure message; empty when the body returned without failing.
  std::string message;
  /// The figures of a measured benchmark that did not fail; empty for
  /// anything else.
  std::optional<BenchSummary> bench{};
  /// The body asked to be skipped (detail::skip_test) and did not fail:
  /// `message` holds its reason, and the test is reported as ignored.
  bool skipped = false;
};

/// Runs `body` in this process. It fails when a check or PROCTOR_FAIL
/// recorded a failure (even when the body swallowed what a fatal one
/// throws), or when an exception escapes it. The message lists the recorded
/// failures in order, then the escaped exception ("uncaught exception of
/// type {type}: {what}", after `where`, the test's "file:line: "), unless a
/// fatal failure came first: the exception may be the test's reaction to
/// it. A body with sections (PROCTOR_SECTION) runs once per leaf section,
/// and the message lists the failures of every run, each with the path of
/// its section.
BodyOutcome run_body(void (*body)(), std::string_view where = {});

/// Runs the element `index` of a parameterised test, `body`, as run_body
/// runs a test.
BodyOutcome run_case_body(void (*body)(std::size_t), std::size_t index,
                          std::string_view where = {});

/// Runs a benchmark's `body` with `timer` as run_body runs a test's. A body
/// that returns without calling `iter` fails, in either mode, and so does
/// one measured that returns without figures (its routine threw out of
/// `iter` and the body caught it). A measured body that did not fail has
/// the timer's figures in `bench`.
BodyOutcome run_bench_body(void (*body)(Bencher&), Bencher& timer, std::string_view where = {});

/// Runs the body of the entry at `index` in `plan` in this process: a
/// test's with run_body, a benchmark's with run_bench_body and a timer that
/// measures under the plan's configuration when the entry is to be
/// measured; an uncaught exception names the entry's file and line.
BodyOutcome run_planned(const RunPlan& plan, std::size_t index);

/// "uncaught exception of type {type}: {what}", for the exception being
/// handled; call only inside a catch block.
std::string describe_current_exception();

/// Sets the function a worker calls once when it has run its last test and
/// is about to end normally (a layer's suite-wide tear-downs); null for
/// none. What it prints is not shown, and what it records is no test's.
void set_worker_end_hook(void (*hook)());
void run_worker_end_hook();

/// Pushes out what tests left in the C++ standard streams (when the
/// executable defines tests) and in C stdio.
void flush_test_streams();

}  // namespace proctor

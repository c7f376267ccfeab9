#include "runtime/body.h"

#include <cxxabi.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "proctor/detail/failure.h"
#include "registry/plan.h"
#include "runtime/check_text.h"
#include "runtime/failure_state.h"
#include "runtime/sections.h"

// Defined by the public header in every executable that defines tests;
// absent (null) elsewhere, which keeps the streams out of executables that
// do not use them.
extern "C" void proctor_detail_flush_standard_streams() __attribute__((weak));

namespace proctor {

std::string describe_current_exception() {
  if (abi::__cxa_current_exception_type() == nullptr) {
    return "uncaught exception of unknown type";
  }
  return "uncaught exception of type " + detail::describe_current_exception_object();
}

namespace {

// The failure of the check whose expression threw the exception handled
// now: "file:line: assertion failed: {text}" and the exception.
std::string escaped_from_check(const detail::CheckMark& check) {
  std::string message = check.text;
  message += "\n  threw: ";
  message += abi::__cxa_current_exception_type() == nullptr
                 ? std::string("an exception of unknown type")
                 : detail::describe_current_exception_object();
  return detail::check_failure_text(check.site, message);
}

// Runs the body once, or once per leaf section when it has sections,
// every failure of every run recorded in order.
template <class Call>
BodyOutcome run_guarded(const Call& call, std::string_view where) {
  clear_recorded_failure();
  begin_section_runs();
  bool again = true;
  while (again) {
    bool threw = false;
    detail::t_check_in_progress = nullptr;
    try {
      call();
    } catch (const TestFailure&) {
      threw = true;
    } catch (...) {
      threw = true;
      // After a fatal failure the exception may be the test's own reaction
      // to it; after checks that let the test go on, it is what ended the
      // test. One that came out of a check's own expression is reported at
      // that check.
      const detail::CheckMark* check = std::exchange(detail::t_check_in_progress, nullptr);
      record_escaped(check != nullptr ? escaped_from_check(*check)
                                      : std::string(where) + describe_current_exception(),
                     false);
    }
    again = next_section_run(threw);
    if (again) begin_failure_run();
  }
  auto recorded = take_recorded_failures();
  auto skip_reason = take_skip_reason();
  if (!recorded) {
    if (!skip_reason) return {};
    BodyOutcome skipped{false, std::move(*skip_reason)};
    skipped.skipped = true;
    return skipped;
  }
  return {true, std::move(recorded->text)};
}

// "file:line: " of a test's definition.
std::string test_site(const TestEntry& entry) {
  if (entry.source_path.empty()) return {};
  return std::string(entry.source_path) + ':' + std::to_string(entry.start_line) + ": ";
}

}  // namespace

BodyOutcome run_body(void (*body)(), std::string_view where) {
  return run_guarded(
      [body] {
        if (body != nullptr) body();
      },
      where);
}

BodyOutcome run_case_body(void (*body)(std::size_t), std::size_t index, std::string_view where) {
  return run_guarded(
      [body, index] {
        if (body != nullptr) body(index);
      },
      where);
}

BodyOutcome run_bench_body(void (*body)(Bencher&), Bencher& timer, std::string_view where) {
  BodyOutcome outcome = run_guarded(
      [body, &timer] {
        if (body != nullptr) body(timer);
      },
      where);
  if (outcome.failed) return outcome;
  if (!timer.iterated()) return {true, "the benchmark returned without calling iter on its timer"};
  if (timer.mode() == BenchMode::kMeasure) {
    if (!timer.summary()) {
      return {true, "the benchmark was not measured: its routine threw out of iter"};
    }
    outcome.bench = *timer.summary();
  }
  return outcome;
}

BodyOutcome run_planned(const RunPlan& plan, std::size_t index) {
  const PlannedTest& planned = plan.tests[index];
  const TestEntry& entry = *planned.entry;
  const std::string where = test_site(entry);
  if (entry.case_body != nullptr) return run_case_body(entry.case_body, entry.case_index, where);
  if (!entry.benchmark) return run_body(entry.body, where);
  Bencher timer(planned.measure ? BenchMode::kMeasure : BenchMode::kTest,
                plan.bench_config.value_or(BenchConfig{}));
  return run_bench_body(entry.bench_body, timer, where);
}

namespace {
void (*g_worker_end_hook)() = nullptr;
}  // namespace

void set_worker_end_hook(void (*hook)()) { g_worker_end_hook = hook; }

void run_worker_end_hook() {
  if (g_worker_end_hook == nullptr) return;
  try {
    g_worker_end_hook();
  } catch (...) {
    // No test is left to blame; the worker ends as it would have.
  }
  flush_test_streams();
}

void flush_test_streams() {
  // The C++ streams first: unsynchronised ones write to the descriptors,
  // synchronised ones into C stdio, which is flushed after them.
  if (proctor_detail_flush_standard_streams != nullptr) proctor_detail_flush_standard_streams();
  // A stream that cannot be flushed loses what the test wrote to it, which
  // no one could report better than the missing output does.
  (void)std::fflush(nullptr);
}

}  // namespace proctor

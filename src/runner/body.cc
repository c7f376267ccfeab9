/*
 * Runs one test or benchmark body and turns whatever it does into a BodyOutcome. run_planned picks
 * the entry and sends it through run_body or run_bench_body, which both rely on run_guarded to
 * clear the shared failure record, make the call and read the record back. Exceptions other than
 * TestFailure become text through describe_current_exception.
 */
#include "runner/body.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "runner/failure_state.h"
#include "runner/runner.h"

namespace proctor {

namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so free must release it; a name it can't
  // demangle is returned as it was.
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

}  // namespace

std::string describe_current_exception() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string message = "uncaught exception of ";
  message += type != nullptr ? "type " + demangle(type->name()) : std::string("unknown type");
  try {
    // Rethrowing lets the handlers below sort the exception by type; one that matches neither
    // keeps the message built so far, which names only its type.
    throw;
  } catch (const std::exception& error) {
    // The dynamic type: the handler only saw the static one.
    message = "uncaught exception of type " + demangle(typeid(error).name());
    message += ": ";
    message += error.what();
  } catch (const char* text) {
    if (text != nullptr) {
      message += ": ";
      message += text;
    }
  } catch (...) {
  }
  return message;
}

namespace {

template <class Call>
BodyOutcome run_guarded(const Call& call) {
  // Must come before the call, or a failure left by an earlier body would be charged to this one.
  clear_recorded_failure();
  std::string escaped;
  try {
    call();
  } catch (const TestFailure&) {
  } catch (...) {
    escaped = describe_current_exception();
  }
  // A recorded failure takes precedence: the exception may be the test's
  // own reaction to it.
  if (auto recorded = take_recorded_failure()) return {true, std::move(*recorded)};
  if (!escaped.empty()) return {true, std::move(escaped)};
  return {};
}

}  // namespace

BodyOutcome run_body(void (*body)()) {
  return run_guarded([body] {
    if (body != nullptr) body();
  });
}

BodyOutcome run_bench_body(void (*body)(Bencher&), Bencher& timer) {
  BodyOutcome outcome = run_guarded([body, &timer] {
    if (body != nullptr) body(timer);
  });
  // Checked first, so a body that throws before reaching iter reports its own error and not the
  // missing call.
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

// `index` must be below plan.tests.size(), as nothing here checks it.
BodyOutcome run_planned(const RunPlan& plan, std::size_t index) {
  const PlannedTest& planned = plan.tests[index];
  const TestEntry& entry = *planned.entry;
  if (!entry.benchmark) return run_body(entry.body);
  Bencher timer(planned.measure ? BenchMode::kMeasure : BenchMode::kTest,
                plan.bench_config.value_or(BenchConfig{}));
  return run_bench_body(entry.bench_body, timer);
}

}  // namespace proctor

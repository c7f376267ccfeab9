/*
 * Turns the end of a test into one observer call and the answer whether more tests may start. A
 * body that returned has its outcome decided from the entry and the critical limit, while a lost
 * test arrives as failed; both then go through report_decision, which settles the captured output
 * and applies fail-fast. Measured figures bypass that path. The describe functions build failure
 * texts for report_lost_test.
 */
#include "run/report_end.h"

#include <utility>

#include "runtime/outcome.h"

namespace proctor {

namespace {

Result<AfterEnd> report_decision(const RunPlan& plan, std::size_t index, Decision decision,
                                 Elapsed duration, CapturedOutput* output, RunObserver& observer) {
  TestResult result;
  result.entry = plan.tests[index].entry;
  result.outcome = decision.outcome;
  result.duration = duration;
  result.failure = std::move(decision.failure);
  if (output != nullptr) {
    // Anything but a failure loses its output here, ignored tests included, unless the plan keeps
    // it.
    if (result.outcome != TestOutcome::kFailed && !plan.keep_passed_output) {
      output->discard();
    } else {
      result.output = output->take();
    }
  }
  // An observer error takes precedence over the fail-fast answer.
  if (auto reported = observer.test_finished(result); !reported) return reported.error();
  const bool stop = result.outcome == TestOutcome::kFailed && plan.fail_fast;
  return stop ? AfterEnd::kStartNothing : AfterEnd::kGoOn;
}

}  // namespace

Result<AfterEnd> report_body_end(const RunPlan& plan, std::size_t index, BodyOutcome body,
                                 Elapsed duration, CapturedOutput* output, RunObserver& observer) {
  const TestEntry& entry = *plan.tests[index].entry;
  if (body.bench) {
    // The figures are the result; what the benchmark wrote is not shown.
    if (output != nullptr) output->discard();
    if (auto reported = observer.bench_finished(entry, *body.bench, duration); !reported) {
      return reported.error();
    }
    // Figures are never a failure, so fail-fast cannot apply.
    return AfterEnd::kGoOn;
  }
  Decision decision = decide_outcome(entry, std::move(body));
  // Runs on the decided outcome, so it must follow decide_outcome.
  apply_critical_limit(decision, duration, plan.critical_limit);
  return report_decision(plan, index, std::move(decision), duration, output, observer);
}

Result<AfterEnd> report_lost_test(const RunPlan& plan, std::size_t index, std::string why,
                                  Elapsed duration, CapturedOutput* output, RunObserver& observer) {
  return report_decision(plan, index, {TestOutcome::kFailed, std::move(why)}, duration, output,
                         observer);
}

Result<void> report_not_run(const TestEntry& entry, RunObserver& observer) {
  if (auto started = observer.test_started(entry); !started) return started;
  TestResult result;
  result.entry = &entry;
  result.outcome = TestOutcome::kIgnored;
  return observer.test_finished(result);
}

std::string describe_timeout(std::chrono::milliseconds limit) {
  const auto limit_ms = static_cast<std::uint64_t>(limit.count());
  std::string seconds = std::to_string(limit_ms / 1000);
  if (const std::uint64_t ms = limit_ms % 1000; ms != 0) {
    // Adding 1000 keeps the leading zeros: 2050 ms leaves 50, "1050" becomes "050", then "05",
    // giving "2.05". As ms is not zero, the trimming stops at a nonzero digit.
    std::string fraction = std::to_string(1000 + ms).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += '.' + fraction;
  }
  return "timed out after " + seconds + " s";
}

std::string describe_late_return(bool failed, std::string message,
                                 std::chrono::milliseconds limit) {
  // Without a failure the message is dropped and the timeout text stands alone.
  std::string why = failed ? std::move(message) + '\n' : std::string();
  return why + describe_timeout(limit);
}

}  // namespace proctor

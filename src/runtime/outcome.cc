/*
 * Turns the way a test's body or process ended into a verdict and the words that explain it.
 * decide_outcome() judges a body that ended, describe_termination() words a wait status with the
 * help of describe_signal(), and apply_critical_limit() can turn a pass into a failure over its
 * duration. The limit works on an existing Decision, so it has to be applied after the outcome is
 * decided.
 */
#include "runtime/outcome.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "proctor/detail/failure.h"
#include "registry/plan.h"
#include "runtime/check_text.h"

namespace proctor {

namespace {

const char* signal_name(int signal) {
  switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
#ifdef SIGSTKFLT
    case SIGSTKFLT: return "SIGSTKFLT";
#endif
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGTTIN: return "SIGTTIN";
    case SIGTTOU: return "SIGTTOU";
    case SIGURG: return "SIGURG";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGWINCH: return "SIGWINCH";
    case SIGIO: return "SIGIO";
#ifdef SIGPWR
    case SIGPWR: return "SIGPWR";
#endif
    case SIGSYS: return "SIGSYS";
    default: return nullptr;
  }
}

std::string signal_text(int signal) {
  if (const char* name = signal_name(signal)) return name;
  // SIGRTMIN can be a run-time value, as in glibc, so it cannot be a case label and the real-time
  // range is tested here; its first signal gives "SIGRTMIN+0".
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  return {};
}

}  // namespace

Decision decide_outcome(const TestEntry& entry, BodyOutcome body) {
  // Tested before should_fail, so a skipped test is ignored even when it was expected to fail.
  if (body.skipped) return {TestOutcome::kIgnored, std::move(body.message)};
  if (!entry.should_fail) {
    if (!body.failed) return {};
    return {TestOutcome::kFailed, std::move(body.message)};
  }
  const std::string_view expected = entry.expected_failure;
  if (!body.failed) {
    std::string failure = "the test passed, but it was expected to fail";
    if (!expected.empty()) {
      failure += " with a message containing ";
      failure += detail::describe_string(expected);
    }
    return {TestOutcome::kFailed, std::move(failure)};
  }
  // An empty expected text is found in any message, so a should-fail test without one passes on
  // any failure.
  if (body.message.find(expected) != std::string::npos) return {};
  return {TestOutcome::kFailed, "the test failed, but its message does not contain " +
                                    detail::describe_string(expected) + "; the message was:\n" +
                                    body.message};
}

std::string describe_signal(int signal) {
  std::string text = "signal " + std::to_string(signal);
  if (const std::string name = signal_text(signal); !name.empty()) {
    text += " (" + name + ")";
  }
  return text;
}

std::string describe_termination(int wait_status) {
  // Each extracting macro has a meaning only after its own test succeeds. On Linux, a status of 11
  // is death by signal 11, while 768 (3 * 256) is exit status 3.
  if (WIFSIGNALED(wait_status)) return "terminated by " + describe_signal(WTERMSIG(wait_status));
  if (WIFSTOPPED(wait_status)) return "stopped by " + describe_signal(WSTOPSIG(wait_status));
  if (WIFEXITED(wait_status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status)) +
           " before the test finished";
  }
  return "ended before the test finished (wait status " + std::to_string(wait_status) + ")";
}

void apply_critical_limit(Decision& decision, Elapsed duration,
                          std::optional<std::chrono::milliseconds> limit) {
  // Only a pass can change here: an ignored test keeps its reason as a failed one keeps its
  // message.
  if (decision.outcome != TestOutcome::kPassed) return;
  const std::chrono::nanoseconds ran =
      std::chrono::seconds(duration.seconds) + std::chrono::nanoseconds(duration.nanoseconds);
  // This has to be false for an unset limit, because limit->count() is read below.
  if (!over_critical_limit(limit, ran)) return;
  // Milliseconds are cut, not rounded, and padded to three digits: 2 seconds and 45900000
  // nanoseconds print as "2.045".
  char seconds[48];
  // Room for any 64-bit count of seconds; nothing is cut.
  (void)std::snprintf(seconds, sizeof seconds, "%llu.%03u",
                      static_cast<unsigned long long>(duration.seconds),
                      static_cast<unsigned>(duration.nanoseconds / 1000000U));
  decision.outcome = TestOutcome::kFailed;
  decision.failure = "the test ran for " + std::string(seconds) +
                     "s, over the critical time limit of " + std::to_string(limit->count()) + "ms";
}

}  // namespace proctor

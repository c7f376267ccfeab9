// A table for the time limits: a thousand quick tests around a few that
// hang past their limits (one of them with a child process that hangs too
// and shrugs off SIGTERM), a fixture test and a parameterised case among
// them, tests that finish within generous limits, two that oversleep
// their limits and then return (one expected to fail), and one without a
// limit of its own for PROCTOR_TEST_TIMEOUT.
//
// PROCTOR_E2E_CHILD_PID_FILE, when set, names the file where
// limits::hangs_with_a_child writes the pid of its child.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <proctor/proctor.h>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Longer than any run of this table is allowed to take.
constexpr int kHangMs = 60'000;

}  // namespace

namespace quick {

// quick::passes_000 to quick::passes_999.
#define TIMEOUTS_ONE(a, b, c) \
  PROCTOR_TEST(passes_##a##b##c) {}
// clang-format off
#define TIMEOUTS_TEN(a, b)                                                   \
  TIMEOUTS_ONE(a, b, 0) TIMEOUTS_ONE(a, b, 1) TIMEOUTS_ONE(a, b, 2)          \
  TIMEOUTS_ONE(a, b, 3) TIMEOUTS_ONE(a, b, 4) TIMEOUTS_ONE(a, b, 5)          \
  TIMEOUTS_ONE(a, b, 6) TIMEOUTS_ONE(a, b, 7) TIMEOUTS_ONE(a, b, 8)          \
  TIMEOUTS_ONE(a, b, 9)
#define TIMEOUTS_HUNDRED(a)                                                  \
  TIMEOUTS_TEN(a, 0) TIMEOUTS_TEN(a, 1) TIMEOUTS_TEN(a, 2) TIMEOUTS_TEN(a, 3) \
  TIMEOUTS_TEN(a, 4) TIMEOUTS_TEN(a, 5) TIMEOUTS_TEN(a, 6) TIMEOUTS_TEN(a, 7) \
  TIMEOUTS_TEN(a, 8) TIMEOUTS_TEN(a, 9)
// clang-format on

TIMEOUTS_HUNDRED(0)
TIMEOUTS_HUNDRED(1)
TIMEOUTS_HUNDRED(2)
TIMEOUTS_HUNDRED(3)
TIMEOUTS_HUNDRED(4)
TIMEOUTS_HUNDRED(5)
TIMEOUTS_HUNDRED(6)
TIMEOUTS_HUNDRED(7)
TIMEOUTS_HUNDRED(8)
TIMEOUTS_HUNDRED(9)

}  // namespace quick

namespace limits {

struct Connection {
  Connection() { std::printf("connection opened\n"); }
  ~Connection() { std::printf("connection closed\n"); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// Writes `child` to the file named by PROCTOR_E2E_CHILD_PID_FILE, if set;
// whether that went well.
bool note_child(pid_t child) {
  const char* path = std::getenv("PROCTOR_E2E_CHILD_PID_FILE");
  if (path == nullptr) return true;
  const std::string pid = std::to_string(child);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool wrote = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  return close(fd) == 0 && wrote;
}

// The child stays in the worker's process group and ignores SIGTERM: only
// the end of the whole group takes it down.
PROCTOR_TEST(hangs_with_a_child, PROCTOR_TIMEOUT(1)) {
  const pid_t child = fork();
  if (child == 0) {
    (void)std::signal(SIGTERM, SIG_IGN);
    sleep_ms(kHangMs);
    _exit(0);
  }
  // The child reaches no check: the last is this one, the place the
  // timeout reports.
  PROCTOR_ASSERT_NE(child, -1);
  PROCTOR_ASSERT(note_child(child));
  std::printf("waiting for a reply that never comes\n");
  sleep_ms(kHangMs);
}

PROCTOR_TEST_F(Connection, fixture_hangs, PROCTOR_TIMEOUT(0.5)) {
  std::printf("sending the request\n");
  sleep_ms(kHangMs);
}

// The middle case hangs; the others pass.
constexpr std::array<int, 3> kPauses = {0, kHangMs, 10};

PROCTOR_TEST_CASES(case_hangs, pause_ms, kPauses, PROCTOR_TIMEOUT(0.75)) {
  std::printf("pausing for %d ms\n", pause_ms);
  sleep_ms(pause_ms);
}

PROCTOR_TEST(finishes_within_its_limit, PROCTOR_TIMEOUT(2.5)) { sleep_ms(500); }

PROCTOR_TEST_F(Connection, fixture_finishes_within_its_limit, PROCTOR_TIMEOUT(2)) { sleep_ms(200); }

// Ended in a worker; in the harness's process it returns, late.
PROCTOR_TEST(oversleeps_and_returns, PROCTOR_TIMEOUT(0.2)) {
  std::printf("taking a nap\n");
  sleep_ms(500);
}

// Running out of time is never the failure a test expects: it fails
// whether it is ended or returns late.
PROCTOR_TEST(oversleeps_where_a_failure_is_expected, PROCTOR_SHOULD_FAIL, PROCTOR_TIMEOUT(0.2)) {
  sleep_ms(500);
}

}  // namespace limits

namespace late_harness {

// Returns past its limit while the harness (the worker's parent) is
// stopped: the harness finds the result waiting when it runs again, after
// the deadline it slept through. A helper outside the worker's process
// group lets the harness go on a while after the test has returned. Only
// for a worker: in the harness's process the parent is whoever started
// the harness.
PROCTOR_TEST(returns_late_while_the_harness_sleeps, PROCTOR_TIMEOUT(0.2)) {
  const pid_t harness = getppid();
  const pid_t helper = fork();
  PROCTOR_ASSERT_NE(helper, -1);
  if (helper == 0) {
    (void)setsid();
    sleep_ms(1000);
    (void)kill(harness, SIGCONT);
    _exit(0);
  }
  PROCTOR_ASSERT_EQ(kill(harness, SIGSTOP), 0);
  std::printf("the harness is stopped\n");
  sleep_ms(500);
}

}  // namespace late_harness

namespace unlimited {

// No limit of its own: only PROCTOR_TEST_TIMEOUT bounds it.
PROCTOR_TEST(sleeps_two_seconds) {
  std::printf("sleeping for two seconds\n");
  sleep_ms(2000);
}

}  // namespace unlimited

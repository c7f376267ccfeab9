#include "runner/worker.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/output.h"
#include "runner/body.h"
#include "runner/clock.h"
#include "runner/coverage.h"
#include "runner/protocol.h"

// Defined by the public header in every executable that defines tests;
// absent (null) elsewhere, which keeps the streams out of executables that
// do not use them.
extern "C" void proctor_detail_flush_standard_streams() __attribute__((weak));

namespace proctor {

namespace {

// Exit statuses of a worker that cannot go on; they surface in the failure
// of the test it was running, if any.
constexpr int kLostHarness = 120;
constexpr int kBadCommand = 121;
constexpr int kNoDescriptors = 122;

ssize_t send_without_signal(int fd, const void* data, size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

// Reads the next command; false at the end of the conversation.
bool read_command(int control, std::uint32_t& index) {
  auto* bytes = reinterpret_cast<char*>(&index);
  std::size_t have = 0;
  while (have < sizeof index) {
    const ssize_t n = ::read(control, bytes + have, sizeof index - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

// Every way out of a worker that has run tests: what the tests covered is
// written first, as exit(3) would have.
[[noreturn]] void leave(int status) {
  write_coverage_counters();
  _exit(status);
}

// Gives the test fresh standard descriptors: a test may have closed or
// redirected them, and the next one must not inherit that.
void prepare_descriptors(int null_input, int out, int err) {
  // A test must never write into descriptors it was not given; a worker
  // that cannot set them up ends instead, and its test fails with that.
  if (!redirect(null_input, STDIN_FILENO) || !redirect(out, STDOUT_FILENO) ||
      !redirect(err, STDERR_FILENO)) {
    leave(kNoDescriptors);
  }
  clearerr(stdin);
  clearerr(stdout);
  clearerr(stderr);
}

}  // namespace

void flush_test_streams() {
  // The C++ streams first: unsynchronised ones write to the descriptors,
  // synchronised ones into C stdio, which is flushed after them.
  if (proctor_detail_flush_standard_streams != nullptr) proctor_detail_flush_standard_streams();
  // A stream that cannot be flushed loses what the test wrote to it, which
  // no one could report better than the missing output does.
  (void)std::fflush(nullptr);
}

bool redirect(int from, int to) {
  while (dup2(from, to) < 0) {
    if (errno != EINTR && errno != EBUSY) return false;
  }
  return true;
}

int move_descriptor_high(int fd) {
  for (const int floor : {1000, 100, 10}) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (moved >= 0) {
      (void)::close(fd);
      return moved;
    }
  }
  return fd;
}

void worker_main(const RunPlan& plan, const WorkerStart& start) {
  // Dies with the harness; a harness that died before this line is
  // noticed through the parent id.
  // prctl fails only for an invalid signal, and the parent check below
  // covers a harness that is already gone.
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != start.harness) _exit(kLostHarness);
  // The harness writes what it counted itself.
  reset_coverage_counters();
  // Putting back the harness's own settings for the tests cannot fail.
  (void)sigaction(SIGCHLD, start.child_action, nullptr);
  (void)sigprocmask(SIG_SETMASK, start.signal_mask, nullptr);

  for (const int fd : start.harness_fds) (void)::close(fd);
  const int control = move_descriptor_high(start.control);
  int out = -1;
  int err = -1;
  int parting = -1;
  if (start.capture >= 0) {
    out = move_descriptor_high(start.capture);
    err = out;
    // Where the worker speaks once its tests are done: no one reads the
    // capture pipe then.
    parting = move_descriptor_high(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  } else {
    out = move_descriptor_high(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    err = move_descriptor_high(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    parting = err;
  }
  const int null_input = move_descriptor_high(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const pid_t self = getpid();

  std::uint32_t index = 0;
  while (read_command(control, index)) {
    if (index >= plan.tests.size()) leave(kBadCommand);
    prepare_descriptors(null_input, out, err);

    const std::uint64_t started = monotonic_ns();
    BodyOutcome outcome;
    try {
      outcome = run_planned(plan, index);
    } catch (...) {
      // run_body contains everything the test throws; what is left is the
      // runner itself running out of memory while describing it.
      outcome = {true, "the harness could not record how the test ended"};
    }
    const std::uint64_t finished = monotonic_ns();
    // A process the test forked that returns from the body must not talk
    // to the harness in the worker's name.
    if (getpid() != self) leave(outcome.failed ? 1 : 0);
    flush_test_streams();

    const std::string frame = encode_result(
        {index, outcome.failed, finished - started, std::move(outcome.message), outcome.bench});
    if (!write_all(control, frame, &send_without_signal)) leave(kLostHarness);
  }
  // The harness waits for this exit; what a coverage or sanitizer runtime
  // says meanwhile goes to its standard error, not into a pipe that fills
  // up with no one to read it.
  if (parting >= 0) (void)dup2(parting, STDERR_FILENO);
  leave(0);
}

}  // namespace proctor

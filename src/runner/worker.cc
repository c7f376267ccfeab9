#include "runner/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

ssize_t send_without_signal(int fd, const void* data, size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

// Reads the next command; false at the end of the conversation.
bool read_command(int control, std::uint32_t& index) {
  auto* bytes = reinterpret_cast<char*>(&index);
  std::size_t have = 0;
  while (have < kCommandSize) {
    const ssize_t n = ::read(control, bytes + have, kCommandSize - have);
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

// Moves `fd` far above the descriptors tests use, close-on-exec; keeps it
// where it is when no such descriptor is free.
int move_high(int fd) {
  if (fd < 0) return fd;
  for (const int floor : {1000, 100, 10}) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (moved >= 0) {
      (void)::close(fd);
      return moved;
    }
  }
  return fd;
}

// Closes every descriptor above 2 but those in `keep` (which may hold -1
// and repeats): the harness's log file, report files and the other
// workers' channels are not the tests' business.
template <std::size_t N>
void close_all_but(std::array<int, N> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned low = 3;
  for (const int fd : keep) {
    if (fd < static_cast<int>(low)) continue;
    if (static_cast<unsigned>(fd) > low) (void)close_range(low, static_cast<unsigned>(fd) - 1, 0);
    low = static_cast<unsigned>(fd) + 1;
  }
  (void)close_range(low, ~0U, 0);
}

// Every signal back to its default disposition and none blocked, as in a
// freshly executed program: the harness ignores SIGPIPE and SIGXFSZ and
// catches others, and a test may have changed any of them.
void reset_signals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  (void)sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    // SIGKILL, SIGSTOP and the signals the C library keeps for itself
    // refuse; they are at their defaults anyway.
    (void)sigaction(signal, &default_action, nullptr);
  }
  sigset_t none;
  (void)sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
}

// What a test may change in the process that the next test must not see.
class ProcessState {
 public:
  ProcessState() : directory_(move_high(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))) {
    mask_ = umask(0);
    (void)umask(mask_);
  }
  int directory() const { return directory_; }

  // Puts back what the last test changed.
  void restore() const {
    reset_signals();
    // A directory that is gone cannot be returned to; the test after runs
    // where the last one left it.
    if (directory_ >= 0) (void)fchdir(directory_);
    (void)umask(mask_);
  }

 private:
  int directory_;
  mode_t mask_ = 0;
};

// Gives the test fresh standard descriptors: a test may have closed or
// redirected them, and the next one must not inherit that.
void prepare_descriptors(int null_input, int out, int err) {
  // A test must never write into descriptors it was not given; a worker
  // that cannot set them up ends instead, and its test fails with that.
  if (!redirect(null_input, STDIN_FILENO) || !redirect(out, STDOUT_FILENO) ||
      !redirect(err, STDERR_FILENO)) {
    leave(kWorkerNoDescriptors);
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

Result<void> redirect(int from, int to) {
  while (dup2(from, to) < 0) {
    if (errno != EINTR && errno != EBUSY) return IoError::from_errno(errno);
  }
  return {};
}

void worker_main(const RunPlan& plan, const WorkerStart& start) {
  // Dies with the harness; a harness that died before this line is
  // noticed through the parent id.
  // prctl fails only for an invalid signal, and the parent check below
  // covers a harness that is already gone.
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != start.harness) _exit(kWorkerLostHarness);
  // The harness writes what it counted itself.
  reset_coverage_counters();
  reset_signals();

  const int control = move_high(start.control);
  int out = -1;
  int err = -1;
  if (start.capture >= 0) {
    out = move_high(start.capture);
    err = out;
  } else {
    out = move_high(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    err = move_high(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  }
  const int null_input = move_high(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const ProcessState initial;
  close_all_but(std::array{control, out, err, null_input, initial.directory()});
  // As on a terminal: a line written before a crash is not lost in a
  // buffer. A buffer of its own: the C library keeps the harness's buffer
  // fully buffered when it is only asked to change the mode.
  static char line_buffer[BUFSIZ];
  (void)std::setvbuf(stdout, line_buffer, _IOLBF, sizeof line_buffer);
  const pid_t self = getpid();

  std::uint32_t index = 0;
  bool first = true;
  while (read_command(control, index)) {
    if (index >= plan.tests.size()) leave(kWorkerBadCommand);
    prepare_descriptors(null_input, out, err);
    if (!first) initial.restore();
    first = false;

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
    if (!write_all(control, frame, &send_without_signal)) leave(kWorkerLostHarness);
  }
  // The harness waits for this exit and copies what a coverage or
  // sanitizer runtime says meanwhile to its own standard error.
  if (err >= 0) (void)dup2(err, STDERR_FILENO);
  leave(0);
}

}  // namespace proctor

#include "workers/worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/single_threaded.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/output.h"
#include "process/captured_output.h"
#include "process/clock.h"
#include "process/coverage.h"
#include "process/pending_output.h"
#include "process/posix.h"
#include "runtime/body.h"
#include "workers/command_reader.h"
#include "workers/protocol.h"

// Defined by ThreadSanitizer's runtime, when it is linked.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's name
extern "C" void __tsan_init() __attribute__((weak));

namespace proctor {

namespace {

ssize_t send_without_signal(int fd, const void* data, size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL);
}

// Set in every child that a test forks (the worker's fork handler): such a
// child that returns from the body must not go on as the worker.
volatile sig_atomic_t g_forked_child = 0;
bool g_fork_handler = false;
pid_t g_worker_pid = 0;

void note_forked_child() { g_forked_child = 1; }

// A process a test forks starts with nothing of the test's in stdout's
// buffer, so that it cannot write it a second time.
void flush_stdout_before_fork() { (void)std::fflush(stdout); }

// Whether this is a process the test forked rather than the worker: told by
// the fork handler, or by the process id where the handler could not be
// installed.
bool in_forked_child() {
  if (g_fork_handler) return g_forked_child != 0;
  return getpid() != g_worker_pid;
}

// Starts and joins a thread that does nothing, so that a runtime that
// starts a thread of its own with the first one does so now.
void start_runtime_threads() {
  pthread_t thread{};
  if (pthread_create(
          &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
    (void)pthread_join(thread, nullptr);
  }
}

// Waits for the harness's SIGKILL; runs nothing more.
[[noreturn]] void wait_to_be_ended() {
  while (true) pause();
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
    if (static_cast<unsigned>(fd) > low) close_descriptors(low, static_cast<unsigned>(fd) - 1);
    low = static_cast<unsigned>(fd) + 1;
  }
  close_descriptors(low, ~0U);
}

// The signal dispositions and mask every test starts with, and the way
// back to them after a test.
//
// They are those of a freshly executed program: every signal the harness
// ignores (SIGPIPE, SIGXFSZ, and whatever its caller ignored) or catches
// for itself (SIGCHLD and the interrupting signals) back at its default,
// none blocked. Handlers that a runtime installed in the executable before
// the harness started (a sanitizer's SIGSEGV handler, say) are kept. One
// difference: the signals of a crash and SIGABRT first write what the test
// left in stdout's buffer (pending_output.h), then act as they would have.
//
// Restoring asks the kernel which signals are ignored, caught or blocked
// in one read of /proc/self/status and puts back only those that differ,
// so a test that changes nothing costs one system call, not one per
// signal. Without /proc every disposition is put back.
class SignalBaseline {
 public:
  SignalBaseline() {
    const struct sigaction default_action = default_disposition();
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction& action = actions_[signal];
      // SIGKILL, SIGSTOP and the signals the C library keeps for itself
      // cannot be read or changed; they stay as they are.
      if (sigaction(signal, nullptr, &action) != 0) {
        settable_[signal] = false;
        continue;
      }
      settable_[signal] = true;
      const bool harness_own =
          signal == SIGCHLD || signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
      if (action.sa_handler == SIG_IGN || harness_own) {
        action = default_action;
        (void)sigaction(signal, &action, nullptr);
      }
    }
    write_pending_stdout_on_ending_signals();
    for (const int signal : ending_signals()) (void)sigaction(signal, nullptr, &actions_[signal]);
    unblock_all_signals();
    status_ = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status_ >= 0) status_ = move_high(status_);
    std::optional<mode_t> mode_mask;
    if (!read_status(ignored_, caught_, blocked_, mode_mask)) {
      if (status_ >= 0) (void)::close(status_);
      status_ = -1;
    }
  }
  SignalBaseline(const SignalBaseline&) = delete;
  SignalBaseline& operator=(const SignalBaseline&) = delete;
  ~SignalBaseline() = default;

  int status_fd() const { return status_; }

  // Puts back the dispositions and mask; returns the file mode creation
  // mask the same read found, if it did.
  std::optional<mode_t> restore() const {
    std::uint64_t ignored = 0;
    std::uint64_t caught = 0;
    std::uint64_t blocked = 0;
    std::optional<mode_t> umask_now;
    const bool known = read_status(ignored, caught, blocked, umask_now);
    const std::uint64_t changed = known ? (ignored ^ ignored_) | (caught ^ caught_) : ~0ULL;
    for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
      if (!settable_[signal] || (changed & (1ULL << (signal - 1))) == 0) continue;
      (void)sigaction(signal, &actions_[signal], nullptr);
    }
    if (!known || blocked != blocked_) unblock_all_signals();
    return umask_now;
  }

 private:
  // The "SigBlk", "SigIgn" and "SigCgt" masks of the process, and its
  // "Umask" where the kernel shows it; false when the masks cannot be read.
  bool read_status(std::uint64_t& ignored, std::uint64_t& caught, std::uint64_t& blocked,
                   std::optional<mode_t>& mode_mask) const {
    if (status_ < 0) return false;
    char text[4096];
    ssize_t n = 0;
    do {
      n = pread(status_, text, sizeof text - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const std::string_view status(text, static_cast<std::size_t>(n));
    // "Umask" is near the top; the three masks are on consecutive lines
    // further down, in this order, so one search finds them all.
    if (const std::size_t at = status.find("Umask:\t"); at != std::string_view::npos) {
      mode_t value = 0;
      std::size_t i = at + 7;
      for (; i < status.size() && status[i] >= '0' && status[i] <= '7'; ++i) {
        value = static_cast<mode_t>(value * 8 + static_cast<mode_t>(status[i] - '0'));
      }
      if (i > at + 7 && i < status.size() && status[i] == '\n') mode_mask = value;
    }
    std::size_t at = status.find("SigBlk:\t");
    if (at == std::string_view::npos || at == 0 || status[at - 1] != '\n') return false;
    return mask_of(status, at, "SigBlk:\t", blocked) && mask_of(status, at, "SigIgn:\t", ignored) &&
           mask_of(status, at, "SigCgt:\t", caught);
  }

  // Reads the line at `at`, which must start with `label`, as a mask, and
  // moves `at` to the next line.
  static bool mask_of(std::string_view status, std::size_t& at, std::string_view label,
                      std::uint64_t& mask) {
    if (status.substr(at, label.size()) != label) return false;
    mask = 0;
    std::size_t digits = 0;
    std::size_t i = at + label.size();
    for (; i < status.size() && status[i] != '\n'; ++i) {
      const char c = status[i];
      const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (value < 0 || ++digits > 16) return false;
      mask = (mask << 4) | static_cast<std::uint64_t>(value);
    }
    at = i + 1;
    return digits > 0;
  }

  struct sigaction actions_[NSIG] {};
  bool settable_[NSIG]{};
  std::uint64_t ignored_ = 0;
  std::uint64_t caught_ = 0;
  std::uint64_t blocked_ = 0;
  int status_ = -1;
};

// What a test may change in the process that the next test must not see.
class ProcessState {
 public:
  ProcessState() : signals_(), directory_(move_high(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))) {
    mask_ = umask(0);
    (void)umask(mask_);
  }
  int directory() const { return directory_; }
  int status() const { return signals_.status_fd(); }

  // Puts back what the last test changed.
  void restore() const {
    const std::optional<mode_t> mask_now = signals_.restore();
    // A directory that is gone cannot be returned to; the test after runs
    // where the last one left it.
    if (directory_ >= 0) (void)fchdir(directory_);
    if (mask_now != mask_) (void)umask(mask_);
  }

 private:
  SignalBaseline signals_;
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

// The descriptors a worker keeps for itself, far above the ones tests use.
struct WorkerDescriptors {
  explicit WorkerDescriptors(const WorkerStart& start) : control(move_high(start.control)) {
    if (start.capture >= 0) {
      out = move_high(start.capture);
      err = out;
      capture = out;
      capture_flags = fcntl(capture, F_GETFL);
    } else {
      out = move_high(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
      err = move_high(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    }
  }

  int control;
  /// What the tests' standard output and error are set to before each test.
  int out = -1;
  int err = -1;
  /// The capture file, shared by both; -1 without capture.
  int capture = -1;
  /// Its status flags as the worker got it, which a test may change (to
  /// append, say) for itself only.
  int capture_flags = -1;
  int null_input = move_high(open("/dev/null", O_RDONLY | O_CLOEXEC));
};

// Reaps what the tests' processes left as zombies; true when processes a
// test started are still running. The worker is their subreaper, so every
// process a test started, however deep, is its child once orphaned.
bool processes_left() {
  while (true) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0 && errno == EINTR) continue;
    return reaped == 0;
  }
}

// The number of threads of this process, from /proc/self/stat; 0 when it
// cannot be read.
unsigned count_threads() {
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  ssize_t n = 0;
  do {
    n = pread(fd, text, sizeof text - 1, 0);
  } while (n < 0 && errno == EINTR);
  (void)::close(fd);
  if (n <= 0) return 0;
  const std::string_view stat(text, static_cast<std::size_t>(n));
  // The name, in parentheses, may hold anything; the fields after it are
  // numbers, the thread count the eighteenth of them.
  std::size_t at = stat.rfind(')');
  if (at == std::string_view::npos) return 0;
  for (int field = 0; field < 18; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string_view::npos) return 0;
  }
  unsigned count = 0;
  for (std::size_t i = at + 1; i < stat.size() && stat[i] >= '0' && stat[i] <= '9'; ++i) {
    count = count * 10 + static_cast<unsigned>(stat[i] - '0');
  }
  return count;
}

// Whether a thread the test started is still running; `baseline` is the
// count the worker started with (a runtime's own threads). The C library
// says the process is single-threaded until a thread is ever created, so
// a worker whose tests start none pays nothing here. A thread that has
// just been joined may still be counted for a moment: the count is read
// again a few times before it is believed.
bool threads_left(unsigned baseline) {
  if (__libc_single_threaded != 0) return false;
  constexpr int kLooks = 20;
  for (int look = 1;; ++look) {
    const unsigned count = count_threads();
    if (count == 0 || count <= baseline) return false;
    if (look == kLooks) return true;
    (void)usleep(50);
  }
}

// A result frame buffer larger than this is given back after use.
constexpr std::size_t kKeptFrameBuffer = std::size_t{64} * 1024;

// Whether the harness may show the output of the test at `index` that ended
// with `outcome` after `duration_ns`: it failed, expects to fail (its
// attributes decide), ran past its time limit (the harness, late to end
// it, fails it when the result arrives) or the critical limit, or passed
// output is kept.
bool output_wanted(const RunPlan& plan, std::size_t index, const BodyOutcome& outcome,
                   std::uint64_t duration_ns) {
  if (outcome.bench) return false;
  if (outcome.failed || plan.keep_passed_output || plan.tests[index].entry->should_fail) {
    return true;
  }
  const std::chrono::nanoseconds ran(duration_ns);
  return past_time_limit(plan, index, ran) || over_critical_limit(plan.critical_limit, ran);
}

// Puts what the test wrote into `capture` (a capture file that is stopped
// from growing past `bound` bytes once it gets there), from `start` on,
// into `frame` when it is wanted, then empties the file for the next test,
// which writes from its start: each test writes as into a file of its own,
// whatever it does to its descriptors' offsets. A file the harness
// stopped from growing cannot take the next test's output: the worker
// then ends after this test.
void take_output(int capture, std::uint64_t bound, std::uint64_t start, const RunPlan& plan,
                 bool wanted, ResultFrame& frame) {
  frame.next_output_at = start;
  struct stat file {};
  if (fstat(capture, &file) != 0) return;
  const auto written_to = static_cast<std::uint64_t>(file.st_size);
  const bool full = written_to >= bound;
  const bool stopped = full && growth_stopped(capture);
  const std::uint64_t total = written_to > start ? written_to - start : 0;
  if (wanted && total > 0) {
    // A read that fails leaves the rest counted as left out.
    CapturedOutput kept(plan.output_limit);
    (void)kept.append_file(capture, start, written_to);
    frame.output = kept.take_kept();
    frame.output_left_out = kept.left_out();
    frame.output_overflowed = stopped;
  }
  // The harness may stop the file's growth any moment once it is this
  // large.
  if (full) frame.left_processes = true;
  if (written_to == 0 || ftruncate(capture, 0) == 0) {
    if (lseek(capture, 0, SEEK_SET) == 0) frame.next_output_at = 0;
  } else {
    frame.next_output_at = written_to;
    (void)lseek(capture, static_cast<off_t>(written_to), SEEK_SET);
  }
}

// Where a worker is between two tests: where the next test's output starts
// in the capture file, and when the last result was encoded (or the
// command came, when the worker had to wait for it).
struct Progress {
  std::uint64_t output_at = 0;
  std::uint64_t since_ns = 0;
};

// Why a test that wrote over the memory its worker shares with the harness
// fails. The worker finds out for itself after each test: the harness
// could only tell that the results of earlier tests it finds there are not
// what the worker left.
constexpr std::string_view kWroteOverRing =
    "the test wrote over the memory its worker shares with the harness";

// Runs the entry at `index` and gives its result; moves `progress` past it.
// A test that wrote over `ring` fails, and sets `wrote_over_ring`.
ResultFrame run_one(const RunPlan& plan, std::uint32_t index, int capture, std::uint64_t bound,
                    unsigned thread_baseline, const ResultRing* ring, bool& wrote_over_ring,
                    Progress& progress) {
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
  // A process the test forked that returns from the body must not talk to
  // the harness in the worker's name.
  if (in_forked_child()) leave(outcome.failed ? 1 : 0);
  flush_test_streams();
  wrote_over_ring = ring != nullptr && !ring->intact();
  if (wrote_over_ring) {
    outcome.failed = true;
    if (!outcome.message.empty()) outcome.message += '\n';
    outcome.message += kWroteOverRing;
  }
  const bool wanted = output_wanted(plan, index, outcome, finished - started);
  ResultFrame frame{index, outcome.failed, finished - started, std::move(outcome.message),
                    outcome.bench};
  frame.skipped = outcome.skipped && !outcome.failed;
  // Benchmarks measured alone leave their worker anyway. A thread left
  // running could fail a check, print or crash during the next test, which
  // would be blamed for it: the worker ends after this test, as with a
  // process left running.
  frame.left_processes =
      wrote_over_ring || (!outcome.bench && (processes_left() || threads_left(thread_baseline)));
  if (capture >= 0) {
    take_output(capture, bound, progress.output_at, plan, wanted, frame);
    progress.output_at = frame.next_output_at;
  }
  const std::uint64_t now = monotonic_ns();
  frame.cycle_ns = now - progress.since_ns;
  progress.since_ns = now;
  return frame;
}

// The worker's first steps after the fork from `harness`.
void become_worker(pid_t harness) {
  // Dies with the harness; a harness that died before this line is
  // noticed through the parent id.
  // prctl fails only for an invalid signal, and the parent check below
  // covers a harness that is already gone.
  (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != harness) _exit(kWorkerLostHarness);
  // Orphans of the tests' processes come to the worker, which can then tell
  // whether a test left any running.
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The harness writes what it counted itself.
  reset_coverage_counters();
  name_own_coverage_file();
  // Fails only without memory for the handler; the process id tells then.
  g_worker_pid = getpid();
  g_fork_handler = pthread_atfork(&flush_stdout_before_fork, nullptr, &note_forked_child) == 0;
}

// How each test finds stdout, whatever the last one did to its buffering.
// Captured, it is fully buffered, as a program's output to a file is: one
// write for many lines, flushed when the test ends, and what it holds when
// the test dies is recovered (pending_output.h). Not captured, it goes
// straight to the user, line by line, as on a terminal: whole lines of
// several workers, as they are written.
void buffer_stdout(bool captured) {
  if (captured) {
    buffer_stdout_fully();
  } else {
    buffer_stdout_by_line();
  }
}

}  // namespace

std::uint64_t capture_bound(const RunPlan& plan) {
  constexpr std::uint64_t kLeast = std::uint64_t{64} << 20;
  const std::uint64_t four_limits = std::uint64_t{plan.output_limit} * 4;
  return std::max(kLeast, four_limits);
}

void worker_main(const RunPlan& plan, const WorkerStart& start) {
  become_worker(start.harness);
  const WorkerDescriptors fds(start);
  const ProcessState initial;
  close_all_but(std::array{fds.control, fds.out, fds.err, fds.null_input, initial.directory(),
                           initial.status()});
  const bool captured = fds.capture >= 0;

  const std::uint64_t bound = capture_bound(plan);
  // Threads a runtime started before any test (a sanitizer's, say) are not
  // the tests'. ThreadSanitizer starts its own with a process's first
  // other thread: started here, so that it is not taken for one a test
  // left behind (which would end the worker without its runtime's report).
  if (&__tsan_init != nullptr) start_runtime_threads();
  const unsigned thread_baseline = __libc_single_threaded != 0 ? 1 : count_threads();
  CommandReader commands(fds.control);
  Progress progress;
  std::uint32_t index = 0;
  std::uint32_t sequence = 0;
  bool first = true;
  // One buffer for every result frame.
  std::string frame;
  while (commands.next(index)) {
    // A test whose command was already at hand costs the worker from the
    // last result on, which counts the sending of that result and the
    // restoring of the process for this one. The first command is always
    // read.
    if (commands.read()) progress.since_ns = monotonic_ns();
    if (index >= plan.tests.size()) leave(kWorkerBadCommand);
    prepare_descriptors(fds.null_input, fds.out, fds.err);
    if (fds.capture_flags >= 0 && fcntl(fds.capture, F_GETFL) != fds.capture_flags) {
      (void)fcntl(fds.capture, F_SETFL, fds.capture_flags);
    }
    buffer_stdout(captured);
    if (!first) initial.restore();
    first = false;
    // Each test writes its output from the start of the emptied file (or,
    // where it could not be emptied, from where the last one's ended),
    // which the harness knows from the last result: there it finds the
    // output if the worker dies in the test.
    bool wrote_over_ring = false;
    ResultFrame result = run_one(plan, index, fds.capture, bound, thread_baseline, start.results,
                                 wrote_over_ring, progress);
    result.sequence = sequence++;
    encode_result(result, frame);
    if (wrote_over_ring) {
      // What the harness has not taken from the ring goes again by the
      // socket, before this result; the harness skips what it had.
      start.results->abandon();
      if (!write_all(fds.control, start.results->unconfirmed(), &send_without_signal)) {
        leave(kWorkerLostHarness);
      }
    }
    const bool left_processes = result.left_processes;
    // While the next test is at hand the result is left in memory for the
    // harness, which looks there often. The one halfway through what was
    // read is sent, to wake the harness for more before the worker runs
    // out, and so is the last; so is one that ends the worker's tests.
    const bool left = !left_processes && commands.has_next() && !commands.halfway() &&
                      start.results != nullptr &&
                      start.results->put(frame) == ResultRing::Put::kLeft;
    if (!left && !write_all(fds.control, frame, &send_without_signal)) leave(kWorkerLostHarness);
    // The buffer of a frame that carried much output is not kept.
    if (frame.capacity() > kKeptFrameBuffer) std::string().swap(frame);
    // What the test left running would write into the next test's output:
    // the tests sent ahead wait for another worker, and the harness ends
    // this one with everything in its group.
    if (left_processes) wait_to_be_ended();
  }
  run_worker_end_hook();
  // The harness waits for this exit and copies what a coverage or
  // sanitizer runtime says meanwhile, which the file then holds alone, to
  // its own standard error.
  if (fds.capture >= 0) {
    (void)ftruncate(fds.capture, 0);
    (void)lseek(fds.capture, 0, SEEK_SET);
  }
  if (fds.err >= 0) (void)dup2(fds.err, STDERR_FILENO);
  leave(0);
}

}  // namespace proctor

// PROCTOR_ASSERT_DIES and PROCTOR_EXPECT_DIES: the statement runs in a child
// forked from the process running the test (a worker, or the harness itself
// with --force-run-in-process), and the parent judges how the child ended
// and what it wrote.
//
// The child is the test's process copied at one moment, so it must leave
// nothing of the parent's behind it:
// - Buffers. The parent pushes out its stdio and C++ stream buffers before
//   the fork, so that whatever the child flushes is its own output only;
//   when the statement returns or throws, the child flushes that and leaves
//   by _exit: no exit handler, static destructor or harness code runs in
//   it. A statement that calls exit() itself runs the exit handlers, as it
//   would outside a test: only the child's own output is in its buffers.
// - Coverage counters. They are zeroed right after the fork, so that what
//   the child writes (the runtime's exit handler after exit(), or the
//   explicit write before _exit) is what the child ran, not the parent's
//   counts once more. gcov's reset exists only when linked in (see
//   coverage.cc); without it, the counters are written only by a statement
//   that calls exit(), and the code the parent ran before the fork is then
//   counted twice: there is no way to zero them. tests/tools/coverage.sh
//   checks the counts through a death check in examples/tools/coverage.
// - Descriptors. The child keeps only standard input (on /dev/null) and
//   standard output and error (both on the capture pipe): every other
//   descriptor is closed, the worker's control socket among them, so
//   nothing the child does can reach the harness as a report.
// - Failures. The record of failures is the parent's copy; the child starts
//   an empty one, copied into a page of its own rather than the worker's
//   journal, which the harness reads.
// - Signals. Every disposition is at its default and none is blocked, so
//   that abort() and a crash kill the child whatever the test or a
//   sanitizer runtime installed (AddressSanitizer's SIGSEGV report is not
//   made in the child: it is killed by SIGSEGV, the same under every build).
//   The one exception: the signals of a crash and SIGABRT first write what
//   the child left in stdout's buffer, then end it as the default does, so
//   that what it printed before dying is there to be matched.
//
// fork(2) copies only the calling thread. The other threads of a threaded
// test do not exist in the child: what they were doing is frozen, and a lock
// one of them held stays held (the C library makes malloc and stdio safe to
// use after fork; the record of failures is made afresh).
//
// What counts as dying: being killed by a signal, or exiting with a
// non-zero status. A statement that returns does not die, and neither does
// one that throws: the exception goes up into the child's copy of the test,
// where the caller of the statement may catch it; an uncaught exception
// that ends a program is a death only where it happens (a throw out of a
// noexcept function, std::terminate). A check that fails inside the
// statement fails the death check, whatever the child does afterwards: its
// message, and every other failure recorded in the child, is shown.

#include "proctor/detail/death.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "process/coverage.h"
#include "process/pending_output.h"
#include "process/posix.h"
#include "process/shared_memory.h"
#include "process/unique_fd.h"
#include "proctor/detail/failure.h"
#include "runtime/body.h"
#include "runtime/check_text.h"
#include "runtime/death_verdict.h"
#include "runtime/failure_state.h"
#include "runtime/outcome.h"

namespace proctor {

namespace {

// Set in the child of a death check, and nowhere else.
volatile sig_atomic_t g_in_death_child = 0;

}  // namespace

}  // namespace proctor

// LeakSanitizer asks this hook, when the program defines it, before its
// check at exit. A statement that calls exit() runs that check in the
// child, which holds the test's memory in the frames that exit abandons
// and reports it as leaked, changing the exit status the check judges; the
// child is dying on purpose, so its leaks are not looked for. Weak, so that
// a program's own hook wins (and its leak check in the child with it).
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((weak, used)) int __lsan_is_turned_off() {
  return proctor::g_in_death_child;
}

namespace proctor {

namespace {

// Once the child is reaped, the reads of what is left in the pipe, for a
// process the statement started that holds it open and keeps writing.
constexpr int kReadsAfterReaping = 64;
// How often the parent looks whether the child ended while the pipe stays
// open (a process the statement started may hold it).
constexpr int kReapPollMs = 10;

// A page shared with the child, in which it says how the statement ended.
struct EndingPage {
  static constexpr std::size_t kBytes = 4096;
  StatementEnd ending;
  std::uint32_t length;
  char thrown[kBytes - 2 * sizeof(std::uint32_t)];
};

class SharedEnding {
 public:
  SharedEnding() : memory_(sizeof(EndingPage)) {}

  bool valid() const { return page() != nullptr; }

  void set(StatementEnd ending, std::string_view thrown = {}) const {
    EndingPage* const page = this->page();
    const std::size_t length = std::min(thrown.size(), sizeof page->thrown);
    if (length != 0) std::memcpy(page->thrown, thrown.data(), length);
    page->length = static_cast<std::uint32_t>(length);
    page->ending = ending;
  }

  // What the child said, into `end`.
  void read(ChildEnd& end) const {
    const EndingPage* const page = this->page();
    end.said = page->ending;
    end.thrown.assign(page->thrown, std::min<std::size_t>(page->length, sizeof page->thrown));
  }

 private:
  // Fresh anonymous memory is zero: kUnknown.
  EndingPage* page() const { return static_cast<EndingPage*>(memory_.get()); }

  SharedMemory memory_;
};

// ---- the child ---------------------------------------------------------

void default_signals() {
  const struct sigaction action = default_disposition();
  // SIGKILL, SIGSTOP and the C library's own signals refuse; they are as
  // they must be.
  for (int signal = 1; signal < NSIG; ++signal) (void)sigaction(signal, &action, nullptr);
  unblock_all_signals();
}

// Status of a child that could not set itself up; the ending page says so.
constexpr int kSetupFailed = 127;

[[noreturn]] void leave_child(int status) {
  flush_test_streams();
  // Only what the child ran is counted, or nothing when the counters could
  // not be zeroed.
  if (coverage_counters_resettable()) write_coverage_counters();
  _exit(status);
}

[[noreturn]] void child_main(int output, bool error_only, const FailureJournal& failures,
                             const SharedEnding& ending, void (*run)(const void*),
                             const void* context) {
  g_in_death_child = 1;
  reset_coverage_counters();
  failures.attach_in_forked_child();
  default_signals();
  write_pending_stdout_on_ending_signals();
  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_output = error_only ? open("/dev/null", O_WRONLY | O_CLOEXEC) : output;
  if (null_input < 0 || null_output < 0 || !redirect(null_input, STDIN_FILENO) ||
      !redirect(null_output, STDOUT_FILENO) || !redirect(output, STDERR_FILENO)) {
    ending.set(StatementEnd::kNoDescriptors);
    _exit(kSetupFailed);
  }
  close_descriptors(3, ~0U);
  std::clearerr(stdin);
  std::clearerr(stdout);
  std::clearerr(stderr);
  // A process the statement forked that comes back here is not the one
  // whose end is judged: it says nothing.
  const pid_t self = getpid();
  try {
    run(context);
    if (getpid() == self) ending.set(StatementEnd::kReturned);
  } catch (const TestFailure&) {
    if (getpid() == self) ending.set(StatementEnd::kFailedCheck);
  } catch (...) {
    if (getpid() == self)
      ending.set(StatementEnd::kThrew, detail::describe_current_exception_object());
  }
  leave_child(0);
}

// ---- the parent --------------------------------------------------------

// SIGCHLD at its default while the parent waits: a test that ignores it
// would have the kernel reap the child, and its status lost.
class DefaultChildSignal {
 public:
  DefaultChildSignal() {
    const struct sigaction action = default_disposition();
    (void)sigaction(SIGCHLD, &action, &previous_);
  }
  ~DefaultChildSignal() { (void)sigaction(SIGCHLD, &previous_, nullptr); }
  DefaultChildSignal(const DefaultChildSignal&) = delete;
  DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

// Reads the child's output until it has ended and been reaped. Reading
// while waiting lets the child write more than the pipe holds; reaping
// while reading notices a child that died while a process it started still
// holds the pipe open.
ChildEnd watch(pid_t pid, int output) {
  ChildEnd end;
  int status = 0;
  std::optional<IoError> wait_error;
  bool reaped = false;
  int reads_left = kReadsAfterReaping;
  std::string chunk(kReadChunk, '\0');
  while (!reaped || reads_left-- > 0) {
    pollfd ready{output, POLLIN, 0};
    const int polled = poll(&ready, 1, reaped ? 0 : kReapPollMs);
    if (polled < 0 && errno != EINTR) break;
    if (polled > 0) {
      const ssize_t n = ::read(output, chunk.data(), chunk.size());
      if (n > 0) {
        end.output.append(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0) break;
      if (errno != EINTR && errno != EAGAIN) break;
      continue;
    }
    if (polled == 0 && reaped) break;
    if (!reaped) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done < 0 && errno != EINTR) wait_error = IoError::from_errno(errno);
      reaped = done == pid || wait_error;
    }
  }
  if (!reaped) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      wait_error = IoError::from_errno(errno);
      break;
    }
  }
  if (wait_error) {
    end.status = *wait_error;
  } else {
    end.status = status;
  }
  return end;
}

// Why the check could not run its statement: the failed call and its error.
std::string error_text(const char* call, IoError error) {
  return std::string("it could not be run: ") + call + ": " + std::strerror(error.os_code());
}

}  // namespace

Expected<StatementInChild, std::string> run_statement_in_child(void (*run)(const void*),
                                                               const void* context,
                                                               bool error_only) {
  StatementInChild result;
  const FailureJournal failures;
  const SharedEnding ending;
  if (!ending.valid()) return error_text("mmap", IoError::from_errno(errno));
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return error_text("pipe2", IoError::from_errno(errno));
  UniqueFd reading(pipe_ends[0]);
  UniqueFd writing(pipe_ends[1]);
  // Whatever the test left in its buffers is written once, by this process.
  flush_test_streams();
  const DefaultChildSignal reaping;
  const pid_t pid = fork();
  if (pid < 0) return error_text("fork", IoError::from_errno(errno));
  if (pid == 0) child_main(writing.get(), error_only, failures, ending, run, context);
  writing.reset();
  result.end = watch(pid, reading.get());
  reading.reset();
  ending.read(result.end);
  result.failures = failures.text();
  return result;
}

namespace detail {

void check_dies(const CheckSite& site, const char* statement, std::string_view text,
                void (*run)(const void*), const void* context) {
  std::string expected = statement;
  expected += " dies";
  if (!text.empty()) expected += " with output containing " + describe_string(text);

  auto ran = run_statement_in_child(run, context, false);
  if (!ran) {
    fail_check(site, expected + "\n  but " + ran.error());
    return;
  }
  const ChildEnd& end = ran.value().end;
  const std::string& recorded = ran.value().failures;
  const std::string wrong = judge_death(end, text, !recorded.empty());
  if (wrong.empty()) return;
  std::string message = expected + "\n  but " + wrong;
  if (!recorded.empty()) message += '\n' + recorded;
  fail_check(site, message);
}

}  // namespace detail

}  // namespace proctor

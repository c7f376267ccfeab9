// stdout's pending bytes: written out by the handler of a signal that ends
// the process, and read from a stopped process's memory. Each case runs in
// a forked child whose stdout is an anonymous file the test reads.
#include "process/pending_output.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define PROCTOR_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROCTOR_SANITIZED_BUILD 1
#endif
#endif

namespace proctor {
namespace {

// The crashes below are real ones. In the sanitized build the sanitizers
// own those signals (their handlers report and exit, and a null store or
// a division by zero is stopped before it faults): the end-to-end tests of
// tests/e2e/buffered, whose suite runs with the sanitizers' signal handling
// off, check the same there.
#ifdef PROCTOR_SANITIZED_BUILD
#define PROCTOR_SKIP_IF_SANITIZED() GTEST_SKIP() << "the sanitizers own the crash signals here"
#else
#define PROCTOR_SKIP_IF_SANITIZED() static_cast<void>(0)
#endif

// An anonymous file for a child's stdout.
class OutputFile {
 public:
  OutputFile() : fd_(memfd_create("pending-output-test", MFD_CLOEXEC)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) (void)close(fd_);
  }
  int fd() const { return fd_; }

  // Everything the file holds, whatever its offset.
  std::string contents() const {
    std::string text;
    char chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// In a child: stdout on `fd`, fully buffered, nothing pending.
void child_stdout_on(int fd) {
  (void)std::fflush(stdout);
  if (dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) _exit(120);
  buffer_stdout_fully();
}

// ---- the handler ---------------------------------------------------------

volatile int* volatile g_nowhere = nullptr;

struct Ending {
  const char* name;
  int signal;
  void (*die)();
};

volatile int g_zero = 0;
volatile int g_seven = 7;

const Ending kEndings[] = {
    {"a segfault", SIGSEGV, [] { *g_nowhere = 1; }},
    {"an abort", SIGABRT, [] { std::abort(); }},
    {"a division by zero", SIGFPE, [] { g_zero = g_seven / g_zero; }},
    {"a trap", SIGILL, [] { __builtin_trap(); }},
    {"a SIGBUS it sends itself", SIGBUS, [] { (void)raise(SIGBUS); }},
};

TEST(PendingOutput, AProcessThatCrashesWritesWhatItsBufferHeldFirst) {
  PROCTOR_SKIP_IF_SANITIZED();
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    OutputFile out;
    ASSERT_GE(out.fd(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      child_stdout_on(out.fd());
      // Whatever the test runner does with the signal, the child has the
      // default, which the handler stands in front of.
      (void)signal(ending.signal, SIG_DFL);
      write_pending_stdout_on_ending_signals();
      std::printf("a line\n");
      std::fputs("and a line without its newline", stdout);
      ending.die();
      _exit(122);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The same signal: the handler sends it again once it has written.
    EXPECT_EQ(WTERMSIG(status), ending.signal);
    EXPECT_EQ(out.contents(), "a line\nand a line without its newline");
  }
}

// What the handler replaced, a sanitizer's say, runs after it with the
// details of the signal (where the fault was), and the buffer is written
// once even though that handler flushes stdio.
void record_and_exit(int signal, siginfo_t* info, void*) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, "|replaced handler: signal %d, code %d, at %p",
                              signal, info->si_code, info->si_addr);
  (void)std::fflush(stdout);
  (void)write(STDOUT_FILENO, text, static_cast<std::size_t>(n));
  _exit(3);
}

TEST(PendingOutput, TheHandlerItReplacedRunsAfterItWithTheSameDetails) {
  PROCTOR_SKIP_IF_SANITIZED();
  OutputFile out;
  ASSERT_GE(out.fd(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    child_stdout_on(out.fd());
    struct sigaction action {};
    action.sa_sigaction = &record_and_exit;
    action.sa_flags = SA_SIGINFO;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaction(SIGSEGV, &action, nullptr);
    write_pending_stdout_on_ending_signals();
    // Twice: installing again must not chain the handler to itself.
    write_pending_stdout_on_ending_signals();
    std::fputs("pending", stdout);
    *g_nowhere = 1;
    _exit(122);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  char expected[128];
  (void)std::snprintf(expected, sizeof expected,
                      "pending|replaced handler: signal %d, code %d, at %p", SIGSEGV, SEGV_MAPERR,
                      static_cast<void*>(nullptr));
  EXPECT_EQ(out.contents(), expected);
}

// A stack overflow: the handler runs on the stack it was given.
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return recurse(depth + 1) + frame[0];
}

TEST(PendingOutput, AStackOverflowWritesWhatItsBufferHeld) {
  PROCTOR_SKIP_IF_SANITIZED();
  OutputFile out;
  ASSERT_GE(out.fd(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    child_stdout_on(out.fd());
    write_pending_stdout_on_ending_signals();
    std::fputs("before the overflow", stdout);
    _exit(recurse(1));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(out.contents(), "before the overflow");
}

// ---- reading a stopped process ---------------------------------------------

TEST(PendingOutput, ReadsWhatAStoppedChildHolds) {
  OutputFile out;
  ASSERT_GE(out.fd(), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    child_stdout_on(out.fd());
    std::printf("written out\n");
    (void)std::fflush(stdout);
    std::printf("pending, %d lines\nthe last without its newline", 2);
    (void)write(ready[1], "r", 1);
    while (true) pause();
  }
  (void)close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  (void)close(ready[0]);
  EXPECT_EQ(read_pending_stdout(child, out.fd()), "pending, 2 lines\nthe last without its newline");
  EXPECT_EQ(out.contents(), "written out\n");
  // Left stopped.
  siginfo_t info{};
  EXPECT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, child);
  (void)kill(child, SIGKILL);
  int status = 0;
  (void)waitpid(child, &status, 0);
  // A process that is gone has nothing to give.
  EXPECT_EQ(read_pending_stdout(child, out.fd()), "");
}

// Busy for about `us` microseconds, in the process's own code.
void spin(long us) {
  timespec start{};
  (void)clock_gettime(CLOCK_MONOTONIC, &start);
  for (timespec now = start;; (void)clock_gettime(CLOCK_MONOTONIC, &now)) {
    if ((now.tv_sec - start.tv_sec) * 1'000'000 + (now.tv_nsec - start.tv_nsec) / 1000 >= us)
      return;
  }
}

// The one letter `text` is made of, or '?' when it is not.
char letter_of(const std::string& text) {
  if (text.empty() || text.find_first_not_of(text.front()) != std::string::npos) return '?';
  return text.front();
}

// A child that puts a block of one letter in its buffer, works a while,
// flushes it and starts the file again with the next letter, for ever.
// Stopped at any moment, the file holds the last block written and the
// buffer nothing or the next block: never the block the file holds, which
// is what it seems to hold when it is stopped in the write or just out of
// it, before stdio has moved its pointers back.
TEST(PendingOutput, BytesBeingWrittenAtTheStopAreNotReadTwice) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  int pending_blocks = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    OutputFile out;
    ASSERT_GE(out.fd(), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)std::fflush(stdout);
      if (dup2(out.fd(), STDOUT_FILENO) != STDOUT_FILENO) _exit(120);
      static std::vector<char> buffer(kBlock);
      static std::vector<char> block(kBlock);
      (void)std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
      for (unsigned n = 0;; ++n) {
        std::memset(block.data(), 'a' + static_cast<int>(n % 26), block.size());
        (void)std::fwrite(block.data(), 1, block.size(), stdout);
        spin(20);
        (void)std::fflush(stdout);
        (void)lseek(STDOUT_FILENO, 0, SEEK_SET);
        if (n == 0) (void)write(ready[1], "r", 1);
      }
    }
    (void)close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    (void)close(ready[0]);
    // Somewhere in a cycle of some tens of microseconds.
    usleep(static_cast<useconds_t>(200 + trial % 50 * 7));
    const std::string pending = read_pending_stdout(child, out.fd());
    const std::string written = out.contents();
    (void)kill(child, SIGKILL);
    int status = 0;
    (void)waitpid(child, &status, 0);
    ASSERT_EQ(written.size(), kBlock);
    const char last = letter_of(written);
    ASSERT_NE(last, '?');
    if (pending.empty()) continue;
    ++pending_blocks;
    const char next = last == 'z' ? 'a' : static_cast<char>(last + 1);
    EXPECT_EQ(pending.size(), kBlock);
    EXPECT_EQ(letter_of(pending), next) << "the file holds '" << last << "'";
  }
  // The stops that found a block pending outnumber the others by far.
  EXPECT_GT(pending_blocks, 50);
}

}  // namespace
}  // namespace proctor

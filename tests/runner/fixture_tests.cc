// Tests that the process tests run in real workers. Where a test's failure
// message is checked exactly, its failing statement is the first line of
// its body, one line below PROCTOR_TEST.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <proctor/proctor.h>

#include "support/scribbler.h"

// The failure messages these tests are checked against name the line
// below each PROCTOR_TEST, so the layout of this file is kept as written.
// clang-format off
// The sanitizers' own handlers would turn a crash into an ordinary exit,
// which is not what these tests are about.
// (And, as for every GoogleTest executable here, no container-overflow
// check: see tests/support/asan_options.cc.)
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:detect_container_overflow=0";
}

PROCTOR_INTEGRATION_SUITE();

PROCTOR_TEST(top_level) {}

namespace fixture {

namespace {

volatile int g_depth_limit = INT_MAX;

int recurse(volatile char* previous, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  frame[1] = previous != nullptr ? previous[0] : 0;
  if (depth >= g_depth_limit) return frame[1];
  return recurse(frame, depth + 1) + frame[1];
}

void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

PROCTOR_TEST(anonymous) {}

}  // namespace

namespace inner {
PROCTOR_TEST(nested) {}
}  // namespace inner

PROCTOR_TEST(passes) { PROCTOR_ASSERT_EQ(2 + 2, 4); }

PROCTOR_TEST(passes_too) {}

PROCTOR_TEST(fails_assert) {
  PROCTOR_ASSERT(1 + 1 == 3);
}

PROCTOR_TEST(fails_eq) {
  PROCTOR_ASSERT_EQ(std::string("left"), "right");
}

PROCTOR_TEST(fails_explicitly) {
  PROCTOR_FAIL("gave up");
}

PROCTOR_TEST(swallows_its_failure) {
  try { PROCTOR_ASSERT_LT(2, 1); } catch (...) {}
}

PROCTOR_TEST(throws) { throw std::runtime_error("boom"); }

PROCTOR_TEST(raises_segv) { raise(SIGSEGV); }

PROCTOR_TEST(aborts) { std::abort(); }

PROCTOR_TEST(overflows_stack) { PROCTOR_ASSERT_NE(recurse(nullptr, 0), 7); }

PROCTOR_TEST(exits_3) { std::exit(3); }

PROCTOR_TEST(exits_0_midway) {
  std::printf("before exit\n");
  std::exit(0);
}

PROCTOR_TEST(should_fail_any, PROCTOR_SHOULD_FAIL) { PROCTOR_ASSERT_EQ(1, 2); }

PROCTOR_TEST(should_fail_text, PROCTOR_SHOULD_FAIL("out of range")) {
  throw std::out_of_range("index out of range");
}

PROCTOR_TEST(should_fail_other_text, PROCTOR_SHOULD_FAIL("overflow")) {
  PROCTOR_FAIL("underflow");
}

PROCTOR_TEST(should_fail_but_passes, PROCTOR_SHOULD_FAIL) {}

PROCTOR_TEST(should_fail_but_aborts, PROCTOR_SHOULD_FAIL) { std::abort(); }

PROCTOR_TEST(ignored, PROCTOR_IGNORE) {
  PROCTOR_FAIL("an ignored test ran");
}

PROCTOR_TEST(ignored_should_fail, PROCTOR_SHOULD_FAIL("it ran"), PROCTOR_IGNORE) {
  PROCTOR_FAIL("it ran");
}

PROCTOR_TEST(interleaves_output) {
  write_text(1, "out 1\n");
  write_text(2, "err 1\n");
  write_text(1, "out 2\n");
  // Buffered in C stdio until the harness flushes after the test; stderr
  // is unbuffered and overtakes them.
  std::cout << "cout ";
  std::printf("printf");
  std::fputs("stderr stdio\n", stderr);
}

constexpr char kBytes[] = "nul\0 and \xff\xfe bytes\n";

PROCTOR_TEST(writes_bytes) { write_text(1, std::string_view(kBytes, sizeof kBytes - 1)); }

PROCTOR_TEST(prints_lots) {
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 300; ++i) write_text(1, chunk);
}

PROCTOR_TEST(prints_megabytes) {
  const std::string chunk(64 * 1024, 'y');
  for (int i = 0; i < 128; ++i) write_text(i % 2 == 0 ? 1 : 2, chunk);
}

// Writes until a write fails, or 512 MiB, whichever comes first.
PROCTOR_TEST(writes_until_it_cannot) {
  const std::string chunk(1 << 20, 'w');
  for (int i = 0; i < 512; ++i) {
    if (write(1, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return;
  }
}

PROCTOR_TEST(leaves_a_grandchild) {
  const pid_t child = fork();
  if (child == 0) {
    sleep(20);
    _exit(0);
  }
  write_text(1, "grandchild " + std::to_string(child) + "\n");
}

// Hangs, with a process of its own that hangs too: a time limit must end
// both.
PROCTOR_TEST(leaves_a_grandchild_then_sleeps) {
  const pid_t child = fork();
  if (child == 0) {
    sleep(20);
    _exit(0);
  }
  write_text(1, "sleeping\n");
  sleep(20);
}

PROCTOR_TEST(leaves_a_grandchild_and_aborts) {
  const pid_t child = fork();
  if (child == 0) {
    sleep(20);
    _exit(0);
  }
  write_text(1, "grandchild " + std::to_string(child) + "\n");
  // Long after the output has woken the harness: only the death can.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::abort();
}

PROCTOR_TEST(closes_stdout) {
  close(1);
  write_text(2, "stderr still open\n");
  PROCTOR_ASSERT_EQ(write(1, "x", 1), -1);
}

PROCTOR_TEST(redirects_stdout) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  write_text(1, "lost\n");
}

PROCTOR_TEST(prints_to_stdout) { std::printf("stdout works\n"); }

PROCTOR_TEST(reads_stdin) {
  char c = 0;
  PROCTOR_ASSERT_EQ(read(0, &c, 1), 0);
}

PROCTOR_TEST(sleeps_300ms) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

PROCTOR_TEST(sleeps_20s) { std::this_thread::sleep_for(std::chrono::seconds(20)); }

PROCTOR_TEST(forks_and_returns) {
  const pid_t child = fork();
  // The child returns from the test as well; it must not report.
  if (child == 0) return;
  int status = 0;
  PROCTOR_ASSERT_EQ(waitpid(child, &status, 0), child);
  PROCTOR_ASSERT((WIFEXITED(status) && WEXITSTATUS(status) == 0));
}

// ---- benchmarks ----------------------------------------------------------

namespace {

// Set by whatever runs in a worker process before a benchmark that checks
// that it has its process to itself.
bool g_process_used = false;

// The children of the process that started this one.
std::vector<pid_t> siblings_and_self() {
  const pid_t parent = getppid();
  std::ifstream file("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
  std::vector<pid_t> children;
  pid_t pid = 0;
  while (file >> pid) children.push_back(pid);
  return children;
}

}  // namespace

PROCTOR_TEST(uses_its_process) { g_process_used = true; }

PROCTOR_BENCH(bench_sums, timer) {
  g_process_used = true;
  const std::vector<int> values(64, 3);
  timer.iter([&] { return std::accumulate(values.begin(), values.end(), 0); });
}

PROCTOR_BENCH(bench_runs_alone, timer) {
  PROCTOR_ASSERT(!g_process_used);
  g_process_used = true;
  PROCTOR_ASSERT_EQ(siblings_and_self(), std::vector<pid_t>{getpid()});
  timer.iter([] { return 1; });
}

PROCTOR_BENCH(bench_prints, timer) {
  std::printf("%s\n", timer.mode() == proctor::BenchMode::kMeasure ? "measuring" : "testing");
  timer.iter([] {});
}

PROCTOR_BENCH(bench_never_iterates, timer) { (void)timer; }

PROCTOR_BENCH(bench_fails_assert, timer) {
  PROCTOR_ASSERT_EQ(1 + 1, 3);
  timer.iter([] {});
}

PROCTOR_BENCH(bench_swallows_its_routines_throw, timer) {
  try {
    timer.iter([]() -> int { throw std::runtime_error("from the routine"); });
  } catch (const std::runtime_error&) {
  }
}

PROCTOR_BENCH(bench_raises_segv, timer) {
  timer.iter([] { raise(SIGSEGV); });
}

PROCTOR_BENCH(bench_ignored, timer, PROCTOR_IGNORE) {
  PROCTOR_FAIL("an ignored benchmark ran");
  timer.iter([] {});
}

// ---- hostile tests -------------------------------------------------------

PROCTOR_TEST(signals_its_group) { kill(0, SIGTERM); std::this_thread::sleep_for(std::chrono::seconds(5)); }

PROCTOR_TEST(leaves_a_crashing_thread) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    raise(SIGSEGV);
  }).detach();
}

using proctor::testing::write_over_shared_memory;

PROCTOR_TEST(writes_over_shared_memory) {
  PROCTOR_EXPECT(write_over_shared_memory() == 0);
}

// Passes; SIGALRM ends its process 200 ms later.
PROCTOR_TEST(arms_a_timer) {
  itimerval timer{};
  timer.it_value.tv_usec = 200 * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

PROCTOR_TEST(stops_itself) { raise(SIGSTOP); }

PROCTOR_TEST(prints_then_aborts) {
  std::printf("a complete line\n");
  std::printf("and half of one");
  std::abort();
}

// Changes what the next test must not see.
PROCTOR_TEST(changes_its_process) {
  signal(SIGTERM, SIG_IGN);
  signal(SIGUSR1, [](int) {});
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  PROCTOR_ASSERT_EQ(chdir("/"), 0);
  umask(0077);
}

// Every signal at its default disposition, none blocked, and the
// directory and umask the worker started with, which the harness passes
// in the environment.
PROCTOR_TEST(sees_a_fresh_process) {
  // Nothing ignored; what the harness or an earlier test caught is back at
  // its default (a sanitizer's own handlers for other signals may stay).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) != 0) continue;
    PROCTOR_ASSERT(action.sa_handler != SIG_IGN);
  }
  for (const int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    PROCTOR_ASSERT_EQ(sigaction(sig, nullptr, &action), 0);
    PROCTOR_ASSERT(action.sa_handler == SIG_DFL);
  }
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int sig = 1; sig < NSIG; ++sig) PROCTOR_ASSERT_EQ(sigismember(&blocked, sig), 0);
  char directory[4096];
  PROCTOR_ASSERT(getcwd(directory, sizeof directory) != nullptr);
  PROCTOR_ASSERT_EQ(std::string(directory), std::string(std::getenv("FIXTURE_START_DIRECTORY")));
  const mode_t mask = umask(0);
  umask(mask);
  PROCTOR_ASSERT_EQ(static_cast<unsigned>(mask), 022u);
  // A pipe left to a writer that outlives its reader ends the writer, as
  // in any program started from a shell.
  PROCTOR_ASSERT_EQ(std::system("(while :; do echo x; done) | head -n 1 >/dev/null"), 0);
}

// No descriptor of the harness: neither a file it opened nor its standard
// error, which the harness names in the environment.
PROCTOR_TEST(sees_no_harness_descriptor) {
  struct stat harness_err {};
  PROCTOR_ASSERT_EQ(stat(("/proc/" + std::to_string(getppid()) + "/fd/2").c_str(), &harness_err), 0);
  for (int fd = 0; fd < 65536; ++fd) {
    struct stat seen {};
    if (fstat(fd, &seen) != 0) continue;
    char target[4096] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    PROCTOR_ASSERT(n > 0);
    PROCTOR_ASSERT(std::string_view(target).find("harness-only") == std::string_view::npos);
    PROCTOR_ASSERT((seen.st_dev != harness_err.st_dev || seen.st_ino != harness_err.st_ino));
  }
}

// Leaves a process behind that keeps writing for two seconds.
PROCTOR_TEST(leaves_a_chatty_child) {
  if (fork() != 0) return;
  for (int i = 0; i < 100; ++i) {
    write_text(1, "late\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  _exit(0);
}

// Writes more than a pipe holds in one go before it reports.
PROCTOR_TEST(writes_then_returns) {
  const std::string line(1023, 'w');
  for (int i = 0; i < 100; ++i) std::printf("%s\n", line.c_str());
}

// The harness stops while this test ends, with an interrupt waiting for it:
// the test's result reaches it before it sees the interrupt.
// The state of the harness's process in /proc/PID/stat, after the command
// name in parentheses: 'S' asleep, 'T' stopped.
char harness_state() {
  std::ifstream stat("/proc/" + std::to_string(getppid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(") ");
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

PROCTOR_TEST(stops_and_interrupts_the_harness) {
  // Stopped while it waits for this test, and interrupted while stopped:
  // when it resumes, its wait ends with the interrupt, before the result.
  while (harness_state() != 'S') std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(getppid(), SIGSTOP);
  while (harness_state() != 'T') std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(getppid(), SIGTERM);
}

PROCTOR_TEST(sleeps_100ms) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

PROCTOR_TEST(resumes_the_harness_then_sleeps) {
  kill(getppid(), SIGCONT);
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

}  // namespace fixture
// clang-format on

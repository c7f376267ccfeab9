// Expected deaths, passing and failing: statements that abort, crash, exit
// with a status, throw out of a noexcept function, write more than a pipe
// holds, or start a process that outlives them; and, under `failing`, every
// way a death check fails.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <proctor/proctor.h>

namespace deaths {

namespace {

[[noreturn]] void fail_loudly(const char* why) {
  (void)std::fprintf(stderr, "fatal: %s\n", why);
  std::abort();
}

void crash() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;  // NOLINT(clang-analyzer-core.NullDereference): the point
}

int quietly() {
  (void)std::puts("all is well");
  return 0;
}

[[noreturn]] void throw_error() { throw std::runtime_error("no way out"); }

// A throw that cannot leave: std::terminate.
void throws_through_noexcept() noexcept { throw_error(); }  // NOLINT(bugprone-exception-escape)

// `lines` numbered lines of 76 bytes on standard output, then `last` on
// standard error, then abort.
[[noreturn]] void write_lines_and_abort(int lines, const char* last) {
  for (int i = 0; i < lines; ++i) {
    std::printf("line %08d of the output of a statement that talks a lot, and then dies.\n", i);
  }
  (void)std::fflush(stdout);
  fail_loudly(last);
}

// Starts a process that holds the output pipe for `hold_ms`, then aborts.
[[noreturn]] void abort_leaving_a_process(int hold_ms) {
  if (fork() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    _exit(0);
  }
  std::abort();
}

// Forks a process that returns from the statement, waits for it, then
// aborts.
void return_from_a_fork_then_abort() {
  const pid_t forked = fork();
  if (forked == 0) return;
  int status = 0;
  (void)waitpid(forked, &status, 0);
  std::abort();
}

void check_then_abort() {
  PROCTOR_EXPECT_EQ(1 + 1, 3);
  std::abort();
}

void fail_an_assertion() { PROCTOR_ASSERT(std::string("child").empty()); }

}  // namespace

PROCTOR_TEST(abort_with_a_message) {
  PROCTOR_ASSERT_DIES(fail_loudly("bad input"), "fatal: bad input");
  PROCTOR_EXPECT_DIES(std::abort(), "");
}

PROCTOR_TEST(crash_with_a_signal) {
  PROCTOR_ASSERT_DIES(crash(), "");
  PROCTOR_EXPECT_DIES(std::raise(SIGKILL), "");
}

PROCTOR_TEST(exit_with_a_status) {
  PROCTOR_EXPECT_DIES(std::exit(3), "");
  PROCTOR_EXPECT_DIES((std::puts("leaving early"), std::exit(1)), "leaving early");
}

PROCTOR_TEST(judge_the_child_not_what_it_forked) {
  PROCTOR_ASSERT_DIES(return_from_a_fork_then_abort(), "");
}

PROCTOR_TEST(leave_the_test_untouched) {
  int changed = 0;
  PROCTOR_ASSERT_DIES((++changed, std::abort()), "");
  PROCTOR_ASSERT_EQ(changed, 0);
}

// The process left behind holds nothing but the check's pipe; in a worker,
// the harness ends it with the worker's group after the test.
PROCTOR_TEST(not_wait_for_what_the_statement_started) {
  const auto started = std::chrono::steady_clock::now();
  PROCTOR_ASSERT_DIES(abort_leaving_a_process(2000), "");
  PROCTOR_EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

PROCTOR_TEST(read_more_than_a_pipe_holds) {
  // 4 MiB: more than is kept; the start and the end are.
  PROCTOR_ASSERT_DIES(write_lines_and_abort(65536, "out of lines"), "out of lines");
  PROCTOR_ASSERT_DIES(write_lines_and_abort(65536, "out of lines"), "line 00000000 of");
}

PROCTOR_TEST(run_in_a_threaded_test) {
  std::mutex mutex;
  std::condition_variable changed;
  bool checked = false;
  std::thread waiting([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return checked; });
  });
  PROCTOR_EXPECT_DIES(fail_loudly("alone"), "alone");
  {
    const std::lock_guard<std::mutex> lock(mutex);
    checked = true;
  }
  changed.notify_one();
  waiting.join();
}

PROCTOR_TEST(terminate_on_an_exception_that_cannot_leave) {
  PROCTOR_ASSERT_DIES(throws_through_noexcept(), "no way out");
}

PROCTOR_TEST(wait_even_when_the_test_ignores_children) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  (void)sigaction(SIGCHLD, &ignore, &previous);
  PROCTOR_EXPECT_DIES(std::exit(4), "");
  (void)sigaction(SIGCHLD, &previous, nullptr);
}

namespace failing {

PROCTOR_TEST(check_inside_the_statement) {
  PROCTOR_EXPECT_DIES(check_then_abort(), "");
  PROCTOR_EXPECT_DIES(fail_an_assertion(), "");
}

PROCTOR_TEST(exit_with_status_zero) { PROCTOR_EXPECT_DIES(std::exit(0), ""); }

PROCTOR_TEST(long_output_without_the_text) {
  PROCTOR_EXPECT_DIES(write_lines_and_abort(4096, "the end"), "no such text");
}

PROCTOR_TEST(output_without_the_text) {
  PROCTOR_EXPECT_DIES(fail_loudly("disk full"), "out of memory");
  PROCTOR_EXPECT_DIES(std::exit(3), "anything");
}

PROCTOR_TEST(return_then_stop_the_test) {
  PROCTOR_EXPECT_DIES(quietly(), "");
  PROCTOR_ASSERT_DIES(quietly(), "all is well");
  PROCTOR_FAIL("not reached");
}

PROCTOR_TEST(throw_an_exception) { PROCTOR_EXPECT_DIES(throw_error(), ""); }

PROCTOR_TEST(unflushed_output) {
  std::printf("partial ");
  std::cout << "line ";
  PROCTOR_EXPECT_DIES((std::puts("from the child"), std::exit(2)), "from the parent");
  std::cout << "written once\n";
}

}  // namespace failing

}  // namespace deaths

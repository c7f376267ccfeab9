// Tests that print to stdout, where the worker keeps it in a buffer, and
// then die before the end of the test: a crash, an abort, a stack
// overflow, a time limit, an interrupted run. Every byte they printed must
// be in their report. And tests whose processes fork (a death check, a
// child of their own), whose output must be there exactly once.
//
// PROCTOR_E2E_READY_FILE, when set, names the file that
// hangs::until_interrupted creates once it has printed, for the harness to
// be interrupted then.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <proctor/proctor.h>

namespace {

// Longer than any run of this table is allowed to take.
constexpr int kHangMs = 60'000;

void hang() { std::this_thread::sleep_for(std::chrono::milliseconds(kHangMs)); }

// Three lines through the three ways a test prints to stdout, and a last
// one without its newline.
void print_lines() {
  std::puts("first line, from puts");
  std::printf("second line, from printf: %d\n", 2);
  std::cout << "third line, from std::cout: " << 3 << '\n';
  std::fputs("and a last one without a newline", stdout);
}

// More than the worker's buffer holds, so that some of it is written out
// and the rest is pending: line n through puts, printf or std::cout by
// turns (the e2e test writes the same text).
void print_many_lines() {
  char line[32];
  for (int n = 0; n < 6000; ++n) {
    switch (n % 3) {
      case 0:
        std::snprintf(line, sizeof line, "line %d by puts", n);
        std::puts(line);
        break;
      case 1: std::printf("line %d by printf\n", n); break;
      default: std::cout << "line " << n << " by std::cout\n"; break;
    }
  }
  std::fputs("the end, without a newline", stdout);
}

// Recurses until the stack runs out; the volatile frame keeps every call.
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return recurse(depth + 1) + frame[0];
}

volatile int* volatile g_nowhere = nullptr;

// A real segfault. The undefined-behaviour sanitizer would end the process
// its own way at the store; it is kept out of this one function.
__attribute__((no_sanitize("undefined"))) void store_through_null() { *g_nowhere = 1; }

[[noreturn]] void say_last_words_and_abort() {
  std::fputs("last words", stdout);
  std::abort();
}

}  // namespace

namespace dies {

PROCTOR_TEST(by_a_segfault) {
  print_lines();
  store_through_null();
}

PROCTOR_TEST(by_an_abort) {
  print_lines();
  std::abort();
}

PROCTOR_TEST(by_a_stack_overflow) {
  print_lines();
  std::printf("%d", recurse(1));
}

PROCTOR_TEST(after_many_lines) {
  print_many_lines();
  std::abort();
}

}  // namespace dies

namespace hangs {

PROCTOR_TEST(past_its_limit, PROCTOR_TIMEOUT(0.5)) {
  print_lines();
  hang();
}

PROCTOR_TEST(past_its_limit_after_many_lines, PROCTOR_TIMEOUT(0.5)) {
  print_many_lines();
  hang();
}

PROCTOR_TEST(until_interrupted) {
  print_lines();
  if (const char* ready = std::getenv("PROCTOR_E2E_READY_FILE")) {
    const int fd = open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  hang();
}

}  // namespace hangs

namespace forks {

PROCTOR_TEST(around_a_death_check) {
  std::puts("before the death check");
  PROCTOR_EXPECT_DIES(say_last_words_and_abort(), "last words");
  std::puts("after the death check");
}

PROCTOR_TEST(a_child_of_its_own) {
  std::puts("the parent, before the fork");
  const pid_t child = fork();
  PROCTOR_ASSERT(child >= 0);
  if (child == 0) {
    std::puts("the child");
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  PROCTOR_ASSERT_EQ(waitpid(child, &status, 0), child);
  std::puts("the parent, after the fork");
  PROCTOR_EXPECT_EQ(status, 0);
}

}  // namespace forks

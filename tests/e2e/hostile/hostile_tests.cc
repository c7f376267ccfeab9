// Tests that attack the process that runs them, the harness that started
// it, or the tests after them, as careless or unlucky tests do. Each
// end-to-end check selects the few it needs by name.

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <proctor/proctor.h>

#include "support/scribbler.h"

namespace hostile {

PROCTOR_TEST(a_test_that_passes) {}

// Runs after the hostile ones of its check: the run went on past them.
PROCTOR_TEST(the_next_test_passes) {}

// Meant for its own process only, but a group signal reaches every process
// in the group.
PROCTOR_TEST(signals_its_process_group) {
  kill(0, SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

// Passes, and takes its process down 200 ms later.
PROCTOR_TEST(leaves_a_thread_that_crashes) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::raise(SIGSEGV);
  }).detach();
}

PROCTOR_TEST(sleeps_a_second) { std::this_thread::sleep_for(std::chrono::seconds(1)); }

PROCTOR_TEST(sleeps_for_a_minute) { std::this_thread::sleep_for(std::chrono::minutes(1)); }

PROCTOR_TEST(stops_itself) { std::raise(SIGSTOP); }

// The first descriptors after the standard ones are where a process finds
// what it inherited; a test given none of them cannot write into the
// harness's files.
PROCTOR_TEST(writes_to_descriptors_it_was_not_given) {
  static constexpr char kNoise[] = "]]></not-a-report>&";
  for (const int fd : {3, 4}) {
    PROCTOR_INFO("descriptor ", fd);
    errno = 0;
    const ssize_t written = write(fd, kNoise, sizeof kNoise - 1);
    const int error = errno;
    PROCTOR_ASSERT_EQ(written, -1);
    PROCTOR_ASSERT_EQ(error, EBADF);
  }
}

PROCTOR_TEST(aborts_after_printing_a_line) {
  std::printf("last words before the abort\n");
  std::abort();
}

// A progress line redrawn in place: the carriage return must reach every
// report as written, JUnit's text sections included.
PROCTOR_TEST(prints_a_carriage_return) {
  std::printf("50%%\r100%%\n");
  std::abort();
}

// `head` leaves after one line; the writing loop ends only when its next
// write kills it, as in any program started from a shell.
PROCTOR_TEST(runs_a_pipeline_whose_reader_leaves_early) {
  PROCTOR_ASSERT_EQ(std::system("(while :; do echo x; done) | head -n 1"), 0);
}

// Passes; its process is killed by SIGALRM 200 ms later, between tests
// or in the next one.
PROCTOR_TEST(arms_a_timer_that_fires_later) {
  itimerval timer{};
  timer.it_value.tv_usec = 200 * 1000;
  PROCTOR_ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
}

// A detached thread that fails a check after its test has ended; the test
// after it in the same worker never made that check.
PROCTOR_TEST(leaves_a_thread_that_fails_a_check) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PROCTOR_EXPECT_EQ(11, 12);
  }).detach();
}

PROCTOR_TEST(sleeps_a_moment) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

PROCTOR_TEST(prints_a_line_and_passes) { std::printf("a line from a passing test\n"); }

// Standard output switched to appending, for this test and, unless the
// harness puts it back, for the tests after it.
PROCTOR_TEST(appends_to_its_output_then_fails) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  PROCTOR_ASSERT(flags >= 0);
  PROCTOR_ASSERT_EQ(fcntl(STDOUT_FILENO, F_SETFL, flags | O_APPEND), 0);
  std::printf("appended\n");
  PROCTOR_FAIL("after appending");
}

PROCTOR_TEST(prints_then_fails) {
  std::printf("printed\n");
  PROCTOR_FAIL("after printing");
}

// Writes, goes back to the start of its output and writes over the first
// bytes, as a program rewriting a file would.
PROCTOR_TEST(rewinds_its_output_then_fails) {
  std::printf("written first, partly over\n");
  PROCTOR_ASSERT_EQ(std::fflush(stdout), 0);
  PROCTOR_ASSERT_EQ(lseek(STDOUT_FILENO, 0, SEEK_SET), off_t{0});
  std::printf("OVER\n");
  PROCTOR_FAIL("after rewinding");
}

namespace {

// Starts a daemon the classic way (fork, setsid, fork) that sleeps for a
// minute, and writes its process id to the file HOSTILE_DAEMON_DIR/`name`;
// returns once the file is there.
void start_daemon(const char* name) {
  const char* dir = std::getenv("HOSTILE_DAEMON_DIR");
  PROCTOR_ASSERT(dir != nullptr);
  const std::string path = std::string(dir) + "/" + name;
  const pid_t child = fork();
  PROCTOR_ASSERT(child >= 0);
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    const std::string pid = std::to_string(getpid());
    const std::string partial = path + ".partial";
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size())) {
      close(fd);
      rename(partial.c_str(), path.c_str());
    }
    sleep(60);
    _exit(0);
  }
  for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i) usleep(10 * 1000);
  PROCTOR_ASSERT_EQ(access(path.c_str(), F_OK), 0);
}

}  // namespace

PROCTOR_TEST(starts_a_daemon) { start_daemon("returned"); }

// Its worker dies before the daemon: what it started is adopted above it.
PROCTOR_TEST(starts_a_daemon_then_aborts) {
  start_daemon("aborted");
  std::abort();
}

PROCTOR_TEST(starts_a_daemon_then_hangs, PROCTOR_TIMEOUT(1)) {
  start_daemon("timed-out");
  std::this_thread::sleep_for(std::chrono::minutes(1));
}

// Writes pseudo-random bytes over every shared anonymous mapping of its
// process (what a stray pointer into them would do), then fails.
PROCTOR_TEST(scribbles_over_shared_memory) {
  std::printf("before the scribbling\n");
  const int scribbled = proctor::testing::write_over_shared_memory();
  PROCTOR_ASSERT(scribbled > 0);
  PROCTOR_FAIL("after scribbling");
}

namespace {

struct Unprintable {
  int value;
  bool operator==(const Unprintable& other) const { return value == other.value; }
};

[[noreturn]] std::ostream& operator<<(std::ostream&, const Unprintable&) {
  throw std::runtime_error("no way to print this");
}

}  // namespace

PROCTOR_TEST(compares_values_that_cannot_be_printed) {
  PROCTOR_EXPECT_EQ(Unprintable{1}, Unprintable{2});
  PROCTOR_EXPECT_EQ(3, 4);
}

}  // namespace hostile

// Tests that attack the process that runs them, the harness that started
// it, or the tests after them, as careless or unlucky tests do. Each
// end-to-end check selects the few it needs by name.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <proctor/proctor.h>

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

}  // namespace hostile

// A test executable with a static object and an exit handler of its own,
// each announcing itself on standard output when it runs: after the
// report, where a C++ program runs them.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <proctor/proctor.h>

namespace {

void say(const char* text) {
  // Nothing to do when standard output is gone.
  if (write(STDOUT_FILENO, text, std::strlen(text)) < 0) return;
}

struct Announcer {
  Announcer() = default;
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;
  ~Announcer() { say("static destructor\n"); }
};

const Announcer g_announcer;
// Registered after the object above was made, so it runs before its
// destructor.
[[maybe_unused]] const int g_registered = std::atexit(+[] { say("exit handler\n"); });

}  // namespace

namespace teardown {

PROCTOR_TEST(passes) {}

PROCTOR_TEST(passes_too) {}

PROCTOR_TEST(fails) { PROCTOR_FAIL("on purpose"); }

// The harness ends this test when the interrupt reaches it.
PROCTOR_TEST(interrupts_the_harness) {
  kill(getppid(), SIGINT);
  sleep(10);
}

}  // namespace teardown

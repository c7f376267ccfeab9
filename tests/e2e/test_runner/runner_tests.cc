// A small suite for the variables of external test runners: a few quick
// tests, one that fails, one that checks the run's marker file while it
// runs, and an ignored one that never ends.
#include <unistd.h>

#include <cstdlib>

#include <proctor/proctor.h>

namespace alarms {

// Ended by its own alarm, with the signal's default action, whatever the
// harness does with SIGALRM for itself.
PROCTOR_TEST(ends_by_sigalrm, PROCTOR_IGNORE) {
  alarm(1);
  for (;;) pause();
}

}  // namespace alarms

namespace runner {

PROCTOR_TEST(alpha) {}
PROCTOR_TEST(bravo) {}
PROCTOR_TEST(charlie) {}
PROCTOR_TEST(delta_fails) { PROCTOR_FAIL("delta always fails"); }
PROCTOR_TEST(echo) {}
PROCTOR_TEST(foxtrot) {}

// The marker of an unfinished run exists while the tests run.
PROCTOR_TEST(premature_exit_file_exists) {
  const char* const path = std::getenv("TEST_PREMATURE_EXIT_FILE");
  PROCTOR_ASSERT(path != nullptr);
  PROCTOR_ASSERT_EQ(access(path, F_OK), 0);
}

}  // namespace runner

namespace slow {

PROCTOR_TEST(waits_forever, PROCTOR_IGNORE) {
  for (;;) pause();
}

}  // namespace slow

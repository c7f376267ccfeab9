#include <signal.h>
#include <unistd.h>

#include <proctor/proctor.h>

namespace killed {

// The harness is the parent of the process a test runs in.
PROCTOR_TEST(kills_the_harness) {
  kill(getppid(), SIGKILL);
  pause();
}

}  // namespace killed

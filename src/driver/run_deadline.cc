#include "driver/run_deadline.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "base/io_error.h"

namespace proctor {

namespace {

// The process that armed the deadline. Written before the handler is
// installed, read only by it.
volatile sig_atomic_t harness_pid =
    0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The alarm becomes the signal the run handles. Workers inherit the
// handler but not the timer: one that gets SIGALRM (a test's own alarm)
// gets it with its default action, as without the deadline. Only
// async-signal-safe calls.
extern "C" void end_the_run(int) {
  const int saved = errno;
  if (getpid() == harness_pid) {
    (void)kill(harness_pid, SIGTERM);
  } else {
    (void)signal(SIGALRM, SIG_DFL);
    (void)raise(SIGALRM);
  }
  errno = saved;
}

}  // namespace

Result<RunDeadline> RunDeadline::arm(std::uint64_t ms) {
  RunDeadline deadline;
  if (ms == 0) return deadline;
  harness_pid = getpid();
  struct sigaction action {};
  action.sa_handler = &end_the_run;
  (void)sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGALRM, &action, &deadline.previous_) != 0) return IoError::from_errno(errno);
  deadline.armed_ = true;
  itimerval when{};
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  if (setitimer(ITIMER_REAL, &when, nullptr) != 0) return IoError::from_errno(errno);
  return deadline;
}

void RunDeadline::disarm() {
  if (!armed_) return;
  armed_ = false;
  const itimerval none{};
  (void)setitimer(ITIMER_REAL, &none, nullptr);
  (void)sigaction(SIGALRM, &previous_, nullptr);
}

}  // namespace proctor

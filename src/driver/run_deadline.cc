#include "driver/run_deadline.h"

#include <signal.h>

#include <cerrno>

#include "base/io_error.h"

namespace proctor {

Result<RunDeadline> RunDeadline::arm(std::uint64_t ms) {
  RunDeadline deadline;
  if (ms == 0) return deadline;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGTERM;
  if (timer_create(CLOCK_MONOTONIC, &event, &deadline.timer_) != 0) {
    return IoError::from_errno(errno);
  }
  deadline.armed_ = true;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  if (timer_settime(deadline.timer_, 0, &when, nullptr) != 0) return IoError::from_errno(errno);
  return deadline;
}

void RunDeadline::disarm() {
  if (armed_) (void)timer_delete(timer_);
  armed_ = false;
}

RunDeadline::~RunDeadline() { disarm(); }

}  // namespace proctor

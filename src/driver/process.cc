#include "driver/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "process/coverage.h"

// LeakSanitizer runs its check from an exit handler, so sanitized builds
// leave through exit(3).
#if defined(__SANITIZE_ADDRESS__)
#define PROCTOR_CHECKS_LEAKS_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PROCTOR_CHECKS_LEAKS_AT_EXIT 1
#endif
#endif
#ifndef PROCTOR_CHECKS_LEAKS_AT_EXIT
#define PROCTOR_CHECKS_LEAKS_AT_EXIT 0
#endif

namespace proctor {

namespace {

void write_to_stderr(std::string_view prefix, std::string_view message,
                     std::string_view detail = {}) {
  std::string line;
  line.reserve(prefix.size() + message.size() + detail.size() + 1);
  line += prefix;
  line += message;
  line += detail;
  line += '\n';
  // Standard error is where failures are reported; if it fails too there is
  // nowhere left to say so.
  (void)write_all(STDERR_FILENO, line);
}

Result<void> ignore_signal(int number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (sigemptyset(&ignore.sa_mask) != 0 || sigaction(number, &ignore, nullptr) != 0) {
    return IoError::from_errno(errno);
  }
  return {};
}

// Puts a descriptor that cannot fail a write silently, and cannot be
// handed out again, on `fd`: one end of a pipe whose other end is closed.
// Writing to it fails with EPIPE; reading from it gives end of file.
Result<void> occupy_with_dead_pipe(int fd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return IoError::from_errno(errno);
  const int keep = fd == STDIN_FILENO ? ends[0] : ends[1];
  const int drop = fd == STDIN_FILENO ? ends[1] : ends[0];
  bool placed = keep == fd;
  if (!placed) placed = dup2(keep, fd) == fd;
  const int dup_error = errno;
  if (keep != fd) (void)close(keep);
  if (drop != fd) (void)close(drop);
  if (!placed) return IoError::from_errno(dup_error);
  const int flags = fcntl(fd, F_GETFD);
  if (flags != -1) (void)fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  return {};
}

Result<void> reopen_if_closed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return {};
  // open returns the lowest free descriptor, which is `fd` itself because
  // the lower ones are open by now.
  const int reopened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (reopened == fd) return {};
  if (reopened >= 0) {
    const bool placed = dup2(reopened, fd) == fd;
    (void)close(reopened);
    if (placed) return {};
  }
  // Without /dev/null the number must still be taken, or the next file the
  // process opens (the log file, say) would receive the report.
  return occupy_with_dead_pipe(fd);
}

}  // namespace

Checked<void> prepare_process() {
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    if (auto ignored = ignore_signal(number); !ignored) {
      return FatalError{"cannot ignore a signal that would end the process on a failed write",
                        ignored.error()};
    }
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if (auto reopened = reopen_if_closed(fd); !reopened) {
      return FatalError{"descriptor " + std::to_string(fd) + " is closed and cannot be reopened",
                        reopened.error()};
    }
  }
  return {};
}

void exit_process(int status, Teardown teardown) {
  // Every sink flushes its own pieces; whatever is still held goes out now,
  // and a failure here has no one left to report to.
  (void)standard_output().flush();
  if (PROCTOR_CHECKS_LEAKS_AT_EXIT || teardown == Teardown::kRun) std::exit(status);
  // The product registers nothing for exit: it does not use C stdio and has
  // no static objects to destroy. Skipping the C library's teardown is the
  // cheapest way out; only a coverage build's counters, written from exit
  // handlers, are written here instead.
  write_coverage_counters();
  _exit(status);
}

void exit_process(ProcessEnd end, Teardown teardown) {
  const int signal = end.signal();
  if (signal == 0) exit_process(end.status(), teardown);
  (void)standard_output().flush();
  write_coverage_counters();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigset_t just_this{};
  // These fail only for an invalid signal number, and then raise has
  // nothing to deliver either: the status below is all that is left.
  (void)sigemptyset(&default_action.sa_mask);
  (void)sigaction(signal, &default_action, nullptr);
  (void)sigemptyset(&just_this);
  (void)sigaddset(&just_this, signal);
  (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  (void)raise(signal);
  _exit(end.status());
}

void report_error_line(std::string_view message) { write_to_stderr("error: ", message); }

void report_fatal_error(const FatalError& error) {
  const std::string cause = error.cause ? ": " + render_io_error(*error.cause) : std::string();
  write_to_stderr("fatal error: ", error.message, cause);
}

}  // namespace proctor

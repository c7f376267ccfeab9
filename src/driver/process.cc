#include "driver/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/output.h"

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

void write_to_stderr(std::string_view prefix, std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  line += prefix;
  line += message;
  line += '\n';
  // Standard error is where failures are reported; if it fails too there is
  // nowhere left to say so.
  (void)write_all(STDERR_FILENO, line);
}

}  // namespace

void prepare_process() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is `fd` itself because
    // the lower ones are open by now.
    const int reopened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (reopened >= 0 && reopened != fd) {
      dup2(reopened, fd);
      close(reopened);
    }
  }
}

void exit_process(int status) {
  // Every sink flushes its own pieces; whatever is still held goes out now,
  // and a failure here has no one left to report to.
  (void)standard_output().flush();
#if PROCTOR_CHECKS_LEAKS_AT_EXIT
  std::exit(status);
#else
  // Nothing registers work for exit: the product does not use C stdio and
  // has no static objects to destroy. Skipping the C library's teardown is
  // the cheapest way out.
  _exit(status);
#endif
}

void exit_with_error_line(std::string_view message) {
  write_to_stderr("error: ", message);
  exit_process(ERROR_EXIT_STATUS);
}

void fatal_error(std::string_view message) {
  write_to_stderr("fatal error: ", message);
  exit_process(ERROR_EXIT_STATUS);
}

}  // namespace proctor

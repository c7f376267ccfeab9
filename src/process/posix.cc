/*
 * Wraps Linux calls for signals, descriptors, capture files and reading a process's memory, with
 * no state of its own. A file from open_capture_file() can be bounded by stop_growth();
 * growth_stopped() asks the kernel for that seal, so the descriptor is all it needs.
 */
#include "process/posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/temp_dir.h"

namespace proctor {

struct sigaction default_disposition() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  (void)sigemptyset(&action.sa_mask);
  return action;
}

void unblock_all_signals() {
  sigset_t none;
  (void)sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
}

Result<void> redirect(int from, int to) {
  while (dup2(from, to) < 0) {
    // Linux may report EBUSY while a concurrent open() is taking the number `to`; that passes, so
    // it is retried too.
    if (errno != EINTR && errno != EBUSY) return IoError::from_errno(errno);
  }
  return {};
}

void close_descriptors(unsigned low, unsigned high) {
  if (low > high || close_range(low, high, 0) == 0) return;
  const long open_max = sysconf(_SC_OPEN_MAX);
  // The cap ends the loop even when `high` is the largest unsigned value, which `fd <= high` alone
  // never would.
  const unsigned limit = open_max > 0 && open_max < 65536 ? static_cast<unsigned>(open_max) : 65536;
  // EBADF for the numbers that are not open is what was wanted.
  for (unsigned fd = low; fd <= high && fd < limit; ++fd) (void)::close(static_cast<int>(fd));
}

Result<UniqueFd> open_capture_file(bool sealable) {
  int fd = memfd_create("proctor-capture", MFD_CLOEXEC | (sealable ? MFD_ALLOW_SEALING : 0U));
  if (fd < 0) fd = open(temporary_directory(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return IoError::from_errno(errno);
  return UniqueFd(fd);
}

bool stop_growth(int fd) { return fcntl(fd, F_ADD_SEALS, F_SEAL_GROW) == 0; }

bool growth_stopped(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  // A failed fcntl gives -1, whose bits are all set, so the mask alone would say sealed.
  return seals >= 0 && (seals & F_SEAL_GROW) != 0;
}

bool read_process_memory(pid_t pid, const void* address, void* into, std::size_t size) {
  iovec local{into, size};
  // The kernel wants the remote address as a non-const pointer; it is
  // only read.
  iovec remote{const_cast<void*>(address), size};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace proctor

#include "process/posix.h"

#include <unistd.h>

#include <cerrno>

namespace proctor {

Result<void> redirect(int from, int to) {
  while (dup2(from, to) < 0) {
    if (errno != EINTR && errno != EBUSY) return IoError::from_errno(errno);
  }
  return {};
}

}  // namespace proctor

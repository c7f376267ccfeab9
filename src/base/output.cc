#include "base/output.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace proctor {

namespace {

// What follows a write to `fd` that failed with errno (other than EINTR):
// the error, or, when the descriptor is a full non-blocking one (EAGAIN;
// EWOULDBLOCK is the same on Linux), a wait until it can take more (or has
// an error or hang-up, which the next write then reports). The descriptor
// may be non-blocking because whoever shares it (a reader, or a test
// writing straight to it) set O_NONBLOCK; a slow reader is no reason to
// lose the report. Kept out of line: every write of the report passes
// through write_all, and this is its rare path.
[[gnu::noinline, gnu::cold]] Result<void> after_failed_write(int fd) {
  if (errno != EAGAIN) return IoError::from_errno(errno);
  pollfd wanted{};
  wanted.fd = fd;
  wanted.events = POLLOUT;
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return IoError::from_errno(errno);
  }
  return {};
}

}  // namespace

Result<void> write_all(int fd, std::string_view data, RawWrite raw) {
  const char* next = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = raw(fd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (auto ready = after_failed_write(fd); !ready) return ready;
      continue;
    }
    if (n == 0) return IoError::write_zero();
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> Output::write(std::string_view data) {
  if (data.empty()) return {};
  if (used_ + data.size() > kCapacity) {
    if (auto delivered = deliver(); !delivered) return delivered;
    if (data.size() >= kCapacity) return write_all(fd_, data, raw_);
  }
  std::memcpy(buffer_ + used_, data.data(), data.size());
  used_ += data.size();
  if (data.find('\n') != std::string_view::npos) return flush();
  return {};
}

Result<void> Output::flush() {
  if (holding_) return {};
  return deliver();
}

Result<void> Output::deliver() {
  const std::size_t held = used_;
  used_ = 0;
  return write_all(fd_, std::string_view(buffer_, held), raw_);
}

namespace {
constinit Output g_standard_output(STDOUT_FILENO);
}  // namespace

Output& standard_output() { return g_standard_output; }

}  // namespace proctor

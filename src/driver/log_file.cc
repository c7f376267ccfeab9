#include "driver/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace proctor {

Result<LogFile> LogFile::create(const std::string& path) {
  // O_NONBLOCK keeps a FIFO without a reader from stalling the whole run in
  // open (it fails with ENXIO instead); nothing is ever written to the file,
  // so the mode has no other effect. O_NOCTTY keeps a terminal named as the
  // log from becoming the controlling terminal.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoError::from_errno(errno);
  return LogFile(fd);
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LogFile::~LogFile() {
  // Nothing is ever written to the file, so a failing close loses nothing;
  // close is not retried on EINTR because the descriptor is gone either way.
  if (fd_ >= 0) (void)::close(fd_);
}

}  // namespace proctor

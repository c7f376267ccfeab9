#pragma once

#include <string>

#include "base/result.h"

namespace proctor {

/// The log file of a flow: an open, owned descriptor closed on destruction.
class LogFile {
 public:
  /// Creates `path` (mode 0666 less the umask) or truncates it, for writing.
  /// A relative path is taken relative to the working directory. Never
  /// blocks: a FIFO without a reader is an error (ENXIO).
  static Result<LogFile> create(const std::string& path);

  LogFile(LogFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace proctor

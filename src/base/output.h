#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace proctor {

/// The system call that moves bytes to a descriptor; replaceable so that tests
/// can inject interrupted, short and failing writes.
using RawWrite = ssize_t (*)(int fd, const void* data, size_t size);

/// Writes every byte of `data` to `fd`: retries after EINTR, continues after a
/// short write, waits (poll) until a non-blocking descriptor that is full
/// (EAGAIN) can take more, and returns the error of the call that failed. A
/// call that accepts no bytes gives the fixed "write_zero" error.
Result<void> write_all(int fd, std::string_view data, RawWrite raw = &::write);

/// A line-buffered byte stream over one descriptor, the model of standard
/// output: bytes are held until a newline is written, the buffer fills, or
/// `flush` is called. Constant-initialisable, so the process-wide standard
/// output costs nothing at start-up.
class Output {
 public:
  constexpr explicit Output(int fd, RawWrite raw = &::write) : fd_(fd), raw_(raw) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  /// Appends `data`; when it contains a newline, everything held so far is
  /// written out. Data too large for the buffer goes straight to the
  /// descriptor. After a failed write the held bytes are dropped.
  Result<void> write(std::string_view data);

  /// Writes out every held byte; while holding, does nothing.
  Result<void> flush();

  /// While holding, newlines and flush() keep the bytes in the buffer, which
  /// is written out only when it is full or on deliver(): a run that
  /// reports many results between two waits writes them at once.
  void hold(bool holding) { holding_ = holding; }

  /// Writes out every held byte, holding or not.
  Result<void> deliver();

  /// While holding, deliver(); otherwise nothing: bytes the line buffer
  /// keeps (a line not yet ended) stay until it would write them.
  Result<void> deliver_held() {
    if (!holding_) return {};
    return deliver();
  }

 private:
  static constexpr std::size_t kCapacity = 1024;

  int fd_;
  RawWrite raw_;
  std::size_t used_ = 0;
  bool holding_ = false;
  char buffer_[kCapacity]{};
};

/// The process's standard output (descriptor 1).
Output& standard_output();

}  // namespace proctor

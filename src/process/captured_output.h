#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace proctor {

/// The output of one test, kept up to a limit: the first `limit` bytes are
/// kept, the rest only counted.
class CapturedOutput {
 public:
  explicit CapturedOutput(std::size_t limit) : limit_(limit) {}

  void append(std::string_view bytes);

  /// Counts `bytes` that were written but are not kept.
  void leave_out(std::uint64_t bytes) { left_out_ += bytes; }

  /// Appends bytes `from` to `to` of the file `fd` (read with pread, its
  /// offset untouched) as append() does: what does not fit is counted as
  /// left out, as is what a read that fails leaves unread; the error of
  /// that read.
  Result<void> append_file(int fd, std::uint64_t from, std::uint64_t to);

  /// Notes that more was written than could be counted: the count of bytes
  /// left out is a lower bound.
  void mark_overflowed() { overflowed_ = true; }

  /// How many more bytes would still be kept.
  std::size_t room() const { return limit_ > kept_.size() ? limit_ - kept_.size() : 0; }

  /// The kept bytes and, when bytes were left out, a final line saying how
  /// many ("[output truncated: 123 bytes left out]", "more than 123" when
  /// overflowed), started on a line of its own. Leaves the buffer empty.
  std::string take();

  /// The kept bytes alone, without a line about what was left out, which
  /// is still counted. Leaves the buffer empty.
  std::string take_kept() { return std::exchange(kept_, std::string()); }

  /// Drops everything, releasing the memory.
  void discard();

  std::uint64_t left_out() const { return left_out_; }

 private:
  std::size_t limit_;
  std::string kept_;
  std::uint64_t left_out_ = 0;
  bool overflowed_ = false;
};

}  // namespace proctor

#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "workers/protocol.h"

namespace proctor {

// The commands the harness has sent, read as many at a time as are there:
// the harness sends several ahead while tests are short.
class CommandReader {
 public:
  explicit CommandReader(int control) : control_(control) {}

  // The next command; false at the end of the conversation.
  bool next(std::uint32_t& index) {
    read_ = false;
    while (end_ - begin_ < kCommandSize) {
      read_ = true;
      // Keeps the bytes of a command that arrived in part.
      std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      const ssize_t n = ::read(control_, bytes_.data() + end_, bytes_.size() - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      end_ += static_cast<std::size_t>(n);
    }
    if (read_) halfway_ = (end_ - begin_) / kCommandSize / 2;
    std::memcpy(&index, bytes_.data() + begin_, kCommandSize);
    begin_ += kCommandSize;
    return true;
  }

  // Whether the last command had to be read, perhaps waited for, rather
  // than being among those read before.
  bool read() const { return read_; }
  // Whether the next command is at hand.
  bool has_next() const { return end_ - begin_ >= kCommandSize; }
  // Whether half of the commands read last are still at hand: the harness,
  // told then, sends more before they run out.
  bool halfway() const { return (end_ - begin_) / kCommandSize == halfway_; }

 private:
  int control_;
  bool read_ = false;
  std::size_t halfway_ = 0;
  std::array<char, 256 * kCommandSize> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace proctor

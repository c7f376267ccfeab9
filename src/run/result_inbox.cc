#include "run/result_inbox.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace proctor {

ResultInbox::Socket ResultInbox::read_socket(int control, std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(control, buffer.data(), buffer.size());
    if (n > 0) {
      socket_.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Socket::kOpen;
    return Socket::kClosed;
  }
}

void ResultInbox::take_ring(ResultRing& ring) {
  ring_broken_ = ring.take(ring_) == ResultRing::Take::kBroken;
}

ResultInbox::Found ResultInbox::next(std::optional<std::size_t> expected,
                                     const std::deque<std::size_t>& sent, bool bench_expected,
                                     ResultFrame& frame) {
  if (empty()) return Found::kNothing;
  if (ring_broken_) return Found::kMalformed;
  // The expected result is in one of the two; the other may hold results
  // of the tests sent after it.
  for (std::string* bytes : {&ring_, &socket_}) {
    if (bytes->empty()) continue;
    std::size_t consumed = 0;
    const DecodeStatus status = decode_result(*bytes, frame, consumed);
    if (status == DecodeStatus::kIncomplete) continue;
    if (status == DecodeStatus::kMalformed || !expected) return Found::kMalformed;
    if (frame.index == *expected) {
      if (frame.bench && !bench_expected) return Found::kMalformed;
      bytes->erase(0, consumed);
      return Found::kResult;
    }
    if (std::find(sent.begin(), sent.end(), frame.index) == sent.end()) return Found::kMalformed;
  }
  return Found::kNothing;
}

void ResultInbox::clear() {
  socket_.clear();
  ring_.clear();
  ring_broken_ = false;
}

}  // namespace proctor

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
  if (ring_distrusted_) {
    ring.ignore();
    return;
  }
  if (ring.take(ring_) == ResultRing::Take::kBroken) {
    distrust_ring();
    ring.ignore();
  }
}

void ResultInbox::distrust_ring() {
  ring_distrusted_ = true;
  ring_.clear();
}

ResultInbox::Found ResultInbox::next(std::optional<std::size_t> expected,
                                     const std::deque<std::size_t>& sent, bool bench_expected,
                                     ResultFrame& frame) {
  // The expected result is in one of the two; the other may hold results
  // of the tests sent after it.
  while (!empty()) {
    bool waiting = true;
    for (std::string* bytes : {&ring_, &socket_}) {
      if (bytes->empty()) continue;
      const bool ring = bytes == &ring_;
      std::size_t consumed = 0;
      const DecodeStatus status = decode_result(*bytes, frame, consumed);
      if (status == DecodeStatus::kIncomplete) continue;
      if (status == DecodeStatus::kComplete && frame.sequence < next_sequence_ && !ring) {
        // Sent again after the test behind it wrote over the ring: the
        // frame came from the ring in time.
        bytes->erase(0, consumed);
        waiting = false;
        break;
      }
      const bool next_frame = status == DecodeStatus::kComplete &&
                              frame.sequence == next_sequence_ && expected &&
                              frame.index == *expected && (!frame.bench || bench_expected);
      if (next_frame) {
        bytes->erase(0, consumed);
        ++next_sequence_;
        return Found::kResult;
      }
      const bool later_frame = status == DecodeStatus::kComplete &&
                               frame.sequence > next_sequence_ &&
                               std::find(sent.begin(), sent.end(), frame.index) != sent.end();
      if (ring) {
        // The worker finds out for itself, and sends the frames again.
        if (!later_frame) {
          distrust_ring();
          waiting = false;
          break;
        }
        continue;
      }
      // A later frame on the socket waits for the expected one in the
      // ring, unless the ring is not believed: then that one is lost.
      if (!later_frame || ring_distrusted_) return Found::kMalformed;
    }
    if (waiting) return Found::kNothing;
  }
  return Found::kNothing;
}

void ResultInbox::clear() {
  socket_.clear();
  ring_.clear();
  ring_distrusted_ = false;
  next_sequence_ = 0;
}

}  // namespace proctor

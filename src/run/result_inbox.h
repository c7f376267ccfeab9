#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "workers/protocol.h"
#include "workers/result_ring.h"

namespace proctor {

/// The results of one worker on their way to the run. The worker sends a
/// result over its control socket or leaves it in its result ring; both
/// arrive here, and next() merges them in the order the worker ran the
/// tests, by the index of the test the run expects next and the sequence
/// number the worker gave each frame. Nothing here is trusted: a test can
/// write into the socket or over the ring. Once the ring holds anything
/// that is not the next frame, it is no longer read: a worker finds out
/// after each test whether the test wrote over its ring, and then sends
/// again on the socket what it had left there, which the socket's frames
/// complete; frames had already, on the socket, are skipped.
class ResultInbox {
 public:
  /// What read_socket found of the socket.
  enum class Socket : unsigned char {
    /// Still open; everything it held has been read.
    kOpen,
    /// The worker closed its end (its own end follows through SIGCHLD).
    kClosed,
  };

  /// What next() found.
  enum class Found : unsigned char {
    /// No whole result of the expected test yet.
    kNothing,
    /// The expected test's result.
    kResult,
    /// Bytes that are not the result of a test sent to the worker.
    kMalformed,
  };

  /// Reads what `control` (non-blocking) holds, through `buffer`.
  Socket read_socket(int control, std::span<char> buffer);

  /// Takes what the worker left in `ring` since the last take; once the
  /// ring is no longer believed, tells it so instead.
  void take_ring(ResultRing& ring);

  /// The result of `expected`, the test the worker is running, into
  /// `frame`, once it has arrived whole. The results of the tests in
  /// `sent` (sent after it) may arrive first and wait for their turn;
  /// figures of a benchmark come only when `bench_expected`.
  Found next(std::optional<std::size_t> expected, const std::deque<std::size_t>& sent,
             bool bench_expected, ResultFrame& frame);

  /// Whether anything waits to be decoded.
  bool empty() const { return socket_.empty() && ring_.empty(); }

  /// Forgets everything: the worker is gone.
  void clear();

 private:
  // Gives up the ring: what it holds, and will hold, is not believed.
  void distrust_ring();

  std::string socket_;
  std::string ring_;
  // The ring held something that was not the next frame.
  bool ring_distrusted_ = false;
  // The sequence number of the next frame.
  std::uint32_t next_sequence_ = 0;
};

}  // namespace proctor

#pragma once

#include <cstddef>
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
/// tests, by the index of the test the run expects next. Nothing here is
/// trusted: a test can write into the socket or over the ring.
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

  /// Takes what the worker left in `ring` since the last take.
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
  std::string socket_;
  std::string ring_;
  // The ring's counters were impossible at the last take.
  bool ring_broken_ = false;
};

}  // namespace proctor

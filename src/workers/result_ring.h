#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "process/shared_memory.h"

namespace proctor {

/// Memory shared between the harness and one worker, in which the worker
/// leaves result frames instead of sending them, one system call fewer per
/// test: a worker that still has commands in hand has no need to wake the
/// harness, which looks here whenever it wakes and, while the worker has
/// tests queued, also on a timer: a millisecond after it last found
/// something, twice as long each time it finds nothing, up to 64 ms. A
/// worker that dies leaves what it put here for the harness to read.
///
/// One writer (the worker) and one reader (the harness). The frames are
/// bytes of the control protocol, in the order the worker ran the tests;
/// the harness merges them with what arrives on the socket by the index of
/// the test it expects next. A test can write over this memory like over
/// any other of its process: the reader trusts nothing it finds here (each
/// frame carries a checksum and a sequence number), and the writer keeps a
/// copy of what it left until the harness has taken it, so that after each
/// test it can tell whether the test wrote over the ring (intact()) and
/// send what the harness would otherwise lose (unconfirmed()).
class ResultRing {
 public:
  /// Maps the memory; without it (mmap failed) every put() fails, and the
  /// worker sends everything.
  ResultRing();

  /// The largest frame put() takes.
  static constexpr std::size_t kLargestFrame = std::size_t{16} * 1024;

  /// Harness, before a worker starts: empties the ring, and forgets what
  /// the last worker did with it.
  void reset();

  /// What put() did with a frame.
  enum class Put : unsigned char {
    kLeft,
    /// Larger than kLargestFrame, or no room beside what the harness has
    /// not taken (or no ring): the worker sends it instead.
    kRefused,
  };

  /// What take() found.
  enum class Take : unsigned char {
    /// Whatever there was is taken (perhaps nothing).
    kTaken,
    /// The ring's counters are impossible (something wrote over them),
    /// which no worker does: nothing is taken.
    kBroken,
  };

  /// Worker: appends `frame`, whole, and keeps a copy of it until the
  /// harness has taken it.
  Put put(std::string_view frame);

  /// Worker: whether the ring holds exactly what this worker put and the
  /// harness has not taken, and counters the two of them could have
  /// written.
  bool intact() const;

  /// Worker: the frames this worker put that the harness may not have
  /// taken yet (perhaps some it has), in order.
  std::string_view unconfirmed() const { return kept_; }

  /// Worker: puts nothing more; every put() is refused from now on.
  void abandon() { abandoned_ = true; }

  /// Harness: takes nothing more from this worker's ring, which it no
  /// longer believes; pending() is false from now on.
  void ignore() { ignored_ = true; }

  /// Harness: appends what the worker put since the last take to `into`.
  Take take(std::string& into);

  /// Whether the worker put anything the harness has not taken.
  bool pending() const;

  /// The shared memory, where a test could write over it; null without.
  void* shared_memory() const { return memory_.get(); }

  /// Unmaps the memory in this process only: a worker forgets the rings of
  /// the other workers, which it inherited from the harness.
  void unmap() { memory_.unmap(); }

  struct Shared;

 private:
  Shared* shared() const { return static_cast<Shared*>(memory_.get()); }

  SharedMemory memory_;
  /// The harness's own count of what it took, which a test cannot change.
  std::uint64_t taken_ = 0;
  bool ignored_ = false;
  /// The worker's own count of what it put, and its copy of the bytes from
  /// count `kept_from_` on, which the harness may not have taken.
  std::uint64_t put_ = 0;
  std::uint64_t kept_from_ = 0;
  std::string kept_;
  bool abandoned_ = false;
};

}  // namespace proctor

#include "workers/result_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace proctor {

struct ResultRing::Shared {
  static constexpr std::size_t kBytes = std::size_t{64} * 1024;
  /// How many bytes the worker has put, and the harness taken, ever: the
  /// byte at count n is bytes[n % kBytes].
  std::atomic<std::uint64_t> put;
  std::atomic<std::uint64_t> taken;
  char bytes[kBytes];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the counters are shared between processes");

// Fresh anonymous memory is zero: an empty ring.
ResultRing::ResultRing() : memory_(sizeof(Shared)) {}

void ResultRing::reset() {
  taken_ = 0;
  ignored_ = false;
  put_ = 0;
  kept_from_ = 0;
  kept_.clear();
  abandoned_ = false;
  Shared* const ring = shared();
  if (ring == nullptr) return;
  ring->put.store(0, std::memory_order_relaxed);
  ring->taken.store(0, std::memory_order_relaxed);
}

ResultRing::Put ResultRing::put(std::string_view frame) {
  Shared* const ring = shared();
  if (ring == nullptr || abandoned_ || frame.size() > kLargestFrame) return Put::kRefused;
  // What the harness has taken needs no copy; a count it could not have
  // written is left for intact() to report.
  const std::uint64_t taken = ring->taken.load(std::memory_order_acquire);
  if (taken >= kept_from_ && taken <= put_) {
    kept_.erase(0, static_cast<std::size_t>(taken - kept_from_));
    kept_from_ = taken;
  }
  // Room is counted from this worker's own copy: nothing it may still have
  // to send again is written over.
  if (Shared::kBytes - kept_.size() < frame.size()) return Put::kRefused;
  const std::size_t at = static_cast<std::size_t>(put_ % Shared::kBytes);
  const std::size_t first = std::min(frame.size(), Shared::kBytes - at);
  std::memcpy(ring->bytes + at, frame.data(), first);
  std::memcpy(ring->bytes, frame.data() + first, frame.size() - first);
  kept_.append(frame);
  put_ += frame.size();
  // The bytes before the count that shows them.
  ring->put.store(put_, std::memory_order_release);
  return Put::kLeft;
}

bool ResultRing::intact() const {
  const Shared* const ring = shared();
  if (ring == nullptr) return true;
  const std::uint64_t taken = ring->taken.load(std::memory_order_acquire);
  if (ring->put.load(std::memory_order_relaxed) != put_ || taken < kept_from_ || taken > put_) {
    return false;
  }
  // The kept bytes, which may wrap around the ring's end.
  const std::size_t at = static_cast<std::size_t>(kept_from_ % Shared::kBytes);
  const std::size_t first = std::min(kept_.size(), Shared::kBytes - at);
  return std::memcmp(ring->bytes + at, kept_.data(), first) == 0 &&
         std::memcmp(ring->bytes, kept_.data() + first, kept_.size() - first) == 0;
}

ResultRing::Take ResultRing::take(std::string& into) {
  Shared* const ring = shared();
  if (ring == nullptr || ignored_) return Take::kTaken;
  const std::uint64_t put = ring->put.load(std::memory_order_acquire);
  if (put == taken_) return Take::kTaken;
  if (put < taken_ || put - taken_ > Shared::kBytes) return Take::kBroken;
  const auto size = static_cast<std::size_t>(put - taken_);
  const std::size_t at = static_cast<std::size_t>(taken_ % Shared::kBytes);
  const std::size_t first = std::min(size, Shared::kBytes - at);
  into.append(ring->bytes + at, first);
  into.append(ring->bytes, size - first);
  taken_ = put;
  // The bytes are copied before the worker may write over them.
  ring->taken.store(put, std::memory_order_release);
  return Take::kTaken;
}

bool ResultRing::pending() const {
  const Shared* const ring = shared();
  return ring != nullptr && !ignored_ && ring->put.load(std::memory_order_acquire) != taken_;
}

}  // namespace proctor

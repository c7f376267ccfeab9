/*
 * Carries bytes from a worker process to the harness through one block of memory that both map.
 * put() copies a frame in and then raises a count; take() copies out everything up to that count
 * and raises a second one, which frees the room. The mapping is anonymous, so a worker shares it
 * only by being forked after it was made. The counts allow for one writer and one reader, and
 * reset() must not overlap either.
 */
#include "runner/result_ring.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <utility>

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

ResultRing::ResultRing() {
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Fresh anonymous memory is zero: an empty ring.
  if (memory != MAP_FAILED) shared_ = static_cast<Shared*>(memory);
}

ResultRing::~ResultRing() { unmap(); }

// The source gives up the mapping, so that it is unmapped once.
ResultRing::ResultRing(ResultRing&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), taken_(other.taken_) {}

ResultRing& ResultRing::operator=(ResultRing&& other) noexcept {
  if (this != &other) {
    unmap();
    shared_ = std::exchange(other.shared_, nullptr);
    taken_ = other.taken_;
  }
  return *this;
}

void ResultRing::unmap() {
  if (shared_ != nullptr) (void)munmap(shared_, sizeof(Shared));
  shared_ = nullptr;
}

void ResultRing::reset() {
  taken_ = 0;
  if (shared_ == nullptr) return;
  shared_->put.store(0, std::memory_order_relaxed);
  shared_->taken.store(0, std::memory_order_relaxed);
}

bool ResultRing::put(std::string_view frame) {
  if (shared_ == nullptr || frame.size() > kLargestFrame) return false;
  const std::uint64_t put = shared_->put.load(std::memory_order_relaxed);
  const std::uint64_t taken = shared_->taken.load(std::memory_order_acquire);
  // A frame goes in whole or not at all: with put at 70000 and taken at 10000, 5536 bytes are
  // free.
  if (put < taken || put - taken > Shared::kBytes ||
      Shared::kBytes - (put - taken) < frame.size()) {
    return false;
  }
  const std::size_t at = static_cast<std::size_t>(put % Shared::kBytes);
  // At count 65530, a 10-byte frame leaves 6 bytes at the end and 4 at the start.
  const std::size_t first = std::min(frame.size(), Shared::kBytes - at);
  std::memcpy(shared_->bytes + at, frame.data(), first);
  std::memcpy(shared_->bytes, frame.data() + first, frame.size() - first);
  // The bytes before the count that shows them.
  shared_->put.store(put + frame.size(), std::memory_order_release);
  return true;
}

bool ResultRing::take(std::string& into) {
  if (shared_ == nullptr) return true;
  const std::uint64_t put = shared_->put.load(std::memory_order_acquire);
  if (put == taken_) return true;
  // Checked against the harness's own count, since the worker can write the shared one; a larger
  // distance would read past the ring.
  if (put < taken_ || put - taken_ > Shared::kBytes) return false;
  const auto size = static_cast<std::size_t>(put - taken_);
  const std::size_t at = static_cast<std::size_t>(taken_ % Shared::kBytes);
  const std::size_t first = std::min(size, Shared::kBytes - at);
  into.append(shared_->bytes + at, first);
  into.append(shared_->bytes, size - first);
  taken_ = put;
  // The bytes are copied before the worker may write over them.
  shared_->taken.store(put, std::memory_order_release);
  return true;
}

// A count that take() refuses is pending too.
bool ResultRing::pending() const {
  return shared_ != nullptr && shared_->put.load(std::memory_order_acquire) != taken_;
}

}  // namespace proctor

#pragma once

#include <cstddef>

namespace proctor {

/// Anonymous memory shared between this process and the processes it forks
/// from now on: one mapping of a fixed size, zero when made, unmapped when
/// this goes. Null when it could not be mapped.
class SharedMemory {
 public:
  explicit SharedMemory(std::size_t size);
  ~SharedMemory() { unmap(); }
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* get() const { return memory_; }

  /// Unmaps the memory in this process only; the others keep theirs.
  void unmap();

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace proctor

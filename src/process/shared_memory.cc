/*
 * Owns one mmap region through a pointer and size that are set, moved and cleared together.
 */
#include "process/shared_memory.h"

#include <sys/mman.h>

#include <utility>

namespace proctor {

SharedMemory::SharedMemory(std::size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Both members keep their defaults, null and 0; a size of 0 ends here too.
  if (memory == MAP_FAILED) return;
  memory_ = memory;
  size_ = size;
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // Otherwise the old mapping's only pointer would be overwritten.
    unmap();
    memory_ = std::exchange(other.memory_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMemory::unmap() {
  if (memory_ != nullptr) (void)munmap(memory_, size_);
  // Makes a repeated call, such as the destructor's, do nothing.
  memory_ = nullptr;
  size_ = 0;
}

}  // namespace proctor

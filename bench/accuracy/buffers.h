/*
 * Owns the source and destination memory of one copy benchmark and frees both blocks on
 * destruction, so kernels only borrow the pointers.
 */
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace accuracy {

/// Two 64-byte aligned buffers of `bytes`, filled, for a copy kernel.
class CopyBuffers {
 public:
  explicit CopyBuffers(std::size_t bytes)
      : from_(static_cast<char*>(std::aligned_alloc(64, bytes))),
        to_(static_cast<char*>(std::aligned_alloc(64, bytes))) {
    if (from_ == nullptr || to_ == nullptr) std::abort();
    // Writing both blocks here touches their pages before a timed loop does.
    std::memset(from_, 0x5a, bytes);
    std::memset(to_, 0, bytes);
  }
  CopyBuffers(const CopyBuffers&) = delete;
  CopyBuffers& operator=(const CopyBuffers&) = delete;
  ~CopyBuffers() {
    std::free(from_);
    std::free(to_);
  }
  const char* from() const { return from_; }
  char* to() { return to_; }

 private:
  char* from_;
  char* to_;
};

}  // namespace accuracy

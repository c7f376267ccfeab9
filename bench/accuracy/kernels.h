#pragma once

#include <cstddef>
#include <cstdint>

namespace accuracy {

/// `N` additions of `step` to `start`, each one depending on the one before
/// and none foldable into another: the running sum passes through an empty
/// asm statement after every addition. One cycle of latency each.
template <int N>
std::uint64_t add_chain(std::uint64_t start, std::uint64_t step);

extern template std::uint64_t add_chain<100>(std::uint64_t, std::uint64_t);
extern template std::uint64_t add_chain<1000>(std::uint64_t, std::uint64_t);

/// std::memcpy of `bytes` bytes, out of line.
void copy_bytes(void* to, const void* from, std::size_t bytes);

}  // namespace accuracy

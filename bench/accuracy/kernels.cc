/*
 * Holds the kernel bodies apart from their callers, so add_chain links only for the N instantiated
 * below.
 */
#include "kernels.h"

#include <cstring>

namespace accuracy {

template <int N>
std::uint64_t add_chain(std::uint64_t start, std::uint64_t step) {
  std::uint64_t sum = start;
  for (int i = 0; i < N; ++i) {
    sum += step;
    // Marks sum as rewritten, so the loop cannot fold into start + N * step.
    __asm__ __volatile__("" : "+r"(sum));
  }
  return sum;
}

template std::uint64_t add_chain<100>(std::uint64_t, std::uint64_t);
template std::uint64_t add_chain<1000>(std::uint64_t, std::uint64_t);

void copy_bytes(void* to, const void* from, std::size_t bytes) { std::memcpy(to, from, bytes); }

}  // namespace accuracy

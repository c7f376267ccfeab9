#include "process/clock.h"

#include <time.h>

namespace proctor {

std::uint64_t monotonic_ns() {
  timespec now{};
  // The monotonic clock always exists on Linux and `now` is valid: the call
  // cannot fail.
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
         static_cast<std::uint64_t>(now.tv_nsec);
}

Elapsed elapsed_from_ns(std::uint64_t nanoseconds) {
  return {nanoseconds / 1000000000U, static_cast<std::uint32_t>(nanoseconds % 1000000000U)};
}

}  // namespace proctor

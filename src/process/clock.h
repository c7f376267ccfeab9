#pragma once

#include <cstdint>

#include "base/elapsed.h"

namespace proctor {

/// Nanoseconds on the monotonic clock, from an arbitrary origin.
std::uint64_t monotonic_ns();

/// `nanoseconds` as whole seconds and the rest.
Elapsed elapsed_from_ns(std::uint64_t nanoseconds);

}  // namespace proctor

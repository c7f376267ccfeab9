#pragma once

#include <cstdint>

namespace proctor {

/// A span of time as whole seconds and the nanoseconds of the last second.
struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  ///< 0 to 999999999

  double as_seconds() const {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
  }
  std::uint64_t as_milliseconds() const { return seconds * 1000 + nanoseconds / 1000000; }
  friend bool operator==(const Elapsed&, const Elapsed&) = default;
};

}  // namespace proctor

#pragma once

// What a stray pointer into the memory a worker shares with the harness
// would do, for the tests of a worker that does it on purpose.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace proctor::testing {

/// Writes pseudo-random bytes over every shared anonymous mapping of this
/// process; gives how many mappings it wrote over.
inline int write_over_shared_memory() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::uint64_t state = 0x9E3779B97F4A7C15U;
  int written = 0;
  while (std::getline(maps, line)) {
    if (line.find(" rw-s ") == std::string::npos || line.find("/dev/zero") == std::string::npos) {
      continue;
    }
    const std::uint64_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    const std::uint64_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    for (std::uint64_t at = start; at + 8 <= end; at += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(reinterpret_cast<void*>(at), &state, 8);
    }
    ++written;
  }
  return written;
}

}  // namespace proctor::testing

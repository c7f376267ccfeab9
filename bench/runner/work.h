// The work of the runner benchmark's suites, the same for every framework.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runner_work {

// The bytes one test of the output suite writes to standard output.
inline constexpr std::size_t kBlockBytes = 100 * 1024;

// Steps a 64-bit linear congruential generator RUNNER_BURN_ITERATIONS times
// from `seed`, then as many times backwards: a dependent chain of multiply
// and add whose only result is `seed` again. Defined in its own translation
// unit, with the count read from a volatile, so the compiler can neither
// shorten the loops nor drop them.
std::uint64_t burn(std::uint64_t seed);

// Writes kBlockBytes of text (lines of 127 characters) to standard output
// with fwrite, flushes it and returns the bytes written.
std::size_t print_block();

}  // namespace runner_work

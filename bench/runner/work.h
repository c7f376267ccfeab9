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

// The printing suites: each writes kBlockBytes to standard output, line by
// line, the way a test that logs does, and returns the bytes it wrote. None
// flushes: what is left in the stream's buffer is the framework's to push
// out.
//
// 100 lines of 1 KiB (1,023 characters and puts's newline) with puts.
std::size_t puts_lines();
// 1,280 lines of 80 bytes (73 characters, a space, a five-digit number and
// a newline) with printf.
std::size_t printf_lines();
// The same lines with std::cout << text << ' ' << number << '\n'; returns
// kBlockBytes while the stream stays good.
std::size_t cout_lines();

}  // namespace runner_work

/*
 * Provides a CPU load that ends where it began, and four writers that each send kBlockBytes to
 * standard output by a different route. The text is built at compile time, so a call pays only for
 * output and number formatting. Each writer returns kBlockBytes when its calls succeed; only
 * print_block flushes explicitly.
 */
#include "work.h"

#include <array>
#include <cstdio>
#include <iostream>

#ifndef RUNNER_BURN_ITERATIONS
#error "RUNNER_BURN_ITERATIONS must be defined"
#endif

namespace runner_work {

namespace {

constexpr std::uint64_t kMul = 6364136223846793005ULL;
constexpr std::uint64_t kAdd = 1442695040888963407ULL;

// The inverse of an odd number modulo 2^64 by Newton's iteration.
constexpr std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;
  // An odd a is its own inverse modulo 8, so x starts with 3 correct low bits and each step
  // doubles them: 6, 12, 24, 48, 96, past the 64 needed.
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

constexpr std::uint64_t kInv = inverse(kMul);
static_assert(kMul * kInv == 1);

constexpr std::array<char, kBlockBytes> make_block() {
  std::array<char, kBlockBytes> block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = i % 128 == 127 ? '\n' : static_cast<char>('!' + i % 128 % 94);
  }
  return block;
}

constexpr std::array<char, kBlockBytes> kBlock = make_block();

constexpr std::size_t kLongLine = 1024;
constexpr std::size_t kLongLines = kBlockBytes / kLongLine;
constexpr std::size_t kShortLine = 80;
constexpr std::size_t kShortLines = kBlockBytes / kShortLine;
static_assert(kLongLines * kLongLine == kBlockBytes && kShortLines * kShortLine == kBlockBytes);
// The first number of a short line: every one has five digits.
constexpr unsigned kFirstNumber = 10000;
static_assert(kFirstNumber + kShortLines < 100000);

// A line of `n` printable characters, without its newline, as a C string.
template <std::size_t n>
constexpr std::array<char, n + 1> make_text() {
  std::array<char, n + 1> text{};
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('!' + i % 94);
  return text;
}

constexpr auto kLongText = make_text<kLongLine - 1>();
// A short line is 73 characters, a space, five digits and a newline: 80 bytes.
constexpr auto kShortText = make_text<kShortLine - 7>();

}  // namespace

// Being volatile, the count is unknown to the compiler, which therefore cannot precompute burn's
// loops for a fixed length.
volatile std::uint64_t burn_iterations = RUNNER_BURN_ITERATIONS;

std::uint64_t burn(std::uint64_t seed) {
  const std::uint64_t n = burn_iterations;
  std::uint64_t x = seed;
  for (std::uint64_t i = 0; i < n; ++i) x = x * kMul + kAdd;
  // Undoes the first loop step by step modulo 2^64, so the result equals seed for any count, which
  // lets a caller check it.
  for (std::uint64_t i = 0; i < n; ++i) x = (x - kAdd) * kInv;
  return x;
}

std::size_t print_block() {
  const std::size_t written = std::fwrite(kBlock.data(), 1, kBlock.size(), stdout);
  std::fflush(stdout);
  return written;
}

std::size_t puts_lines() {
  std::size_t written = 0;
  for (std::size_t i = 0; i < kLongLines; ++i) {
    // puts appends the newline, making 1023 characters into kLongLine bytes.
    if (std::puts(kLongText.data()) >= 0) written += kLongLine;
  }
  return written;
}

std::size_t printf_lines() {
  std::size_t written = 0;
  for (std::size_t i = 0; i < kShortLines; ++i) {
    const int n =
        std::printf("%s %u\n", kShortText.data(), kFirstNumber + static_cast<unsigned>(i));
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  return written;
}

std::size_t cout_lines() {
  for (std::size_t i = 0; i < kShortLines; ++i) {
    std::cout << kShortText.data() << ' ' << kFirstNumber + static_cast<unsigned>(i) << '\n';
  }
  return std::cout ? kBlockBytes : 0;
}

}  // namespace runner_work

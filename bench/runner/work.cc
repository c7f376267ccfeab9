#include "work.h"

#include <array>
#include <cstdio>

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

}  // namespace

volatile std::uint64_t burn_iterations = RUNNER_BURN_ITERATIONS;

std::uint64_t burn(std::uint64_t seed) {
  const std::uint64_t n = burn_iterations;
  std::uint64_t x = seed;
  for (std::uint64_t i = 0; i < n; ++i) x = x * kMul + kAdd;
  for (std::uint64_t i = 0; i < n; ++i) x = (x - kAdd) * kInv;
  return x;
}

std::size_t print_block() {
  const std::size_t written = std::fwrite(kBlock.data(), 1, kBlock.size(), stdout);
  std::fflush(stdout);
  return written;
}

}  // namespace runner_work

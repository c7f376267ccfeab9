// Benchmarks of small routines and a test of one of them.
//
//   ./proctor_bench_example                 the test only
//   ./proctor_bench_example --bench         the benchmarks, measured
//   ./proctor_bench_example --bench --test  the test, then the benchmarks
//
// One benchmark crashes, to show that it fails like a test and the run goes
// on; one is ignored, as it takes the whole time budget.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include <proctor/proctor.h>

namespace timing {

std::uint64_t sum_of_squares(std::uint64_t n) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 1; i <= n; ++i) sum += i * i;
  return sum;
}

PROCTOR_TEST(sum_of_squares_is_right) {
  PROCTOR_ASSERT_EQ(sum_of_squares(0), 0u);
  PROCTOR_ASSERT_EQ(sum_of_squares(10), 385u);
}

// The cost of the timed loop itself.
PROCTOR_BENCH(empty_closure, timer) {
  timer.iter([] {});
}

PROCTOR_BENCH(sum_of_squares, timer) {
  // Hidden from the optimiser, so that the sum is not worked out once for
  // all calls.
  timer.iter([] { return sum_of_squares(proctor::black_box(std::uint64_t{1000})); });
}

PROCTOR_BENCH(crashes_with_a_signal, timer) {
  timer.iter([] { std::raise(SIGSEGV); });
}

PROCTOR_BENCH(sort_a_million_numbers, timer, PROCTOR_IGNORE) {
  std::vector<std::uint32_t> numbers(1'000'000);
  std::uint32_t state = 12345;
  for (auto& number : numbers) {
    state = state * 1664525u + 1013904223u;
    number = state;
  }
  timer.iter([&] {
    std::vector<std::uint32_t> copy = numbers;
    std::sort(copy.begin(), copy.end());
    return copy.front();
  });
}

}  // namespace timing

// Built with -fsanitize=address,undefined and run with UBSAN_OPTIONS
// halt_on_error=1: the test that writes past a heap buffer and the one that
// overflows a signed integer each fail alone, with the sanitizer's report as
// their output; the others pass.

#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <proctor/proctor.h>

namespace memory {

namespace {

// Out of the optimiser's sight, so that the faults below happen at run time.
int runtime_value(int value) {
  static volatile int sink;
  sink = value;
  return sink;
}

}  // namespace

PROCTOR_TEST(fills_a_vector) {
  std::vector<int> values(16, 7);
  PROCTOR_ASSERT_EQ(values.back(), 7);
}

PROCTOR_TEST(overflows_a_heap_buffer) {
  const auto size = static_cast<std::size_t>(runtime_value(8));
  const std::unique_ptr<char[]> buffer(new char[size]);
  buffer[size] = 'x';
  PROCTOR_ASSERT_EQ(buffer[0], buffer[0]);
}

PROCTOR_TEST(overflows_a_signed_integer) {
  const int large = runtime_value(INT_MAX);
  const int sum = large + runtime_value(1);
  PROCTOR_ASSERT(sum != 0);
}

PROCTOR_TEST(joins_strings) { PROCTOR_ASSERT_EQ(std::string("a") + "b", std::string("ab")); }

}  // namespace memory

// A plain debug build for valgrind and gdb: one test reads uninitialised
// memory, one leaks a block, the others are clean.

#include <cstdlib>
#include <cstring>
#include <string>

#include <proctor/proctor.h>

namespace checked {

namespace {

// Out of the optimiser's sight, so that the faults below happen at run time.
void* allocate(std::size_t size) {
  static void* (*volatile allocator)(std::size_t) = &std::malloc;
  return allocator(size);
}

}  // namespace

PROCTOR_TEST(adds_two_numbers) {
  const int sum = 2 + 3;  // gdb stops here
  PROCTOR_ASSERT_EQ(sum, 5);
}

PROCTOR_TEST(reads_uninitialised_memory) {
  auto* values = static_cast<int*>(allocate(4 * sizeof(int)));
  int positive = 0;
  for (int i = 0; i < 4; ++i) {
    if (values[i] > 0) ++positive;
  }
  std::free(values);
  PROCTOR_ASSERT(positive >= 0);
}

PROCTOR_TEST(leaks_a_block) {
  auto* text = static_cast<char*>(allocate(32));
  std::strcpy(text, "never freed");
  PROCTOR_ASSERT_EQ(std::string(text), std::string("never freed"));
}

PROCTOR_TEST(copies_a_string) {
  const std::string copy = std::string("abc");
  PROCTOR_ASSERT_EQ(copy.size(), 3U);
}

}  // namespace checked

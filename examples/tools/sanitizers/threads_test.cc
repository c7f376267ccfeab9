// Built with -fsanitize=thread and run with TSAN_OPTIONS halt_on_error=1:
// the test whose threads race on a counter fails alone, with the report as
// its output; the test whose threads share an atomic passes.

#include <atomic>
#include <thread>

#include <proctor/proctor.h>

namespace threads {

namespace {

template <class Counter>
void count_twice(Counter& counter) {
  std::thread first([&counter] {
    for (int i = 0; i < 1000; ++i) ++counter;
  });
  std::thread second([&counter] {
    for (int i = 0; i < 1000; ++i) ++counter;
  });
  first.join();
  second.join();
}

}  // namespace

PROCTOR_TEST(counts_with_an_atomic) {
  std::atomic<int> counter{0};
  count_twice(counter);
  PROCTOR_ASSERT_EQ(counter.load(), 2000);
}

PROCTOR_TEST(races_on_a_plain_counter) {
  int counter = 0;
  count_twice(counter);
  PROCTOR_ASSERT(counter > 0);
}

PROCTOR_TEST(runs_on_one_thread) { PROCTOR_ASSERT_EQ(1 + 1, 2); }

}  // namespace threads

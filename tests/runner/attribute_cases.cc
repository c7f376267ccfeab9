// Compiled, never linked, by the attribute tests: each ATTRIBUTE_CASE
// defines one test whose attribute list is checked at compile time.

#include <proctor/proctor.h>

namespace attribute_cases {

#if ATTRIBUTE_CASE == 0  // every valid combination
PROCTOR_TEST(plain) {}
PROCTOR_TEST(ignored, PROCTOR_IGNORE) {}
PROCTOR_TEST(should_fail, PROCTOR_SHOULD_FAIL) {}
PROCTOR_TEST(should_fail_with_text, PROCTOR_SHOULD_FAIL("text")) {}
PROCTOR_TEST(both, PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL) {}
PROCTOR_TEST(both_reversed, PROCTOR_SHOULD_FAIL("text"), PROCTOR_IGNORE) {}
PROCTOR_INTEGRATION_SUITE();
PROCTOR_INTEGRATION_SUITE();
PROCTOR_BENCH(bench_plain, timer) {
  timer.iter([] { return 1; });
}
PROCTOR_BENCH(bench_ignored, timer, PROCTOR_IGNORE) {
  timer.iter([] {});
}
#elif ATTRIBUTE_CASE == 1
PROCTOR_TEST(ignored_twice, PROCTOR_IGNORE, PROCTOR_IGNORE) {}
#elif ATTRIBUTE_CASE == 2
PROCTOR_TEST(should_fail_twice, PROCTOR_SHOULD_FAIL, PROCTOR_SHOULD_FAIL("text")) {}
#elif ATTRIBUTE_CASE == 3
PROCTOR_BENCH(bench_ignored_twice, timer, PROCTOR_IGNORE, PROCTOR_IGNORE) {
  timer.iter([] {});
}
#elif ATTRIBUTE_CASE == 4
PROCTOR_BENCH(bench_should_fail, timer, PROCTOR_SHOULD_FAIL) {
  timer.iter([] {});
}
#elif ATTRIBUTE_CASE == 5
PROCTOR_BENCH(bench_should_fail_text, timer, PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL("text")) {
  timer.iter([] {});
}
#endif

}  // namespace attribute_cases

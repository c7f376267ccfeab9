// Compiled, never linked, by the attribute tests: each ATTRIBUTE_CASE
// defines one test whose attribute list is checked at compile time.

#include <proctor/proctor.h>

namespace attribute_cases {

#if ATTRIBUTE_CASE == 0  // every valid combination
PROCTOR_TEST(plain) {}
PROCTOR_TEST(ignored, PROCTOR_IGNORE) {}
PROCTOR_TEST(should_fail, PROCTOR_SHOULD_FAIL) {}
PROCTOR_TEST(should_fail_with_text, PROCTOR_SHOULD_FAIL("text")) {}
// The two attributes may come in either order and in both forms of PROCTOR_SHOULD_FAIL, so this
// test and the next swap them.
PROCTOR_TEST(both, PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL) {}
PROCTOR_TEST(both_reversed, PROCTOR_SHOULD_FAIL("text"), PROCTOR_IGNORE) {}
// The suite marker may be repeated in one file, whereas a repeated attribute belongs to the
// rejected cases below.
PROCTOR_INTEGRATION_SUITE();
PROCTOR_INTEGRATION_SUITE();
PROCTOR_BENCH(bench_plain, timer) {
  timer.iter([] { return 1; });
}
PROCTOR_BENCH(bench_ignored, timer, PROCTOR_IGNORE) {
  timer.iter([] {});
}
PROCTOR_TEST(timed, PROCTOR_TIMEOUT(2.5)) {}
// Whole milliseconds, rounded up, at least one.
static_assert(PROCTOR_TIMEOUT(2.5).milliseconds == 2500);
static_assert(PROCTOR_TIMEOUT(3).milliseconds == 3000);
// 1.1 ms rounds up to 2, while the next line's exact 1 ms must stay 1.
static_assert(PROCTOR_TIMEOUT(0.0011).milliseconds == 2);
static_assert(PROCTOR_TIMEOUT(0.001).milliseconds == 1);
// A millionth of a millisecond still gives 1, because 0 is what a list without a timeout yields.
static_assert(PROCTOR_TIMEOUT(1e-9).milliseconds == 1);
// The longest timeout accepted: 4,000,000,000 ms exceeds a signed 32-bit integer but fits an
// unsigned one, hence the U.
static_assert(PROCTOR_TIMEOUT(4e6).milliseconds == 4000000000U);
static_assert(::proctor::detail::collect_attributes(PROCTOR_TIMEOUT(0.25)).timeout_ms == 250);
static_assert(::proctor::detail::collect_attributes(PROCTOR_IGNORE).timeout_ms == 0);
PROCTOR_TEST(timed_in_whole_seconds, PROCTOR_IGNORE, PROCTOR_TIMEOUT(4000000)) {}
PROCTOR_TEST(timed_with_all, PROCTOR_SHOULD_FAIL("x"), PROCTOR_TIMEOUT(0.0001), PROCTOR_IGNORE) {}
struct Fixture {};
PROCTOR_TEST_F(Fixture, fixture_timed, PROCTOR_TIMEOUT(1), PROCTOR_SHOULD_FAIL) {}
constexpr int kElements[] = {1, 2};
PROCTOR_TEST_CASES(cases_timed, element, kElements, PROCTOR_IGNORE, PROCTOR_TIMEOUT(3)) {
  (void)element;
}
#elif ATTRIBUTE_CASE == 1
// Each case from here on holds a single faulty list, so one rejection cannot hide another.
PROCTOR_TEST(ignored_twice, PROCTOR_IGNORE, PROCTOR_IGNORE) {}
#elif ATTRIBUTE_CASE == 2
// The bare form and the form with text count as the same attribute.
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
#elif ATTRIBUTE_CASE == 6
// The repeats are not neighbours, so comparing adjacent attributes would miss them.
PROCTOR_TEST(timeout_twice, PROCTOR_TIMEOUT(1), PROCTOR_IGNORE, PROCTOR_TIMEOUT(2)) {}
#elif ATTRIBUTE_CASE == 7
constexpr int kElements[] = {1, 2};
PROCTOR_TEST_CASES(cases_timeout_twice, element, kElements, PROCTOR_TIMEOUT(1),
                   PROCTOR_TIMEOUT(1)) {
  (void)element;
}
#elif ATTRIBUTE_CASE == 8
PROCTOR_BENCH(bench_timed, timer, PROCTOR_TIMEOUT(1)) {
  timer.iter([] {});
}
#elif ATTRIBUTE_CASE == 9
PROCTOR_TEST(timeout_zero, PROCTOR_TIMEOUT(0)) {}
#elif ATTRIBUTE_CASE == 10
PROCTOR_TEST(timeout_negative, PROCTOR_TIMEOUT(-2.5)) {}
#elif ATTRIBUTE_CASE == 11
// One second above the longest timeout that case 0 accepts.
PROCTOR_TEST(timeout_absurd, PROCTOR_TIMEOUT(4e6 + 1)) {}
#elif ATTRIBUTE_CASE == 12
struct Fixture {};
// NaN compares false with every bound, so a check that only asks "too small or too large" would
// let it through.
PROCTOR_TEST_F(Fixture, fixture_timeout_nan, PROCTOR_TIMEOUT(__builtin_nan(""))) {}
#endif

}  // namespace attribute_cases

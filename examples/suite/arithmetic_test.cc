// Passing and failing comparisons, explicit failures and should-fail tests
// around a few small arithmetic helpers.

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <proctor/proctor.h>

namespace arithmetic {

namespace {

// Three integer helpers feed tests that pass, tests marked as should-fail and, under `failing`,
// one failure for each kind of check. `gcd` replaces the pair with (b, a % b) until b is zero. It
// drops the sign last because a remainder takes the sign of its dividend: gcd(-12, 8) goes through
// (8, -4) to -4 and returns 4.
int gcd(int a, int b) {
  while (b != 0) {
    const int rest = a % b;
    a = b;
    b = rest;
  }
  return a < 0 ? -a : a;
}

int checked_divide(int numerator, int denominator) {
  if (denominator == 0) throw std::domain_error("division by zero");
  return numerator / denominator;
}

// Moves `b` to the limit's side so that the check itself can't overflow: for INT_MAX and 1 it asks
// whether INT_MAX > INT_MAX - 1.
bool add_overflows(int a, int b) { return b > 0 ? a > INT_MAX - b : a < INT_MIN - b; }

}  // namespace

PROCTOR_TEST(gcd_of_coprimes_is_one) { PROCTOR_ASSERT_EQ(gcd(9, 28), 1); }

PROCTOR_TEST(gcd_is_symmetric) {
  for (int a = -12; a <= 12; ++a) {
    for (int b = -12; b <= 12; ++b) PROCTOR_ASSERT_EQ(gcd(a, b), gcd(b, a));
  }
}

PROCTOR_TEST(sizes_compare_by_value) {
  const std::string text = "four";
  // The built-in `<` would convert -1 to a huge unsigned value, and the comparison would be false.
  PROCTOR_ASSERT_LT(-1, text.size());
  PROCTOR_ASSERT_GE(text.size(), 4);
  PROCTOR_ASSERT_NE(text, "five");
}

PROCTOR_TEST(division_by_zero_is_refused, PROCTOR_SHOULD_FAIL("division by zero")) {
  checked_divide(1, 0);
}

PROCTOR_TEST(overflow_is_detected, PROCTOR_SHOULD_FAIL) {
  PROCTOR_ASSERT(!add_overflows(INT_MAX, 1));
}

// A should-fail test whose failure is not the expected one fails.
PROCTOR_TEST(wrong_failure_is_a_failure, PROCTOR_SHOULD_FAIL("overflow")) {
  // Integer division truncates 7 / 2 to 3, so this fails without mentioning "overflow".
  PROCTOR_ASSERT_EQ(checked_divide(7, 2), 4);
}

// Each kind of comparison, failing.
namespace failing {

PROCTOR_TEST(equal) { PROCTOR_ASSERT_EQ(gcd(12, 18), 4); }

PROCTOR_TEST(not_equal) { PROCTOR_ASSERT_NE(std::string("a") + "b", "ab"); }

PROCTOR_TEST(less) { PROCTOR_ASSERT_LT(0.1 + 0.2, 0.3); }

PROCTOR_TEST(less_equal) { PROCTOR_ASSERT_LE('z', 'a'); }

PROCTOR_TEST(greater) { PROCTOR_ASSERT_GT(std::uint8_t{3}, 3); }

PROCTOR_TEST(greater_equal) { PROCTOR_ASSERT_GE(-1, 0u); }

PROCTOR_TEST(condition) { PROCTOR_ASSERT(gcd(0, 0) != 0); }

PROCTOR_TEST(explicitly) { PROCTOR_FAIL("not written yet"); }

}  // namespace failing

}  // namespace arithmetic

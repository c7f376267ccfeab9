// Linked from the static library calc_parse_tests.
#include <proctor/proctor.h>

#include "calc.h"

namespace calc {

PROCTOR_TEST(parses_decimal_digits) {
  // -1 can stand for "nothing", as the parser never returns a negative number.
  PROCTOR_ASSERT_EQ(parse_number("042").value_or(-1), 42);
  PROCTOR_ASSERT_EQ(parse_number("2147483647").value_or(-1), 2147483647);
}

PROCTOR_TEST(refuses_what_is_not_a_number) {
  PROCTOR_ASSERT(!parse_number(""));
  PROCTOR_ASSERT(!parse_number("-1"));
  PROCTOR_ASSERT(!parse_number("4 2"));
  // One past the largest int of 32 bits, which the test above accepts.
  PROCTOR_ASSERT(!parse_number("2147483648"));
}

}  // namespace calc

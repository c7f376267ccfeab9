// Linked from the object library calc_sum_tests.
#include <proctor/proctor.h>

#include "calc.h"

namespace calc {

PROCTOR_TEST(adds_every_term) { PROCTOR_ASSERT_EQ(sum("1+2+39").value_or(-1), 42); }

PROCTOR_TEST(refuses_an_empty_term_or_an_overflow) {
  PROCTOR_ASSERT(!sum("1++2"));
  PROCTOR_ASSERT(!sum("1+"));
  PROCTOR_ASSERT(!sum("2147483647+1"));
}

}  // namespace calc

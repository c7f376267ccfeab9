// The executable's own source.
#include <proctor/proctor.h>

#include "calc.h"

namespace calc {

PROCTOR_TEST(a_single_number_is_its_own_sum) { PROCTOR_ASSERT_EQ(sum("7").value_or(-1), 7); }

}  // namespace calc

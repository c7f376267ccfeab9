// One half of a test table that names a test twice; the other half is
// second.cc. The executable must refuse to run.

#include <proctor/proctor.h>

namespace twice {

PROCTOR_TEST(same_name) { PROCTOR_ASSERT_EQ(1 + 1, 2); }

PROCTOR_TEST(only_here) {}

}  // namespace twice

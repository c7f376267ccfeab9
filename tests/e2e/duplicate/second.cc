// The other half of the table in first.cc, with a test of the same full
// name.

#include <proctor/proctor.h>

namespace twice {

PROCTOR_TEST(also_only_here) {}

PROCTOR_TEST(same_name) { PROCTOR_FAIL("never runs"); }

}  // namespace twice

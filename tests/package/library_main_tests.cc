// The executable's own test, beside the one from its library of tests.
#include <proctor/proctor.h>

namespace package_library {

PROCTOR_TEST(in_the_executable_itself) { PROCTOR_ASSERT(true); }

}  // namespace package_library

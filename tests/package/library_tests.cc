// A test kept in a static library that nothing calls into: it reaches the
// executable only because proctor_link_test_libraries links the library
// whole.
#include <proctor/proctor.h>

namespace package_library {

PROCTOR_TEST(kept_in_a_static_library) { PROCTOR_ASSERT_EQ(6 * 7, 42); }

}  // namespace package_library

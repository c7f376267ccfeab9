// A test file that defines main itself. Linked with proctor::proctor (or
// pkg-config's proctor) it builds; linked with proctor::main (proctor-main)
// it must fail with "multiple definition of `main'" rather than run this
// main in place of proctor's.
#include <proctor/proctor.h>

namespace own_main {

PROCTOR_TEST(never_run_by_this_main) { PROCTOR_ASSERT_EQ(1 + 1, 2); }

}  // namespace own_main

int main() { return 0; }

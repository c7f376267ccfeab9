// A table of 101 tests, more than the terse report puts on one line:
// many::t00 to many::t99, of which those ending in 3 fail, and one
// ignored test.

#include <string_view>

#include <proctor/proctor.h>

namespace many {

#define MANY_CASE(n)                                                       \
  PROCTOR_TEST(t##n) {                                                     \
    if (std::string_view(#n).back() == '3') PROCTOR_FAIL("ends in three"); \
  }
// clang-format off
#define MANY_TEN(d)                                                          \
  MANY_CASE(d##0) MANY_CASE(d##1) MANY_CASE(d##2) MANY_CASE(d##3)            \
  MANY_CASE(d##4) MANY_CASE(d##5) MANY_CASE(d##6) MANY_CASE(d##7)            \
  MANY_CASE(d##8) MANY_CASE(d##9)
// clang-format on

MANY_TEN(0)
MANY_TEN(1)
MANY_TEN(2)
MANY_TEN(3)
MANY_TEN(4)
MANY_TEN(5)
MANY_TEN(6)
MANY_TEN(7)
MANY_TEN(8)
MANY_TEN(9)

PROCTOR_TEST(z_ignored, PROCTOR_IGNORE) {}

}  // namespace many

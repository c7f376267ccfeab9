// A table whose first test makes the standard output it shares with the
// harness non-blocking (as a test run with --nocapture may), followed by
// enough tests with long names that the report outgrows a pipe page.

#include <fcntl.h>
#include <unistd.h>

#include <proctor/proctor.h>

namespace nonblocking {

PROCTOR_TEST(a_test_sets_o_nonblock_on_standard_output) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  PROCTOR_ASSERT(flags != -1);
  PROCTOR_ASSERT(fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0);
}

#define NONBLOCKING_CASE(n) \
  PROCTOR_TEST(passes_with_a_name_long_enough_to_fill_a_pipe_page_##n) {}
// clang-format off
#define NONBLOCKING_TEN(d)                                                         \
  NONBLOCKING_CASE(d##0) NONBLOCKING_CASE(d##1) NONBLOCKING_CASE(d##2)             \
  NONBLOCKING_CASE(d##3) NONBLOCKING_CASE(d##4) NONBLOCKING_CASE(d##5)             \
  NONBLOCKING_CASE(d##6) NONBLOCKING_CASE(d##7) NONBLOCKING_CASE(d##8)             \
  NONBLOCKING_CASE(d##9)
// clang-format on

NONBLOCKING_TEN(0)
NONBLOCKING_TEN(1)
NONBLOCKING_TEN(2)
NONBLOCKING_TEN(3)
NONBLOCKING_TEN(4)
NONBLOCKING_TEN(5)
NONBLOCKING_TEN(6)
NONBLOCKING_TEN(7)
NONBLOCKING_TEN(8)
NONBLOCKING_TEN(9)

}  // namespace nonblocking

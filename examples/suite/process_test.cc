// Tests that end their process or throw: each fails on its own, and every
// other test still runs.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include <proctor/proctor.h>

namespace process {

PROCTOR_TEST(crashes_with_a_signal) {
  std::puts("about to crash");
  std::fflush(stdout);
  raise(SIGSEGV);
}

PROCTOR_TEST(aborts) { std::abort(); }

PROCTOR_TEST(exits_early) {
  std::puts("leaving before the end of the test");
  std::exit(2);
}

PROCTOR_TEST(throws_a_standard_exception) {
  const std::map<std::string, int> ages{{"ada", 36}};
  PROCTOR_ASSERT_EQ(ages.at("grace"), 85);
}

PROCTOR_TEST(throws_something_else) { throw 404; }

PROCTOR_TEST(out_of_range_is_expected, PROCTOR_SHOULD_FAIL("map::at")) {
  const std::map<std::string, int> ages;
  (void)ages.at("anyone");
}

// A test that ends its process has failed, even when it should fail.
PROCTOR_TEST(a_crash_is_never_the_expected_failure, PROCTOR_SHOULD_FAIL) { std::abort(); }

}  // namespace process

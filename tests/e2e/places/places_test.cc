// Tests that end without returning, each after reaching checks at known
// lines, inside sections and outside them: the report of each says where
// it was last known to be (tests/e2e/last_place_test.cc finds the lines
// by their text).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <proctor/proctor.h>

namespace places {

namespace {
int* volatile g_nowhere = nullptr;

// A real segfault. The undefined-behaviour sanitizer would end the process
// its own way at the store; it is kept out of this one function.
__attribute__((no_sanitize("undefined"))) void store_through_null(int value) { *g_nowhere = value; }

[[noreturn]] void sleep_forever() {
  for (;;) pause();
}
}  // namespace

PROCTOR_TEST(a_passing_test_in_a_section) {
  PROCTOR_SECTION("left open") { PROCTOR_EXPECT_NE(1, 2); }
}

PROCTOR_TEST(crashes_after_a_check) {
  PROCTOR_EXPECT_EQ(1 + 1, 2);
  store_through_null(1);
}

PROCTOR_TEST(crashes_in_a_section) {
  PROCTOR_SECTION("parsing") {
    PROCTOR_SECTION("empty input") {
      PROCTOR_EXPECT(sizeof(int) >= 2);
      store_through_null(2);
    }
  }
}

PROCTOR_TEST(aborts_after_a_failing_check) {
  PROCTOR_SECTION("setup") { PROCTOR_EXPECT_EQ(1, 1); }
  PROCTOR_EXPECT_EQ(2 + 2, 5);
  std::abort();
}

PROCTOR_TEST(hangs_in_a_section, PROCTOR_TIMEOUT(0.3)) {
  PROCTOR_ASSERT_NO_THROW(static_cast<void>(0));
  PROCTOR_SECTION("waiting for a reply") { sleep_forever(); }
}

PROCTOR_TEST(crashes_before_any_check) { store_through_null(3); }

PROCTOR_TEST(returns_late, PROCTOR_TIMEOUT(0.1)) {
  PROCTOR_EXPECT_LT(1, 2);
  usleep(300 * 1000);
}

}  // namespace places

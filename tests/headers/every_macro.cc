// Every public macro of <proctor/proctor.h>, with operands of the kinds that
// make compilers warn inside generic code: mixed signedness, integers against
// floating point, float against double, exact floating-point equality,
// characters, enumerations, pointers and strings. Compiled, never run, by
// check_strict_warnings.cmake under strict warning sets with -Werror.

#include <cstdint>
#include <string>
#include <string_view>

#include <proctor/bench.h>
#include <proctor/proctor.h>

namespace every_macro {

enum class Level : unsigned char { kLow, kHigh };

struct Plain {
  int value;
};

static int twice(int value) { return 2 * value; }

PROCTOR_TEST(comparisons_of_mixed_operands) {
  const unsigned count = 3;
  const std::size_t size = 4;
  const float ratio = 4.0f;
  const char letter = 'a';
  const int* none = nullptr;
  PROCTOR_ASSERT(count == 3);
  PROCTOR_ASSERT(twice(2) > 3);
  PROCTOR_ASSERT_EQ(4.0f, 4);
  PROCTOR_ASSERT_EQ(ratio, 4.0);
  PROCTOR_ASSERT_EQ(-1, size);
  PROCTOR_ASSERT_NE(count, -1);
  PROCTOR_ASSERT_LT(letter, 98);
  PROCTOR_ASSERT_LE(std::uint8_t{3}, 3);
  PROCTOR_ASSERT_GT(2L, short{1});
  PROCTOR_ASSERT_GE(size, 0.5f);
  PROCTOR_ASSERT_EQ(Level::kHigh, Level::kHigh);
  PROCTOR_ASSERT_EQ(none, nullptr);
  PROCTOR_ASSERT_EQ(std::string("a") + "b", "ab");
  PROCTOR_ASSERT_NE(std::string_view("a"), std::string_view("b"));
}

PROCTOR_TEST(values_without_printing, PROCTOR_IGNORE) {
  const Plain plain{1};
  PROCTOR_ASSERT_EQ(plain.value, 1u);
}

PROCTOR_TEST(fails_on_purpose, PROCTOR_SHOULD_FAIL("on purpose")) { PROCTOR_FAIL("on purpose"); }

PROCTOR_TEST(fails_somehow, PROCTOR_SHOULD_FAIL, PROCTOR_IGNORE) {
  PROCTOR_FAIL(std::string("built"));
}

PROCTOR_BENCH(doubles, timer) {
  int value = 21;
  timer.iter([&] { return twice(::proctor::black_box(value)); });
}

PROCTOR_BENCH(ignored_bench, timer, PROCTOR_IGNORE) {
  timer.iter([] {});
}

}  // namespace every_macro

PROCTOR_INTEGRATION_SUITE();

#ifdef PROCTOR_CHECK_OWN_WARNING
namespace every_macro {
// Outside the macros, the user's own code warns as it always does.
double promoted(float value);
double promoted(float value) {
  return value * 2.0;  // the user's own warning
}
}  // namespace every_macro
#endif

// Every macro of the doctest dialect (<doctest/doctest.h> under
// proctor::doctest), with operands of the kinds that make compilers warn
// inside generic code. Compiled, never run, by check_strict_warnings.cmake
// under strict warning sets with -Werror, with the header after the
// standard ones and (PROCTOR_HEADERS_FIRST) before.

// NOLINTBEGIN(llvm-include-order)
#if defined(PROCTOR_HEADERS_FIRST)
#include <doctest/doctest.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

#if !defined(PROCTOR_HEADERS_FIRST)
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>
#endif
// NOLINTEND(llvm-include-order)

namespace every_doctest_macro {

int parse(const std::string& text);
int parse(const std::string& text) {
  if (text.empty()) throw std::invalid_argument("empty");
  return std::stoi(text);
}

struct Fixture {
  int value = 3;
};

}  // namespace every_doctest_macro

using every_doctest_macro::Fixture;
using every_doctest_macro::parse;

TEST_CASE("checks" * doctest::test_suite("all") * doctest::timeout(2.5) *
          doctest::description("every check")) {
  const unsigned size = 3;
  const long long big = -1;
  const double d = 0.5;
  const float f = 0.5F;
  REQUIRE(size == 3);
  CHECK(big < 0);
  CHECK(d == f);
  REQUIRE_FALSE(size == 2);
  CHECK_FALSE(d > 1);
  REQUIRE_EQ(size, 3U);
  REQUIRE_NE(size, 4U);
  REQUIRE_LT(big, 0);
  REQUIRE_LE(size, 3U);
  REQUIRE_GT(size, 2U);
  REQUIRE_GE(size, 3U);
  CHECK_EQ(d, 0.5);
  CHECK_NE(d, 1.0);
  CHECK_LT(d, 1.0);
  CHECK_LE(d, 0.5);
  CHECK_GT(d, 0.0);
  CHECK_GE(d, 0.5);
  REQUIRE_UNARY(size);
  CHECK_UNARY(d);
  REQUIRE_UNARY_FALSE(big + 1);
  CHECK_UNARY_FALSE(0);
  REQUIRE_THROWS(parse(""));
  CHECK_THROWS(parse(""));
  REQUIRE_THROWS_AS(parse(""), std::invalid_argument);
  CHECK_THROWS_AS(parse(""), std::invalid_argument);
  REQUIRE_THROWS_WITH(parse(""), "empty");
  CHECK_THROWS_WITH(parse(""), "empty");
  REQUIRE_THROWS_WITH_AS(parse(""), "empty", std::invalid_argument);
  CHECK_THROWS_WITH_AS(parse(""), "empty", std::invalid_argument);
  REQUIRE_NOTHROW(parse("1"));
  CHECK_NOTHROW(parse("2"));
  INFO("size is " << size);
  CAPTURE(big);
  MESSAGE("a message " << 1);
  FAIL_CHECK("a failure " << 2);
}

TEST_CASE("sections") {
  SUBCASE("one") { CHECK(true); }
  SUBCASE(std::string("two").c_str()) { FAIL("stop"); }
}

SCENARIO("behaviour") {
  GIVEN("a start") {
    WHEN("acting") {
      THEN("it holds") { CHECK(true); }
      AND_THEN("more") { CHECK(true); }
    }
    AND_WHEN("acting again") { CHECK(true); }
  }
}

TEST_CASE_FIXTURE(Fixture, "fixture" * doctest::skip()) { CHECK(value == 3); }

TEST_CASE_TEMPLATE("template", T, int, std::vector<int>) { CHECK(T() == T()); }

TEST_CASE("failing" * doctest::should_fail()) { CHECK(false); }

TEST_SUITE("suite") {
  TEST_CASE("in a suite") { CHECK(true); }
}

TEST_SUITE_BEGIN("begun");
TEST_CASE("between begin and end") { CHECK(true); }
TEST_SUITE_END;

#ifdef PROCTOR_CHECK_OWN_WARNING
namespace every_doctest_macro {
// Outside the macros, the user's own code warns as it always does.
double promoted(float value);
double promoted(float value) {
  return value * 2.0;  // the user's own warning
}
}  // namespace every_doctest_macro
#endif

#if !defined(PROCTOR_HEADERS_FIRST)
int main(int argc, char** argv) {
  doctest::Context context;
  context.applyCommandLine(argc, argv);
  return context.run();
}
#else
int main(int argc, char** argv) { return doctest::Context(argc, argv).run(); }
#endif

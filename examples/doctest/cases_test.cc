// doctest's dialect as suites write it: test cases named by text, their
// decorators, subcases and BDD sections, fixtures, template cases, suites,
// and the checks, passing and failing.
#include <doctest/doctest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

int parse(const std::string& text) {
  // Tested before std::stoi, so that an empty text gives this message and not the library's own.
  if (text.empty()) throw std::invalid_argument("empty input");
  return std::stoi(text);
}

// Each new Stack starts with one item, which is why one push makes two in the scenario and in the
// fixture case.
struct Stack {
  std::vector<int> items = {1};
};

}  // namespace

TEST_CASE("parses numbers, and refuses words") {
  REQUIRE(parse("12") == 12);
  CHECK_EQ(parse("-3"), -3);
  CHECK_THROWS_AS(parse(""), std::invalid_argument);
  CHECK_THROWS_WITH(parse(""), "empty input");
  CHECK_THROWS_WITH_AS(parse(""), "empty input", std::invalid_argument);
  CHECK_NOTHROW(parse("7"));
  CHECK_FALSE(parse("0") == 1);
}

TEST_CASE("checks that fail: the report shows each") {
  const int answer = 41;
  INFO("the answer was computed twice");
  CAPTURE(answer);
  CHECK(answer == 42);
  // The whole message is compared, and "empty" is only part of "empty input".
  CHECK_THROWS_WITH(parse(""), "empty");
  CHECK_THROWS_AS(parse("x"), std::out_of_range);
  // The exception is caught by the check and recorded as its failure, so the case goes on to the
  // REQUIRE, which ends it.
  CHECK(parse("y") == 1);
  REQUIRE_EQ(answer, 40);
  MESSAGE("not reached");
}

TEST_CASE("subcases run once per leaf") {
  // Made anew for each pass through the case: one pass takes "push", another "clear" and the
  // subcase inside it.
  std::vector<int> v(2);
  SUBCASE("push") {
    v.push_back(1);
    CHECK(v.size() == 3);
  }
  SUBCASE("clear") {
    v.clear();
    SUBCASE("then push") {
      v.push_back(2);
      CHECK(v.size() == 2);
    }
  }
}

SCENARIO("a stack grows") {
  GIVEN("a stack with one item") {
    Stack stack;
    WHEN("an item is pushed") {
      stack.items.push_back(2);
      THEN("it holds two") { CHECK(stack.items.size() == 2); }
    }
  }
}

// The case's class derives from Stack, so items is used as its own member.
TEST_CASE_FIXTURE(Stack, "fixtures give each case a fresh object") {
  items.push_back(5);
  CHECK(items.size() == 2);
}

TEST_CASE_TEMPLATE("zero is falsy", T, int, double) { CHECK_FALSE(T(0) != T()); }

TEST_CASE("skipped for now" * doctest::skip()) { FAIL("skipped cases do not run"); }

// The recorded failure is what makes this case pass.
TEST_CASE("fails on purpose" * doctest::should_fail()) { FAIL_CHECK("as expected"); }

TEST_SUITE("io") {
  TEST_CASE("named twice") { MESSAGE("the first"); }
}

// Shares its name with the case above, but stands outside the "io" suite.
TEST_CASE("named twice") { MESSAGE("the second"); }

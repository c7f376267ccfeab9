// GoogleTest's assertions, as suites write them: each test passes its first
// checks and fails the ones after, so that the report shows each failure.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace geometry {

struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};

// Found by argument-dependent lookup, as GoogleTest finds it.
void PrintTo(const Point& point, std::ostream* out) {
  *out << "Point(" << point.x << ", " << point.y << ")";
}

}  // namespace geometry

namespace {

bool is_even(int n) { return n % 2 == 0; }
bool sums_to(int a, int b, int c) { return a + b == c; }
bool all_five(int a, int b, int c, int d, int e) { return a + b + c + d + e == 5; }

// Unlike a bool, the result carries a text, so a failed EXPECT_TRUE can say which number was not
// positive.
testing::AssertionResult is_positive(int n) {
  if (n > 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << n << " is not positive";
}

// The form EXPECT_PRED_FORMAT2 calls: the source text of both arguments first, then their values.
testing::AssertionResult both_odd(const char* a_text, const char* b_text, int a, int b) {
  if (a % 2 != 0 && b % 2 != 0) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << a_text << " and " << b_text << " are " << a << " and " << b << ", not both odd";
}

// ASSERT_EQ returns from the function it stands in without a value, so this helper has to return
// void.
void check_size(const std::vector<int>& v, std::size_t size) { ASSERT_EQ(v.size(), size); }

int parse(const std::string& text) {
  if (text.empty()) throw std::invalid_argument("empty input");
  return std::stoi(text);
}

}  // namespace

TEST(Assertions, BooleanChecks) {
  EXPECT_TRUE(is_even(4));
  EXPECT_FALSE(is_even(3));
  EXPECT_TRUE(is_positive(3));
  EXPECT_TRUE(is_even(3)) << "3 is odd";
  EXPECT_FALSE(is_positive(-2));
  // Fails with the helper's own text, "-2 is not positive".
  EXPECT_TRUE(is_positive(-2));
}

TEST(Assertions, Comparisons) {
  EXPECT_EQ(2 + 2, 4);
  EXPECT_NE(1, 2);
  EXPECT_LT(1, 2);
  EXPECT_LE(2, 2);
  EXPECT_GT(3u, 2);
  EXPECT_GE(-1, -1);
  EXPECT_EQ(std::string("abc"), "abc");
  EXPECT_EQ(geometry::Point({1, 2}), geometry::Point({1, 2}));
  // Point's == compares x and y in place, so swapped coordinates differ; the failure shows both
  // points through PrintTo.
  EXPECT_EQ(geometry::Point({1, 2}), geometry::Point({2, 1}));
  EXPECT_LT(5, 3) << "five is " << 5;
  // The first fatal check to fail, so the test ends here.
  ASSERT_EQ(std::string("left"), std::string("right"));
  std::puts("not reached");
}

TEST(Assertions, CStrings) {
  const char* null_text = nullptr;
  EXPECT_STREQ("abc", "abc");
  EXPECT_STRNE("abc", "abd");
  EXPECT_STRCASEEQ("HeLLo", "hello");
  EXPECT_STRCASENE("hello", "world");
  // Two null pointers count as equal, while the next line holds because null is not the empty
  // string.
  EXPECT_STREQ(null_text, nullptr);
  EXPECT_STRNE(null_text, "");
  EXPECT_STREQ("abc", null_text);
  EXPECT_STRCASEEQ("abc", "ABD");
}

TEST(Assertions, FloatingPoint) {
  // Allows a distance of 4 units in the last place; 0.1 + 0.2 is one unit away from 0.3.
  EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3);
  EXPECT_FLOAT_EQ(1.0f / 3.0f * 3.0f, 1.0f);
  EXPECT_NEAR(3.14159, M_PI, 1e-3);
  // Near 1.0 a unit is about 2.2e-16, so 1e-9 is millions of units away.
  EXPECT_DOUBLE_EQ(1.0, 1.0 + 1e-9);
  EXPECT_NEAR(1.0, 1.5, 0.25);
  // NaN equals nothing, itself included.
  EXPECT_DOUBLE_EQ(std::nan(""), std::nan(""));
}

TEST(Assertions, Exceptions) {
  EXPECT_THROW(parse(""), std::invalid_argument);
  EXPECT_ANY_THROW(parse("x"));
  EXPECT_NO_THROW(parse("12"));
  EXPECT_THROW(parse("12"), std::invalid_argument);
  // std::stoi throws std::invalid_argument for text without digits; std::out_of_range is for
  // numbers too large.
  EXPECT_THROW(parse("x"), std::out_of_range);
  EXPECT_NO_THROW(parse(""));
  EXPECT_ANY_THROW(parse("7"));
}

TEST(Assertions, Predicates) {
  EXPECT_PRED1(is_even, 2);
  EXPECT_PRED3(sums_to, 1, 2, 3);
  EXPECT_PRED5(all_five, 1, 1, 1, 1, 1);
  EXPECT_PRED_FORMAT2(both_odd, 3, 5);
  int three = 3;
  EXPECT_PRED1(is_even, three);
  EXPECT_PRED2([](int a, int b) { return a > b; }, 1, 2);
  // 4 is even, so the text reads "3 and 4 are 3 and 4, not both odd".
  EXPECT_PRED_FORMAT2(both_odd, 3, 4);
}

TEST(Assertions, ExplicitOutcomes) {
  SUCCEED() << "nothing to see";
  ADD_FAILURE() << "first problem";
  ADD_FAILURE_AT("config.ini", 7) << "bad key";
  EXPECT_TRUE(HasFailure());
  // ADD_FAILURE is not fatal, so the test has failed by now but not fatally, until FAIL below.
  EXPECT_FALSE(HasFatalFailure());
  FAIL() << "giving up";
}

TEST(Assertions, FatalFailureInAHelper) {
  const std::vector<int> v = {1, 2};
  ASSERT_NO_FATAL_FAILURE(check_size(v, 2));
  check_size(v, 3);
  // GoogleTest's ASSERT leaves the helper only: the test goes on.
  EXPECT_TRUE(HasFatalFailure());
  std::puts("after the helper");
  // Looks only at fatal failures the statement itself adds, not at the one left by the call above.
  // The new one ends the test.
  ASSERT_NO_FATAL_FAILURE(check_size(v, 4)) << "the helper failed";
  std::puts("not reached");
}

TEST(Assertions, ScopedTraces) {
  for (int i = 1; i <= 2; ++i) {
    // Both traces last until the end of the round, so the failure of round 2 shows "round 2" and
    // 20 and nothing from round 1.
    SCOPED_TRACE("round " + std::to_string(i));
    SCOPED_TRACE(i * 10);
    EXPECT_EQ(i, 1);
  }
}

TEST(Assertions, Skipped) {
  GTEST_SKIP() << "needs a network";
  ADD_FAILURE() << "not reached";
}

TEST(Assertions, FailsThenSkips) {
  ADD_FAILURE() << "before the skip";
  // The earlier failure stands: the test ends here as failed, not as skipped.
  GTEST_SKIP() << "too late to skip";
}

TEST(Assertions, DISABLED_NotRunByDefault) { FAIL() << "disabled tests do not run"; }

TEST(Assertions, UncaughtException) {
  EXPECT_EQ(1, 1);
  throw std::runtime_error("disk full");
}

TEST(Deaths, DieAsExpected) {
  // The statement runs in a child process, so the abort does not end this test. An empty pattern
  // matches any error output.
  EXPECT_DEATH(std::abort(), "");
  // Leaving with a non-zero code counts as dying too, provided that the pattern is found in what
  // the child wrote to stderr.
  EXPECT_DEATH(
      {
        std::fputs("fatal: index 7 out of range\n", stderr);
        std::exit(3);
      },
      "index [0-9]+ out of range");
  ASSERT_EXIT(std::exit(4), testing::ExitedWithCode(4), "");
  EXPECT_EXIT(std::raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
  const std::string pattern = "^fatal";
  EXPECT_DEATH_IF_SUPPORTED(
      {
        std::fputs("fatal error\n", stderr);
        std::abort();
      },
      pattern);
}

TEST(Deaths, DoNotDieAsExpected) {
  const auto out_of_memory = [] {
    std::fputs("out of memory\n", stderr);
    std::exit(1);
  };
  // The statement returns, so there is no death to match.
  EXPECT_DEATH(std::puts("still alive"), "");
  // The child does die, but its output says "out of memory".
  EXPECT_DEATH(out_of_memory(), "out of range");
  // Code 2 is not the 3 asked for.
  EXPECT_EXIT(std::exit(2), testing::ExitedWithCode(3), "");
  // The bracket is never closed, so this is not a valid regular expression.
  EXPECT_DEATH(std::abort(), "([unbalanced");
}

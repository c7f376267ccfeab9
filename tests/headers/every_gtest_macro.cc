// Every macro of the GoogleTest dialect (<gtest/gtest.h> under
// proctor::gtest), with operands of the kinds that make compilers warn
// inside generic code: mixed signedness, floating point, null pointers,
// characters, enumerations, wide strings. Compiled, never run, by
// check_strict_warnings.cmake under strict warning sets with -Werror, with
// the header after the standard ones and (PROCTOR_HEADERS_FIRST) before.

// NOLINTBEGIN(llvm-include-order)
#if defined(PROCTOR_HEADERS_FIRST)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#if !defined(PROCTOR_HEADERS_FIRST)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
// NOLINTEND(llvm-include-order)

// The user's own classes with virtual functions, and the environment made
// when the program starts: warnings of the user's code, not proctor's.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wweak-vtables"
#pragma clang diagnostic ignored "-Wglobal-constructors"
#endif

namespace every_gtest_macro {

// A scoped enumeration never converts to an integer by itself, and no printer is given for it, so
// comparing two values leaves the printing to the macro's generic code.
enum class Level : unsigned char { kLow, kHigh };

struct Shape {
  int sides;
  bool operator==(const Shape&) const = default;
};

// Stays in Shape's namespace so that argument-dependent lookup finds it. The separate declaration,
// repeated for the functions below, keeps warnings about undeclared external functions quiet.
void PrintTo(const Shape& shape, std::ostream* out);
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.sides << " sides"; }

bool positive(int n);
bool positive(int n) { return n > 0; }
bool ordered(int a, int b, int c, int d, int e);
bool ordered(int a, int b, int c, int d, int e) { return a < b && b < c && c < d && d < e; }

// The result converts to bool for the Boolean macros and carries its text along: even(3) is a
// failure reading "3 is odd", which is just what ASSERT_FALSE wants.
testing::AssertionResult even(int n);
testing::AssertionResult even(int n) {
  if (n % 2 == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << n << " is odd";
}

// Has the shape EXPECT_PRED_FORMAT2 calls: the source texts of both operands first, then their
// values.
testing::AssertionResult same(const char* a_text, const char* b_text, int a, int b);
testing::AssertionResult same(const char* a_text, const char* b_text, int a, int b) {
  if (a == b) return testing::AssertionSuccess();
  return testing::AssertionFailure() << a_text << " != " << b_text;
}

// Must return void, since a failing ASSERT_GT leaves by a plain return. That ends only this
// function; the caller notices through the NO_FATAL_FAILURE macros.
void helper(int n);
void helper(int n) { ASSERT_GT(n, 0) << "n must be positive"; }

class Fixture : public testing::Test {
 protected:
  // Static because the suite-wide hooks run without a fixture object, unlike SetUp and TearDown,
  // which run around each test.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  void SetUp() override { value_ = 3; }
  void TearDown() override {}
  int value_ = 0;
};

class Environment : public testing::Environment {
 public:
  void SetUp() override {}
  void TearDown() override {}
};

class Param : public testing::TestWithParam<int> {};

// The tuple's types follow the order of the generators given to Combine below: Bool first, then
// the integers.
class Pairs : public testing::TestWithParam<std::tuple<bool, int>> {};

template <class T>
class Typed : public testing::Test {};

template <class T>
class TypedP : public testing::Test {};

}  // namespace every_gtest_macro

using every_gtest_macro::Fixture;
using every_gtest_macro::Level;
using every_gtest_macro::Pairs;
using every_gtest_macro::Param;
using every_gtest_macro::Shape;
using every_gtest_macro::Typed;
using every_gtest_macro::TypedP;

TEST(Every, Boolean) {
  EXPECT_TRUE(every_gtest_macro::positive(1));
  EXPECT_FALSE(every_gtest_macro::positive(-1)) << "message " << 1;
  ASSERT_TRUE(every_gtest_macro::even(2));
  ASSERT_FALSE(every_gtest_macro::even(3));
  // Holds in any state: with no failure at all there is no fatal one either, so the second operand
  // is true when the first is false.
  EXPECT_TRUE(HasFailure() || !HasFatalFailure() || IsSkipped() || HasNonfatalFailure());
}

TEST(Every, Comparisons) {
  const unsigned size = 3;
  const long long big = -1;
  const float f = 0.5F;
  const double d = 0.5;
  const char c = 'x';
  const char* null_text = nullptr;
  const int* null_int = nullptr;
  EXPECT_EQ(size, 3);
  // The unsigned operand is converted to the wider long long, so -1 keeps its value and is below
  // 3. An unsigned type as wide as big would turn -1 into a huge number.
  EXPECT_NE(big, size);
  EXPECT_LT(big, size);
  // The float is widened to double for the comparison; 0.5 is exact in both types, so equality
  // holds.
  EXPECT_LE(f, d);
  EXPECT_GT(d, 0);
  EXPECT_GE(c, 'a');
  EXPECT_EQ(Level::kLow, Level::kLow);
  EXPECT_EQ(Shape{3}, Shape{3});
  EXPECT_EQ(nullptr, null_int);
  EXPECT_EQ(std::string("a"), "a");
  ASSERT_EQ(size, 3U);
  ASSERT_NE(size, 4U);
  ASSERT_LT(size, 4U);
  ASSERT_LE(size, 3U);
  ASSERT_GT(size, 2U);
  ASSERT_GE(size, 3U);
  // Two null pointers count as equal C strings here; a null pointer and an empty string would not.
  EXPECT_STREQ(null_text, nullptr);
  EXPECT_STRNE("a", "b");
  EXPECT_STRCASEEQ("A", "a");
  EXPECT_STRCASENE("a", "b");
  EXPECT_STREQ(L"wide", L"wide");
  ASSERT_STREQ("a", "a");
  ASSERT_STRNE("a", "b");
  ASSERT_STRCASEEQ("A", "a");
  ASSERT_STRCASENE("a", "b");
  EXPECT_FLOAT_EQ(f, 0.5F);
  EXPECT_DOUBLE_EQ(d, 0.5);
  EXPECT_NEAR(f, d, 0.1);
  ASSERT_FLOAT_EQ(f, 0.5F);
  ASSERT_DOUBLE_EQ(d, 0.5);
  // Integer operands become doubles: the distance between 0.5 and 1 is 0.5, within the bound of 1.
  ASSERT_NEAR(d, 1, 1);
}

TEST(Every, ExceptionsAndPredicates) {
  EXPECT_THROW(throw std::runtime_error("x"), std::runtime_error);
  EXPECT_ANY_THROW(throw 1);
  EXPECT_NO_THROW((void)0);
  ASSERT_THROW(throw std::logic_error("y"), std::logic_error);
  ASSERT_ANY_THROW(throw 2);
  ASSERT_NO_THROW(std::string("z"));
  EXPECT_PRED1(every_gtest_macro::positive, 1);
  EXPECT_PRED5(every_gtest_macro::ordered, 1, 2, 3, 4, 5);
  ASSERT_PRED1(every_gtest_macro::positive, 2);
  EXPECT_PRED_FORMAT2(every_gtest_macro::same, 1, 1);
  ASSERT_PRED_FORMAT2(every_gtest_macro::same, 2, 2);
  EXPECT_NO_FATAL_FAILURE(every_gtest_macro::helper(1));
  ASSERT_NO_FATAL_FAILURE(every_gtest_macro::helper(2));
}

TEST(Every, Outcomes) {
  SCOPED_TRACE("trace");
  SCOPED_TRACE(42);
  SUCCEED() << "fine";
  ADD_FAILURE() << "added";
  ADD_FAILURE_AT("file.cc", 3) << "there";
  RecordProperty("key", "value");
  RecordProperty("count", 3);
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // There is no current test outside a running one, so the pointer is checked before use.
  if (info != nullptr) std::printf("%s.%s\n", info->test_suite_name(), info->name());
  testing::internal::CaptureStdout();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::PrintToString(Shape{4}), "4 sides");
  EXPECT_FALSE(testing::TempDir().empty());
  // Skipping returns from the test, so it stays conditional to leave the line after it reachable;
  // FAIL returns too and therefore comes last.
  if (info == nullptr) GTEST_SKIP() << "no info";
  FAIL() << "the end";
}

TEST(Every, Matchers) {
  const std::vector<int> v = {1, 2, 3};
  const unsigned three = 3;
  // Elements are matched by position: 1 equals 1, 2 is greater than 1, and the wildcard takes 3.
  EXPECT_THAT(v, testing::ElementsAre(1, testing::Gt(1), testing::_));
  EXPECT_THAT(v, testing::SizeIs(three)) << "three elements";
  ASSERT_THAT(std::string("abc"), testing::HasSubstr("b"));
  ASSERT_THAT(v.size(), testing::Eq(3u));
  EXPECT_DEATH(std::abort(), testing::HasSubstr(""));
}

TEST(Every, Deaths) {
  EXPECT_DEATH(std::abort(), "");
  ASSERT_DEATH(std::abort(), "a|b");
  // The exit forms take a predicate on how the child process ended, here its exit code or, below,
  // the signal that killed it.
  EXPECT_EXIT(std::exit(1), testing::ExitedWithCode(1), "");
  ASSERT_EXIT(std::raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
  EXPECT_DEATH_IF_SUPPORTED(std::abort(), "");
  ASSERT_DEATH_IF_SUPPORTED(std::abort(), "");
  EXPECT_DEBUG_DEATH(std::abort(), "");
  ASSERT_DEBUG_DEATH(std::abort(), "");
  // Three spellings reach the flags: the setter, the name-building macro qualified with its
  // namespace, and the variable itself. The last line stores a flag's own value back.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::GTEST_FLAG(death_test_style) = "fast";
  testing::FLAGS_gtest_catch_exceptions = GTEST_FLAG_GET(catch_exceptions);
}

TEST_F(Fixture, UsesTheFixture) { EXPECT_EQ(value_, 3); }

TEST_P(Param, Positive) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Values, Param, testing::Values(1, 2));
// The end is excluded, giving 1, 2 and 3. Instantiations of one suite are told apart by their
// prefixes.
INSTANTIATE_TEST_SUITE_P(Range, Param, testing::Range(1, 4));
INSTANTIATE_TEST_SUITE_P(Listed, Param, testing::ValuesIn(std::vector<int>{1, 2}),
                         testing::PrintToStringParamName());
// The older spelling of the macro, with a generator of name suffixes: the only value, 5, has index
// 0 and becomes "five_0".
INSTANTIATE_TEST_CASE_P(Named, Param, testing::Values(5),
                        [](const testing::TestParamInfo<int>& info) {
                          return "five_" + std::to_string(info.index);
                        });

TEST_P(Pairs, Combined) { EXPECT_TRUE(std::get<0>(GetParam()) || std::get<1>(GetParam()) > 0); }
// Two flags times two integers make four cases; (false, 1) passes through the second operand. The
// prefix is an empty macro argument.
INSTANTIATE_TEST_SUITE_P(, Pairs, testing::Combine(testing::Bool(), testing::Values(1, 2)));

using TypeList = testing::Types<int, double>;
// The alias keeps the comma between the types out of the macro's arguments. The suite must be
// declared before its tests.
TYPED_TEST_SUITE(Typed, TypeList);
TYPED_TEST(Typed, DefaultIsZero) { EXPECT_EQ(TypeParam(), TypeParam(0)); }

TYPED_TEST_SUITE_P(TypedP);
TYPED_TEST_P(TypedP, Copies) {
  // The braces value-initialise, so a const int or double starts at zero rather than being
  // ill-formed.
  const TypeParam value{};
  const TypeParam copy = value;
  EXPECT_EQ(copy, value);
}
// The order is fixed: declare the suite, define its tests, register them by name, then
// instantiate. A test added above must be listed here as well.
REGISTER_TYPED_TEST_SUITE_P(TypedP, Copies);
INSTANTIATE_TYPED_TEST_SUITE_P(Standard, TypedP, TypeList);

namespace {
// Initialised before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of it, and nothing here deletes it.
testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new every_gtest_macro::Environment);
}  // namespace

#ifdef PROCTOR_CHECK_OWN_WARNING
namespace every_gtest_macro {
// Outside the macros, the user's own code warns as it always does.
double promoted(float value);
double promoted(float value) {
  return value * 2.0;  // the user's own warning
}
}  // namespace every_gtest_macro
#endif

int main(int argc, char** argv) {
  // Comes before RUN_ALL_TESTS and takes argc by address, because the flags it recognises are
  // removed from the arguments.
  testing::InitGoogleTest(&argc, argv);
  (void)kEnvironment;
  return RUN_ALL_TESTS();
}

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <proctor/proctor.h>

#include "runner/body.h"

namespace proctor {
namespace {

using detail::describe;

enum class Color : unsigned char { kRed = 2 };
enum Plain { kMinusFive = -5 };

struct Point {
  int x, y;
};
std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << '(' << p.x << ", " << p.y << ')';
}

struct Opaque {
  long a, b;
};

void a_function() {}

TEST(Describe, NumbersAndBool) {
  EXPECT_EQ(describe(true), "true");
  EXPECT_EQ(describe(false), "false");
  EXPECT_EQ(describe(42), "42");
  EXPECT_EQ(describe(-7L), "-7");
  EXPECT_EQ(describe(LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(describe(ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(describe(static_cast<short>(-3)), "-3");
  // Byte-sized integers are numbers, not characters.
  EXPECT_EQ(describe(static_cast<signed char>(-3)), "-3");
  EXPECT_EQ(describe(static_cast<unsigned char>(200)), "200");
  EXPECT_EQ(describe(std::uint8_t{65}), "65");
  // Floating point: the shortest text that reads back as the same value.
  EXPECT_EQ(describe(0.1), "0.1");
  EXPECT_EQ(describe(0.1f), "0.1");
  EXPECT_EQ(describe(0.5L), "0.5");
  EXPECT_EQ(describe(1e300), "1e+300");
  EXPECT_EQ(describe(-0.0), "-0");
  EXPECT_EQ(describe(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(describe(std::nan("")), "nan");
  EXPECT_EQ(describe(1.0 / 3.0), "0.3333333333333333");
}

TEST(Describe, Characters) {
  struct Case {
    char c;
    std::string_view expected;
  };
  const Case cases[] = {
      {'a', "'a'"},     {' ', "' '"},        {'"', "'\"'"},       {'\'', "'\\''"},
      {'\\', "'\\\\'"}, {'\n', "'\\n'"},     {'\t', "'\\t'"},     {'\r', "'\\r'"},
      {'\0', "'\\0'"},  {'\x1b', "'\\x1b'"}, {'\x7f', "'\\x7f'"}, {'\xff', "'\\xff'"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.c), c.expected) << int(c.c);
  EXPECT_EQ(describe(u8'a'), "'a'");
  EXPECT_EQ(describe(L'a'), "'a'");
  EXPECT_EQ(describe(u'\n'), "'\\n'");
  EXPECT_EQ(describe(U'\u00e9'), "U+00E9");
  EXPECT_EQ(describe(U'\U0001F600'), "U+1F600");
  EXPECT_EQ(describe(u'\u20ac'), "U+20AC");
}

TEST(Describe, StringsAreQuotedAndEscaped) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c'd", "\"a\\\"b\\\\c'd\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string_view("nul\0end", 7), "\"nul\\0end\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff", "\"bad\\xff\""},
      {"cut\xe2\x82", "\"cut\\xe2\\x82\""},
      {"overlong\xc0\xaf", "\"overlong\\xc0\\xaf\""},
      {"surrogate\xed\xa0\x80", "\"surrogate\\xed\\xa0\\x80\""},
      {"too big\xf4\x90\x80\x80", "\"too big\\xf4\\x90\\x80\\x80\""},
      {"lone continuation\x80", "\"lone continuation\\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.text), c.expected);
    EXPECT_EQ(describe(std::string(c.text)), c.expected);
  }
}

TEST(Describe, StringLikeTypes) {
  const char* text = "x\"y";
  const char* none = nullptr;
  char* mutable_text = nullptr;
  const char unterminated[3] = {'a', 'b', 'c'};
  const char early_end[6] = "ab";
  EXPECT_EQ(describe(text), "\"x\\\"y\"");
  EXPECT_EQ(describe(none), "nullptr");
  EXPECT_EQ(describe(mutable_text), "nullptr");
  EXPECT_EQ(describe(unterminated), "\"abc\"");
  EXPECT_EQ(describe(early_end), "\"ab\"");
  EXPECT_EQ(describe("literal"), "\"literal\"");
  EXPECT_EQ(describe(std::u8string(u8"\u00e9")), "\"\xc3\xa9\"");
  EXPECT_EQ(describe(std::u8string_view(u8"a")), "\"a\"");
}

TEST(Describe, PointersEnumsAndOtherTypes) {
  EXPECT_EQ(describe(nullptr), "nullptr");
  EXPECT_EQ(describe(reinterpret_cast<int*>(0x1234)), "0x1234");
  EXPECT_EQ(describe(reinterpret_cast<const void*>(0xdeadbeef)), "0xdeadbeef");
  EXPECT_EQ(describe(static_cast<const double*>(nullptr)), "nullptr");
  const std::string function = describe(&a_function);
  EXPECT_EQ(function.rfind("0x", 0), 0u) << function;
  EXPECT_NE(function, "0x0");
  const int numbers[2] = {1, 2};
  EXPECT_EQ(describe(numbers), describe(&numbers[0]));

  EXPECT_EQ(describe(Color::kRed), "2");
  EXPECT_EQ(describe(kMinusFive), "-5");
  EXPECT_EQ(describe(std::byte{0x41}), "65");

  EXPECT_EQ(describe(Point{1, 2}), "(1, 2)");
  EXPECT_EQ(describe(Opaque{}), "<16-byte object>");
  EXPECT_EQ(describe(std::string_view("sv")), "\"sv\"");
}

// The line of the assertion a body ran last.
unsigned g_line = 0;
int g_evaluations = 0;
bool g_caught_as_std_exception = false;

std::string at(unsigned line) { return std::string(__FILE__) + ':' + std::to_string(line) + ": "; }

TEST(Assertions, FailureMessages) {
  struct Case {
    void (*body)();
    std::string_view expected;  // after "file:line: "
  };
  const Case cases[] = {
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(1 + 1 == 3);
       },
       "assertion failed: 1 + 1 == 3"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(std::is_same_v<int, long>);
       },
       "assertion failed: std::is_same_v<int, long>"},
      {+[] {
         int value = 2;
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_EQ(value, 3);
       },
       "assertion failed: value == 3\n   left: 2\n  right: 3"},
      {+[] {
         const std::string s = "same";
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_NE(s, "same");
       },
       "assertion failed: s != \"same\"\n   left: \"same\"\n  right: \"same\""},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_LT(2.5, 1);
       },
       "assertion failed: 2.5 < 1\n   left: 2.5\n  right: 1"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_LE('b', 'a');
       },
       "assertion failed: 'b' <= 'a'\n   left: 'b'\n  right: 'a'"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_GT(Color::kRed, Color::kRed);
       },
       "assertion failed: Color::kRed > Color::kRed\n   left: 2\n  right: 2"},
      {+[] {
         const int* p = nullptr;
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_GE(std::string_view("a\n"), std::string_view("b"));
         (void)p;
       },
       "assertion failed: std::string_view(\"a\\n\") >= std::string_view(\"b\")\n"
       "   left: \"a\\n\"\n  right: \"b\""},
      {+[] {
         const int* p = nullptr;
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_NE(p, nullptr);
       },
       "assertion failed: p != nullptr\n   left: nullptr\n  right: nullptr"},
      // Integers compare by value whatever their signedness.
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_EQ(-1, 4294967295u);
       },
       "assertion failed: -1 == 4294967295u\n   left: -1\n  right: 4294967295"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_GT(-1, 1u);
       },
       "assertion failed: -1 > 1u\n   left: -1\n  right: 1"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_FAIL("gave up");
       },
       "explicit failure: gave up"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_FAIL(std::string("built ") + "at run time");
       },
       "explicit failure: built at run time"},
      // Each operand is evaluated exactly once.
      {+[] {
         g_evaluations = 0;
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_EQ(++g_evaluations, 5);
       },
       "assertion failed: ++g_evaluations == 5\n   left: 1\n  right: 5"},
      // A swallowed failure still counts, and the first failure wins.
      {+[] {
         try {
           g_line = __LINE__ + 1;  // the line below
           PROCTOR_ASSERT(false);
         } catch (...) {
         }
         try {
           PROCTOR_FAIL("second");
         } catch (...) {
         }
       },
       "assertion failed: false"},
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, at(g_line) + std::string(c.expected));
  }
  EXPECT_EQ(g_evaluations, 1);
}

TEST(Assertions, PassingAssertionsEvaluateOnceAndLetTheTestPass) {
  g_evaluations = 0;
  const BodyOutcome outcome = run_body(+[] {
    PROCTOR_ASSERT(true);
    PROCTOR_ASSERT_EQ(++g_evaluations, 1);
    PROCTOR_ASSERT_NE(std::string("a"), "b");
    PROCTOR_ASSERT_LT(-1, 1u);
    PROCTOR_ASSERT_LE(2, 2);
    PROCTOR_ASSERT_GT(3.5, 3);
    PROCTOR_ASSERT_GE(std::string_view("b"), "a");
    PROCTOR_ASSERT_EQ(static_cast<std::uint64_t>(UINT64_MAX), UINT64_MAX);
  });
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(g_evaluations, 1);
}

TEST(Assertions, AreNotCaughtAsStandardExceptions) {
  g_caught_as_std_exception = false;
  const BodyOutcome outcome = run_body(+[] {
    try {
      PROCTOR_FAIL("through");
    } catch (const std::exception&) {
      g_caught_as_std_exception = true;
    }
  });
  EXPECT_FALSE(g_caught_as_std_exception);
  EXPECT_TRUE(outcome.failed);
  EXPECT_NE(outcome.message.find("explicit failure: through"), std::string::npos);
}

struct CustomError : std::logic_error {
  using std::logic_error::logic_error;
};
struct Thrown {
  int code;
};

TEST(RunBody, UncaughtExceptionsNameTheirType) {
  struct Case {
    void (*body)();
    std::string_view expected;
  };
  const Case cases[] = {
      {+[] { throw std::runtime_error("boom"); },
       "uncaught exception of type std::runtime_error: boom"},
      {+[] { throw CustomError("bad state"); },
       "uncaught exception of type proctor::(anonymous namespace)::CustomError: bad state"},
      {+[] { throw std::out_of_range(""); }, "uncaught exception of type std::out_of_range: "},
      {+[] { throw 42; }, "uncaught exception of type int"},
      {+[] { throw "plain text"; }, "uncaught exception of type char const*: plain text"},
      {+[] { throw Thrown{3}; },
       "uncaught exception of type proctor::(anonymous namespace)::Thrown"},
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, c.expected);
  }
}

TEST(RunBody, DynamicTypeOfAStandardException) {
  const BodyOutcome outcome = run_body(+[] {
    try {
      throw CustomError("inner");
    } catch (const std::logic_error&) {
      throw;  // rethrown as the object it is
    }
  });
  EXPECT_EQ(outcome.message,
            "uncaught exception of type proctor::(anonymous namespace)::CustomError: inner");
}

TEST(RunBody, EachRunStartsWithoutAFailure) {
  EXPECT_TRUE(run_body(+[] { PROCTOR_FAIL("first run"); }).failed);
  const BodyOutcome second = run_body(+[] {});
  EXPECT_FALSE(second.failed);
  EXPECT_FALSE(run_body(nullptr).failed);
}

}  // namespace
}  // namespace proctor

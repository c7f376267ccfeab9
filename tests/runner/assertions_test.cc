/*
 * Checks the text that describe gives for values, and the outcome that run_body gives for small
 * bodies made of PROCTOR_ checks. The bodies are lambdas without captures, turned into plain
 * function pointers, so they talk to their tests through globals: a body stores the line of the
 * check it is about to fail in g_line or g_lines. When run_body returns, the test builds the
 * expected "file:line: " prefix from that line and compares the whole message. The globals are
 * shared by the tests, so values left by one test are visible to the next until they are set
 * again.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <proctor/proctor.h>

#include "runtime/body.h"

namespace proctor {
namespace {

using detail::describe;

// The underlying type is a character type, so printing the value as it is would give a control
// character. The expected text is the number, 2.
enum class Color : unsigned char { kRed = 2 };
enum Plain { kMinusFive = -5 };

struct Point {
  int x, y;
};
// Point is also an aggregate with two fields. The expected text "(1, 2)", not "{1, 2}", shows that
// describe prefers a type's own stream operator to listing the fields.
std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << '(' << p.x << ", " << p.y << ')';
}

// Not an aggregate (a constructor of its own): its fields cannot be named.
struct Opaque {
  Opaque() : a(0), b(0) {}
  // Two longs of 8 bytes leave no padding, so after the constructor all 16 bytes are known zeros
  // and the byte dump can be compared exactly.
  long a, b;
};

void a_function() {}

TEST(Describe, NumbersAndBool) {
  EXPECT_EQ(describe(true), "true");
  EXPECT_EQ(describe(false), "false");
  EXPECT_EQ(describe(42), "42");
  EXPECT_EQ(describe(-7L), "-7");
  // The smallest value has no positive counterpart in its type, so code that negates first and
  // then prints the digits would overflow here.
  EXPECT_EQ(describe(LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(describe(ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(describe(static_cast<short>(-3)), "-3");
  // Byte-sized integers are numbers, not characters.
  EXPECT_EQ(describe(static_cast<signed char>(-3)), "-3");
  EXPECT_EQ(describe(static_cast<unsigned char>(200)), "200");
  EXPECT_EQ(describe(std::uint8_t{65}), "65");
  // Floating point: the shortest text that reads back as the same value.
  EXPECT_EQ(describe(0.1), "0.1");
  // The shortest digits are chosen for float itself. Widened to double first, the same value would
  // print as 0.10000000149011612.
  EXPECT_EQ(describe(0.1f), "0.1");
  EXPECT_EQ(describe(0.5L), "0.5");
  EXPECT_EQ(describe(1e300), "1e+300");
  // Minus zero equals zero in a comparison, so its sign has to be taken from the value's sign bit
  // to survive.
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
  // Inside single quotes a double quote stays as it is and a single quote is escaped; strings do
  // the reverse. Other control characters and bytes past ASCII take two hex digits: 0xff gives
  // \xff even where char is signed and the value is -1.
  const Case cases[] = {
      {'a', "'a'"},     {' ', "' '"},        {'"', "'\"'"},       {'\'', "'\\''"},
      {'\\', "'\\\\'"}, {'\n', "'\\n'"},     {'\t', "'\\t'"},     {'\r', "'\\r'"},
      {'\0', "'\\0'"},  {'\x1b', "'\\x1b'"}, {'\x7f', "'\\x7f'"}, {'\xff', "'\\xff'"},
  };
  // On a mismatch the character's code is printed, as many of these characters would not be
  // readable in the failure text.
  for (const auto& c : cases) EXPECT_EQ(describe(c.c), c.expected) << int(c.c);
  EXPECT_EQ(describe(u8'a'), "'a'");
  EXPECT_EQ(describe(L'a'), "'a'");
  EXPECT_EQ(describe(u'\n'), "'\\n'");
  // Past ASCII, a character of a wide type shows its code point with at least four hex digits:
  // U+00E9, but U+1F600 with five. ASCII characters look the same in every character type tried
  // here.
  EXPECT_EQ(describe(U'\u00e9'), "U+00E9");
  EXPECT_EQ(describe(U'\U0001F600'), "U+1F600");
  EXPECT_EQ(describe(u'\u20ac'), "U+20AC");
}

TEST(Describe, StringsAreQuotedAndEscaped) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Valid UTF-8 of two, three and four bytes passes through unchanged, while each byte of an
  // invalid sequence is escaped on its own. The invalid ones are a sequence cut short, an overlong
  // form, a surrogate (U+D800) and a value past U+10FFFF. The row with a NUL gives its length,
  // since a string_view made from the literal alone would stop at that NUL.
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
  // Three characters and no terminator: describe has to stop at the array's bound, as a search for
  // the NUL would run past it. The array after it has spare room, and there the text ends at the
  // first NUL.
  const char unterminated[3] = {'a', 'b', 'c'};
  const char early_end[6] = "ab";
  EXPECT_EQ(describe(text), "\"x\\\"y\"");
  // A null character pointer is shown by name; reading it as text would be undefined behaviour.
  EXPECT_EQ(describe(none), "nullptr");
  EXPECT_EQ(describe(mutable_text), "nullptr");
  EXPECT_EQ(describe(unterminated), "\"abc\"");
  EXPECT_EQ(describe(early_end), "\"ab\"");
  EXPECT_EQ(describe("literal"), "\"literal\"");
  EXPECT_EQ(describe(std::u8string(u8"\u00e9")), "\"\xc3\xa9\"");
  EXPECT_EQ(describe(std::u8string_view(u8"a")), "\"a\"");
}

TEST(Describe, ObjectsOfNoPrintableKindShowTheirBytes) {
  struct Small {
    unsigned char bytes[5];
  };
  // Bytes go in pairs joined by a hyphen, with a space between pairs, and an odd last byte stands
  // alone. The array member keeps this struct from being shown field by field.
  EXPECT_EQ(describe(Small{{1, 0x2a, 0xff, 0, 7}}), "5-byte object <01-2A FF-00 07>");
  // Past 132 bytes, the first 64 and the last 64, in pairs from even offsets.
  struct Large {
    unsigned char bytes[200];
  };
  Large large{};
  for (std::size_t i = 0; i < sizeof large.bytes; ++i) {
    // Each byte holds its own offset, so the dump tells which offsets were shown.
    large.bytes[i] = static_cast<unsigned char>(i);
  }
  const std::string shown = describe(large);
  EXPECT_TRUE(shown.starts_with("200-byte object <00-01 02-03 04-05")) << shown;
  // The head ends at offset 63 (0x3F) and the tail starts at 200 - 64 = 136 (0x88), so exactly the
  // 72 bytes between them are replaced by the dots.
  EXPECT_NE(shown.find(" 3C-3D 3E-3F ... 88-89 8A-8B "), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(" C4-C5 C6-C7>")) << shown;
  // Each half is 64 bytes of two digits with 63 separators between them, 64 * 3 - 1 = 191
  // characters. The 5 are the " ... " in the middle and the 1 is the closing bracket.
  EXPECT_EQ(shown.size(), std::string("200-byte object <").size() + 2 * (64 * 3 - 1) + 5 + 1);
}

namespace fields {
struct Pair {
  int number;
  std::string name;
};
struct Nested {
  Pair pair;
  std::vector<int> numbers;
  std::optional<double> ratio;
};
struct Empty {};
// The last member is a bit-field of four bits, range 0 to 15, so 9 fits. A bit-field has no
// address and cannot bind to a non-const reference, which limits how a printer may reach it.
struct Bits {
  bool flag;
  char letter;
  unsigned short small : 4;
};
// Each below keeps its bytes: a header cannot tell its fields for sure.
struct Refers {
  // A reference member: the test expects its bytes, and does not compare them, since how a
  // reference is stored is up to the implementation.
  const int& number;
};
// Has no member of its own; what it can be initialized with belongs to the base.
struct OnlyBase : Pair {};
// Because inner braces may be left out, this type accepts three initializers, {1, 2, 3}, though it
// has two fields. Counting initializers would give the wrong number.
struct WithArray {
  int numbers[2];
  int last;
};
// The base takes the place of one initializer but is not a field, so the number of initializers
// and the number of fields differ here as well.
struct Derived : Pair {
  int more;
};
// The unique_ptr makes the struct movable but not copyable.
struct MoveOnly {
  int first;
  std::unique_ptr<int> owned;
};
// One char for each letter from a to q, seventeen in all: a plain struct of this many fields is
// already shown as bytes.
struct Seventeen {
  char a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q;
};
// Nothing in a union says which member is active, and reading the wrong one is undefined
// behaviour, so bytes are all that can be shown.
union Either {
  int number;
  float real;
};
}  // namespace fields

TEST(Describe, AggregatesShowTheirFieldsInOrder) {
  EXPECT_EQ(describe(fields::Pair{1, "a"}), "{1, \"a\"}");
  // Field by field: g++ 12 at -O3 warns of the string in a nested brace
  // initialization, whose clean-up path it misreads.
  fields::Nested full{};
  full.pair = {2, "b"};
  full.numbers = {2, 3};
  full.ratio = 0.5;
  EXPECT_EQ(describe(full), "{{2, \"b\"}, [2, 3], 0.5}");
  // Empty members stay visible: an empty string gives "", an empty vector [], and an optional
  // without a value gives nullopt, so the positions of the fields do not shift.
  const fields::Nested blank{};
  EXPECT_EQ(describe(blank), "{{0, \"\"}, [], nullopt}");
  EXPECT_EQ(describe(fields::Empty{}), "{}");
  EXPECT_EQ(describe(fields::Bits{true, 'x', 9}), "{true, 'x', 9}");
  EXPECT_EQ(describe(std::vector<fields::Pair>{{1, "x"}, {2, "y"}}), "[{1, \"x\"}, {2, \"y\"}]");
}

TEST(Describe, AggregatesWhoseFieldsCannotBeToldShowTheirBytes) {
  // Looks only for the fixed words of the dump. The bytes themselves may be addresses or padding,
  // which differ from run to run.
  const auto bytes = [](const std::string& shown) {
    return shown.find("-byte object <") != std::string::npos;
  };
  EXPECT_TRUE(bytes(describe(fields::WithArray{{1, 2}, 3}))) << describe(fields::WithArray{});
  EXPECT_TRUE(bytes(describe(fields::Derived{{1, "a"}, 2})));
  EXPECT_TRUE(bytes(describe(fields::OnlyBase{{4, "d"}})));
  const int three = 3;
  EXPECT_TRUE(bytes(describe(fields::Refers{three})));
  EXPECT_TRUE(bytes(describe(fields::MoveOnly{1, nullptr})));
  EXPECT_TRUE(bytes(describe(fields::Seventeen{})));
  EXPECT_TRUE(bytes(describe(fields::Either{1})));
}

TEST(Describe, PointersEnumsAndOtherTypes) {
  EXPECT_EQ(describe(nullptr), "nullptr");
  // A made-up address that must never be read: the pointer is printed as a number, without looking
  // at what it points to.
  EXPECT_EQ(describe(reinterpret_cast<int*>(0x1234)), "0x1234");
  EXPECT_EQ(describe(reinterpret_cast<const void*>(0xdeadbeef)), "0xdeadbeef");
  EXPECT_EQ(describe(static_cast<const double*>(nullptr)), "nullptr");
  const std::string function = describe(&a_function);
  // The function's address is not known in advance, so only its form is checked: it begins with 0x
  // and, below, is not zero. A plain ostream would turn a function pointer into a bool and print
  // 1.
  EXPECT_EQ(function.rfind("0x", 0), 0u) << function;
  EXPECT_NE(function, "0x0");
  const int numbers[2] = {1, 2};
  EXPECT_EQ(describe(numbers), "[1, 2]");

  EXPECT_EQ(describe(Color::kRed), "2");
  EXPECT_EQ(describe(kMinusFive), "-5");
  // std::byte counts as a number: 0x41 is 65, not the letter A.
  EXPECT_EQ(describe(std::byte{0x41}), "65");

  EXPECT_EQ(describe(Point{1, 2}), "(1, 2)");
  EXPECT_EQ(describe(Opaque{}), "16-byte object <00-00 00-00 00-00 00-00 00-00 00-00 00-00 00-00>");
  EXPECT_EQ(describe(std::string_view("sv")), "\"sv\"");
}

TEST(Describe, RangesTuplesOptionalsAndVariants) {
  const std::vector<int> empty;
  // Forty elements are eight more than the 32 that are shown, so the text must end in "... (8
  // more)".
  std::vector<int> forty(40);
  for (std::size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<int>(i);
  std::string first_32 = "[0";
  for (int i = 1; i < 32; ++i) first_32 += ", " + std::to_string(i);
  const std::variant<int, std::string> text = std::string("held");
  const std::variant<std::monostate, int> nothing;
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Ranges use square brackets, and tuples and pairs, including the entries of a map, use round
  // ones. Optionals and variants show just the value they hold. The row of 33 sevens skips 95
  // characters: the opening bracket, 32 digits and 31 separators of two characters, which leaves
  // only the part after the 32nd element.
  const Case cases[] = {
      {describe(std::vector<int>{1, 2, 3}), "[1, 2, 3]"},
      {describe(empty), "[]"},
      {describe(std::vector<std::vector<int>>{{1}, {}, {2, 3}}), "[[1], [], [2, 3]]"},
      {describe(std::list<std::string>{"a", "b\n"}), "[\"a\", \"b\\n\"]"},
      {describe(std::set<char>{'x'}), "['x']"},
      {describe(std::map<int, std::string>{{1, "one"}, {2, "two"}}),
       "[(1, \"one\"), (2, \"two\")]"},
      {describe(std::vector<bool>{true, false}), "[true, false]"},
      {describe(std::vector<double>{0.1, 1e300}), "[0.1, 1e+300]"},
      // Only the first 32 elements are shown, the rest counted.
      {describe(forty), first_32 + ", ... (8 more)]"},
      {describe(std::vector<int>(33, 7)).substr(95), ", ... (1 more)]"},
      {describe(std::pair<int, const char*>{1, "a"}), "(1, \"a\")"},
      {describe(std::make_tuple(1, 'c', 2.5, std::string("s"))), "(1, 'c', 2.5, \"s\")"},
      {describe(std::tuple<>{}), "()"},
      {describe(std::optional<int>{}), "nullopt"},
      {describe(std::optional<std::string>{"x"}), "\"x\""},
      {describe(std::nullopt), "nullopt"},
      {describe(std::optional<std::vector<int>>{{4}}), "[4]"},
      {describe(text), "\"held\""},
      {describe(std::variant<int, std::string>{7}), "7"},
      {describe(nothing), "monostate"},
      {describe(std::wstring(L"w\u00e9")), "\"w\\u{E9}\""},
      {describe(std::u32string(U"a\"")), "\"a\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The line of the assertion a body ran last.
unsigned g_line = 0;
// Raised by operands with a side effect, so a check that evaluates its operand twice shows up as a
// wrong count.
int g_evaluations = 0;
bool g_caught_as_std_exception = false;

// The prefix that failure messages start with. The checks are in this same source file, so
// __FILE__ gives the same spelling here as at the check.
std::string at(unsigned line) { return std::string(__FILE__) + ':' + std::to_string(line) + ": "; }

TEST(Assertions, FailureMessages) {
  struct Case {
    // A plain function pointer, which is why the bodies begin with a unary plus and capture
    // nothing.
    void (*body)();
    std::string_view expected;  // after "file:line: "
  };
  const Case cases[] = {
      {+[] {
         // A message carries the line of its own check, so the check has to stay directly beneath
         // this assignment. A line put between the two makes the expected prefix wrong.
         g_line = __LINE__ + 1;  // the line below
         // Addition binds tighter than ==, so the left operand is the sum, and the message shows 2
         // and not 1.
         PROCTOR_ASSERT(1 + 1 == 3);
       },
       "assertion failed: 1 + 1 == 3\n   left: 2\n  right: 3"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The preprocessor takes the comma for the end of a macro argument, as it is not inside
         // parentheses. The expected text shows the expression whole again.
         PROCTOR_ASSERT(std::is_same_v<int, long>);
       },
       "assertion failed: std::is_same_v<int, long>\n  value: false"},
      {+[] {
         int value = 2;
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_EQ(value, 3);
       },
       "assertion failed: value == 3\n   left: 2\n  right: 3"},
      {+[] {
         const std::string s = "same";
         g_line = __LINE__ + 1;  // the line below
         // A string against a literal compares by content, so the equal texts make this fail.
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
         // The quoted source keeps the escape as it was typed, and the operand's value is escaped
         // again by describe. The comparison is decided by the first character, a before b.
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
         // The built-in == would convert -1 to unsigned, get 4294967295 and pass. Comparison by
         // value makes it fail.
         PROCTOR_ASSERT_EQ(-1, 4294967295u);
       },
       "assertion failed: -1 == 4294967295u\n   left: -1\n  right: 4294967295"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The reverse case: the built-in > would turn -1 into a huge number and hold.
         PROCTOR_ASSERT_GT(-1, 1u);
       },
       "assertion failed: -1 > 1u\n   left: -1\n  right: 1"},
      // Decomposed expressions show both operands of a top-level
      // comparison, and the value of anything else.
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(std::vector<int>{1, 2} == std::vector<int>{1, 3});
       },
       "assertion failed: std::vector<int>{1, 2} == std::vector<int>{1, 3}\n"
       "   left: [1, 2]\n  right: [1, 3]"},
      {+[] {
         const std::optional<int> none;
         g_line = __LINE__ + 1;  // the line below
         // An empty optional equals nullopt, so != is false and both sides print the same text.
         PROCTOR_ASSERT(none != std::nullopt);
       },
       "assertion failed: none != std::nullopt\n   left: nullopt\n  right: nullopt"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The comparison written inside a plain PROCTOR_ASSERT follows the same by-value rule as
         // the macros that take two operands.
         PROCTOR_ASSERT(-1 > 1u);
       },
       "assertion failed: -1 > 1u\n   left: -1\n  right: 1"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(std::string("b") <= "a");
       },
       "assertion failed: std::string(\"b\") <= \"a\"\n   left: \"b\"\n  right: \"a\""},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(2.5 < 1);
       },
       "assertion failed: 2.5 < 1\n   left: 2.5\n  right: 1"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(1 >= 2);
       },
       "assertion failed: 1 >= 2\n   left: 1\n  right: 2"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT(3 != 3);
       },
       "assertion failed: 3 != 3\n   left: 3\n  right: 3"},
      {+[] {
         const int* p = nullptr;
         g_line = __LINE__ + 1;  // the line below
         // Without a comparison the pointer itself is tested for truth, and it is still shown as a
         // pointer, not as false.
         PROCTOR_ASSERT(p);
       },
       "assertion failed: p\n  value: nullptr"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // 6 is 110 in binary and 1 is 001, so the result is 0. The operator is not a comparison,
         // so the message has one value line in place of left and right.
         PROCTOR_ASSERT(6u & 1u);
       },
       "assertion failed: 6u & 1u\n  value: 0"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The conditional operator binds more loosely than the comparisons around it, so it is
         // the top of the expression. 2 + 2 == 5 is false, which selects 1 > 2, and the result is
         // one false value.
         PROCTOR_ASSERT(2 + 2 == 5 ? true : 1 > 2);
       },
       "assertion failed: 2 + 2 == 5 ? true : 1 > 2\n  value: false"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The outer parentheses reduce the whole condition to one bool before the check sees it,
         // so its operands are not shown.
         PROCTOR_ASSERT((1 == 1 && 2 == 3));
       },
       "assertion failed: (1 == 1 && 2 == 3)\n  value: false"},
      {+[] {
         g_evaluations = 0;
         g_line = __LINE__ + 1;  // the line below
         // The left value is 1, which shows that the operand was not evaluated a second time to
         // build the message.
         PROCTOR_ASSERT(++g_evaluations == 5);
       },
       "assertion failed: ++g_evaluations == 5\n   left: 1\n  right: 5"},
      // The non-fatal twins say so.
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_EXPECT(1 == 2);
       },
       "expectation failed: 1 == 2\n   left: 1\n  right: 2"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_EXPECT_GE(1, 2u);
       },
       "expectation failed: 1 >= 2u\n   left: 1\n  right: 2"},
      // Tolerances: both values, the difference and the tolerance.
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The sum is 0.30000000000000004, about 5.6e-17 away from 0.3: a tiny difference, but
         // above the tolerance of 1e-17.
         PROCTOR_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-17);
       },
       "assertion failed: |0.1 + 0.2 - 0.3| <= 1e-17\n   left: 0.30000000000000004\n"
       "  right: 0.3\n   diff: 5.551115123125783e-17\n    tol: 1e-17"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_EXPECT_NEAR(1.5f, 1, 0.25);
       },
       "expectation failed: |1.5f - 1| <= 0.25\n   left: 1.5\n  right: 1\n   diff: 0.5\n"
       "    tol: 0.25"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // Every ordered comparison with NaN is false, so a test written as "difference >
         // tolerance" would let this pass. It has to fail.
         PROCTOR_ASSERT_NEAR(std::nan(""), 0.0, 1.0);
       },
       "assertion failed: |std::nan(\"\") - 0.0| <= 1.0\n   left: nan\n  right: 0\n"
       "   diff: nan\n    tol: 1"},
      // Exceptions: what was expected, and what happened instead.
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_THROWS(g_evaluations += 1, std::runtime_error);
       },
       "assertion failed: g_evaluations += 1 throws std::runtime_error\n"
       "  but nothing was thrown"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // logic_error and runtime_error are siblings below std::exception, so neither is caught
         // as the other. The message names the type that came and its text.
         PROCTOR_EXPECT_THROWS(throw std::logic_error("bad"), std::runtime_error);
       },
       "expectation failed: throw std::logic_error(\"bad\") throws std::runtime_error\n"
       "  but it threw std::logic_error: bad"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_THROWS(throw 3, std::exception);
       },
       "assertion failed: throw 3 throws std::exception\n  but it threw int"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_THROWS_WITH(throw std::out_of_range("index 9"), "index 8");
       },
       "assertion failed: throw std::out_of_range(\"index 9\") throws a message containing "
       "\"index 8\"\n  but it threw std::out_of_range: index 9"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // An int carries no message, so there is nothing to search. The digits of its value do
         // not count as text.
         PROCTOR_EXPECT_THROWS_WITH(throw 404, "404");
       },
       "expectation failed: throw 404 throws a message containing \"404\"\n"
       "  but it threw int, which has no message"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The thing under test may be a statement of type void, not only an expression with a
         // value.
         PROCTOR_ASSERT_THROWS_WITH((void)0, std::string("text"));
       },
       "assertion failed: (void)0 throws a message containing \"text\"\n"
       "  but nothing was thrown"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         PROCTOR_ASSERT_NO_THROW(throw std::string("as a string"));
       },
       "assertion failed: throw std::string(\"as a string\") throws nothing\n"
       "  but it threw std::string: as a string"},
      {+[] {
         g_line = __LINE__ + 1;  // the line below
         // The text after the type is the standard library's own wording, here that of libstdc++,
         // so this row holds only with that library.
         PROCTOR_EXPECT_NO_THROW(std::vector<int>{1, 2}.at(2));
       },
       "expectation failed: std::vector<int>{1, 2}.at(2) throws nothing\n"
       "  but it threw std::out_of_range: vector::_M_range_check: __n (which is 2) >= "
       "this->size() (which is 2)"},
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
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    EXPECT_TRUE(outcome.failed);
    // The expected prefix can be built only after run_body returns, because the body is what sets
    // g_line.
    EXPECT_EQ(outcome.message, at(g_line) + std::string(c.expected));
  }
}

TEST(Assertions, PassingAssertionsEvaluateOnceAndLetTheTestPass) {
  g_evaluations = 0;
  const BodyOutcome outcome = run_body(+[] {
    PROCTOR_ASSERT(true);
    PROCTOR_ASSERT_EQ(++g_evaluations, 1);
    PROCTOR_ASSERT_NE(std::string("a"), "b");
    // True by value, though the built-in < would convert -1 to unsigned and say no.
    PROCTOR_ASSERT_LT(-1, 1u);
    PROCTOR_ASSERT_LE(2, 2);
    PROCTOR_ASSERT_GT(3.5, 3);
    PROCTOR_ASSERT_GE(std::string_view("b"), "a");
    PROCTOR_ASSERT_EQ(static_cast<std::uint64_t>(UINT64_MAX), UINT64_MAX);
    PROCTOR_ASSERT(++g_evaluations == 2);
    PROCTOR_EXPECT(std::vector<int>{1, 2} != std::vector<int>{2, 1});
    PROCTOR_ASSERT(-1 < 1u);
    PROCTOR_ASSERT(6u & 2u);
    PROCTOR_ASSERT(std::optional<int>(3) == 3);
    PROCTOR_EXPECT_NE(++g_evaluations, 0);
    PROCTOR_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-15);
    // Infinity minus infinity is NaN, which is within no tolerance, so equal values have to be
    // accepted before the difference is looked at.
    PROCTOR_ASSERT_NEAR(std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity(), 0);
    // The difference is 2 and so is the tolerance: the bound is inclusive.
    PROCTOR_EXPECT_NEAR(10, 12, 2);
    // out_of_range derives from logic_error, and an exception of a derived type counts as the
    // expected one.
    PROCTOR_ASSERT_THROWS(throw std::out_of_range("x"), std::logic_error);
    PROCTOR_EXPECT_THROWS(throw 3, int);
    PROCTOR_ASSERT_THROWS_WITH(throw std::runtime_error("a long message"), "long");
    // Besides standard exceptions, thrown character pointers, strings and string views have a
    // message that can be searched.
    PROCTOR_ASSERT_THROWS_WITH(throw "plain text", "plain");
    PROCTOR_ASSERT_THROWS_WITH(throw std::string("a string"), std::string("str"));
    PROCTOR_ASSERT_THROWS_WITH(throw std::string_view("a view"), "view");
    PROCTOR_ASSERT_NO_THROW(++g_evaluations);
  });
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.message, "");
  // Four operands above raise the counter once each: the ones in ASSERT_EQ, ASSERT, EXPECT_NE and
  // ASSERT_NO_THROW. Any other total means that one was skipped or evaluated twice.
  EXPECT_EQ(g_evaluations, 4);
}

TEST(Assertions, AreNotCaughtAsStandardExceptions) {
  g_caught_as_std_exception = false;
  const BodyOutcome outcome = run_body(+[] {
    try {
      // What a fatal check throws must not derive from std::exception. If it did, code under test
      // with a handler such as the one below would swallow the failure and carry on.
      PROCTOR_FAIL("through");
    } catch (const std::exception&) {
      g_caught_as_std_exception = true;
    }
  });
  EXPECT_FALSE(g_caught_as_std_exception);
  EXPECT_TRUE(outcome.failed);
  EXPECT_NE(outcome.message.find("explicit failure: through"), std::string::npos);
}

// The lines of the checks a body ran, in order.
std::vector<unsigned> g_lines;
// Set by the last statement of a body, so a test can tell whether the body ran on past a check or
// was ended by it.
bool g_reached_the_end = false;

// Joins the messages with newlines and puts the prefix for g_lines[i] before message i. With more
// messages than recorded lines, at() throws, and the test fails instead of reading past the end.
std::string failures_at(const std::vector<std::string>& messages) {
  std::string text;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i != 0) text += '\n';
    text += at(g_lines.at(i)) + messages[i];
  }
  return text;
}

int element(int index) {
  // The valid indexes end at 2, so element(3) throws "index 3 of 3". The text carries the index,
  // so a test can tell which of two operands threw.
  if (index > 2) throw std::out_of_range("index " + std::to_string(index) + " of 3");
  return index;
}

int checks_then_throws() {
  // Passes, as element(1) is 1. It runs while the outer check's expression is being evaluated, so
  // for a while two checks are in progress.
  PROCTOR_EXPECT_EQ(element(1), 1);
  throw std::logic_error("after a check that passed");
}

TEST(Assertions, AnExceptionFromACheckIsReportedAtThatCheck) {
  struct Case {
    void (*body)();
    std::string expected;  // after "file:line: " of the line in g_lines
  };
  static const std::string threw = "\n  threw: std::out_of_range: index 3 of 3";
  const Case cases[] = {
      {+[] {
         // Assigns a list of one, replacing what earlier bodies left, so the expected line is
         // always at index 0.
         g_lines = {__LINE__ + 1};
         PROCTOR_ASSERT(element(3) == 1);
       },
       "assertion failed: element(3) == 1" + threw},
      {+[] {
         g_lines = {__LINE__ + 1};
         PROCTOR_EXPECT_EQ(element(3), element(1));
       },
       "expectation failed: element(3) == element(1)" + threw},
      {+[] {
         g_lines = {__LINE__ + 1};
         // The left operand is fine and the right one throws, index 4 being past 2. The message
         // names the whole comparison and the exception, but no values.
         PROCTOR_ASSERT_GE(element(0), element(4) - 1);
       },
       "assertion failed: element(0) >= element(4) - 1\n  threw: std::out_of_range: index 4 of 3"},
      {+[] {
         g_lines = {__LINE__ + 1};
         PROCTOR_EXPECT_NEAR(element(3), 1.0, 0.5);
       },
       "expectation failed: |element(3) - 1.0| <= 0.5" + threw},
      // A check inside another's expression gives the mark back.
      {+[] {
         g_lines = {__LINE__ + 1};
         PROCTOR_ASSERT(checks_then_throws() == 0);
       },
       "assertion failed: checks_then_throws() == 0\n  threw: std::logic_error: after a check "
       "that passed"},
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, at(g_lines.at(0)) + c.expected);
  }
  // Past a passing check, an exception is the body's own.
  const BodyOutcome outcome = run_body(+[] {
    // Once this check has passed it must no longer count as the one in progress, or the throw from
    // the next statement would be blamed on it.
    PROCTOR_EXPECT_EQ(element(2), 2);
    (void)element(5);
  });
  // run_body got no place as a second argument here, so the message starts directly with the
  // exception.
  EXPECT_EQ(outcome.message, "uncaught exception of type std::out_of_range: index 5 of 3");
}

// Text that looks the same in a message at two addresses.
char g_copy[] = "ab";
const char* const g_other = "xy";

TEST(Assertions, CharacterPointersWithEqualTextSayTheyWereComparedByAddress) {
  const std::string note =
      "\n   note: both are character pointers, compared by address: the text is the same, at "
      "two addresses; to compare the text, write std::string_view(a) == b";
  struct Case {
    void (*body)();
    std::string expected;  // after "file:line: "
  };
  const Case cases[] = {
      {+[] {
         // The array has its own storage, so its address differs from that of the literal "ab"
         // though the characters are equal. The comparison of pointers therefore fails on what
         // looks like equal text.
         const char* copy = g_copy;
         g_line = __LINE__ + 1;
         PROCTOR_EXPECT_EQ(copy, "ab");
       },
       "expectation failed: copy == \"ab\"\n   left: \"ab\"\n  right: \"ab\"" + note},
      {+[] {
         const char* copy = g_copy;
         g_line = __LINE__ + 1;
         PROCTOR_EXPECT("ab" == copy);
       },
       "expectation failed: \"ab\" == copy\n   left: \"ab\"\n  right: \"ab\"" + note},
      // Different text, or another comparison: no note.
      {+[] {
         const char* copy = g_copy;
         g_line = __LINE__ + 1;
         // The two texts differ, so the values already explain the failure and no note is added.
         PROCTOR_EXPECT_EQ(copy, g_other);
       },
       "expectation failed: copy == g_other\n   left: \"ab\"\n  right: \"xy\""},
      {+[] {
         const char* copy = g_copy;
         g_line = __LINE__ + 1;
         // Both sides are the same address, so != fails rightly and the note about two addresses
         // would be untrue.
         PROCTOR_EXPECT_NE(copy, g_copy);
       },
       "expectation failed: copy != g_copy\n   left: \"ab\"\n  right: \"ab\""},
      {+[] {
         const char* copy = g_copy;
         g_line = __LINE__ + 1;
         // "ab" is only the start of "abc". The texts have to be equal to their ends for the note
         // to appear.
         PROCTOR_EXPECT_EQ(copy, "abc");
       },
       "expectation failed: copy == \"abc\"\n   left: \"ab\"\n  right: \"abc\""},
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, at(g_line) + c.expected);
  }
}

// A value whose stream operator throws.
struct Unprintable {
  int id;
  // Comparing works and only printing throws, so the check first fails as it should, and the
  // trouble begins when its message is built.
  bool operator==(const Unprintable& other) const { return id == other.id; }
};
std::ostream& operator<<(std::ostream&, const Unprintable&) {
  throw std::runtime_error("no printing today");
}

TEST(NonFatalChecks, AValueThatCannotBePrintedStillFailsItsCheckAndTheTestGoesOn) {
  g_lines.clear();
  g_reached_the_end = false;
  const BodyOutcome outcome = run_body(+[] {
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT_EQ(Unprintable{1}, Unprintable{2});
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT_EQ(3, 4);
    g_reached_the_end = true;
  });
  EXPECT_TRUE(g_reached_the_end);
  EXPECT_TRUE(outcome.failed);
  const std::string unprintable =
      "(cannot be shown: its operator<< threw std::runtime_error: no printing today)";
  EXPECT_EQ(outcome.message,
            failures_at({"expectation failed: Unprintable{1} == Unprintable{2}\n   left: " +
                             unprintable + "\n  right: " + unprintable,
                         "expectation failed: 3 == 4\n   left: 3\n  right: 4"}));
}

TEST(NonFatalChecks, EveryFailureInOrderThenWhatEndedTheTest) {
  g_lines.clear();
  g_reached_the_end = false;
  BodyOutcome outcome = run_body(+[] {
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT_EQ(1, 2);
    // Passes, so it adds no message, and no line is recorded for it. Recording one would shift the
    // prefixes of the later failures.
    PROCTOR_EXPECT(true);
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT(std::string("a") == "b");
    g_lines.push_back(__LINE__ + 1);  // the line below
    // The fatal check ends the body, so the flag on the next line stays false, while the two
    // earlier failures are still in the message.
    PROCTOR_ASSERT(false);
    g_reached_the_end = true;
  });
  EXPECT_FALSE(g_reached_the_end);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            failures_at({"expectation failed: 1 == 2\n   left: 1\n  right: 2",
                         "expectation failed: std::string(\"a\") == \"b\"\n   left: \"a\"\n"
                         "  right: \"b\"",
                         "assertion failed: false\n  value: false"}));

  // Failures alone: the body runs to its end and still fails.
  g_lines.clear();
  outcome = run_body(+[] {
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT_NEAR(1.0, 2.0, 0.5);
    g_reached_the_end = true;
  });
  // The flag was still false from the first half, so only this second body can have set it.
  EXPECT_TRUE(g_reached_the_end);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            failures_at({"expectation failed: |1.0 - 2.0| <= 0.5\n   left: 1\n  right: 2\n"
                         "   diff: 1\n    tol: 0.5"}));
}

TEST(NonFatalChecks, AnUncaughtExceptionFollowsTheFailuresUnlessAFatalOneCameFirst) {
  g_lines.clear();
  // The second argument of run_body is the prefix for an uncaught exception, which has no line of
  // its own. Failed checks keep the lines at which they stand.
  BodyOutcome outcome = run_body(
      +[] {
        g_lines.push_back(__LINE__ + 1);  // the line below
        PROCTOR_EXPECT(1 > 2);
        throw std::runtime_error("then this");
      },
      "test.cc:7: ");
  EXPECT_EQ(outcome.message, failures_at({"expectation failed: 1 > 2\n   left: 1\n  right: 2"}) +
                                 "\ntest.cc:7: uncaught exception of type std::runtime_error: "
                                 "then this");

  // After a fatal failure the exception is the test's reaction to it.
  g_lines.clear();
  outcome = run_body(
      +[] {
        try {
          g_lines.push_back(__LINE__ + 1);  // the line below
          PROCTOR_ASSERT(1 > 2);
        } catch (...) {
          // Replaces the failure in flight with another exception. The message must still be the
          // failed assertion alone, without an "uncaught exception" line after it.
          throw std::runtime_error("cleaning up");
        }
      },
      "test.cc:7: ");
  EXPECT_EQ(outcome.message, failures_at({"assertion failed: 1 > 2\n   left: 1\n  right: 2"}));

  // Alone, it names the test's file and line.
  outcome = run_body(
      +[] { throw 5; }, "test.cc:7: ");
  // With no failed check before it, the exception is the whole message, and an int adds no text
  // after its type.
  EXPECT_EQ(outcome.message, "test.cc:7: uncaught exception of type int");
}

TEST(NonFatalChecks, ASwallowedFatalFailureAndTheOnesAfterItAllCount) {
  g_lines.clear();
  const BodyOutcome outcome = run_body(+[] {
    try {
      g_lines.push_back(__LINE__ + 1);  // the line below
      // The handler swallows the exception but not the failure: a check records its failure when
      // it fails, not when the exception reaches run_body.
      PROCTOR_ASSERT(false);
    } catch (...) {
    }
    try {
      g_lines.push_back(__LINE__ + 1);  // the line below
      PROCTOR_FAIL("second");
    } catch (...) {
    }
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_EXPECT_EQ('a', 'b');
  });
  EXPECT_EQ(outcome.message,
            failures_at({"assertion failed: false\n  value: false", "explicit failure: second",
                         "expectation failed: 'a' == 'b'\n   left: 'a'\n"
                         "  right: 'b'"}));
}

TEST(NonFatalChecks, PastAHundredFailuresTheRestAreCounted) {
  // Each failure takes three lines; the count takes one.
  struct Case {
    void (*body)();
    // The number of lines in the whole message: 100 failures of three lines make 300, the count
    // adds one, and a final fatal failure adds one more, 302.
    std::size_t lines;
    std::string_view tail;
    bool ended_by_fail = false;
  };
  // No i from 0 up is below 0, so each pass of a loop is one failure, and the hundredth shows 99.
  // From 150 failures 50 are left to count; 101 leave one, written in the singular; exactly 100
  // leave none and there is no count line.
  const Case cases[] = {
      {+[] {
         for (int i = 0; i < 150; ++i) PROCTOR_EXPECT_LT(i, 0);
       },
       301, "\n   left: 99\n  right: 0\n... and 50 more failures"},
      {+[] {
         for (int i = 0; i < 101; ++i) PROCTOR_EXPECT_LT(i, 0);
       },
       301, "\n   left: 99\n  right: 0\n... and 1 more failure"},
      {+[] {
         for (int i = 0; i < 100; ++i) PROCTOR_EXPECT_LT(i, 0);
       },
       300, "\n   left: 99\n  right: 0"},
      // The failure that ended the test is shown past the count.
      {+[] {
         for (int i = 0; i < 120; ++i) PROCTOR_EXPECT_LT(i, 0);
         PROCTOR_FAIL("the end");
       },
       302, "\n   left: 99\n  right: 0\n... and 20 more failures\n", true},
  };
  for (const auto& c : cases) {
    const BodyOutcome outcome = run_body(c.body);
    ASSERT_TRUE(outcome.failed);
    const std::string& m = outcome.message;
    // The message has no newline at its end, so it has one line more than it has newlines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(m.begin(), m.end(), '\n')) + 1, c.lines);
    const std::string tail(c.tail);
    if (c.ended_by_fail) {
      // Here the count is not the end of the message, as the fatal failure follows it, so the tail
      // is looked for anywhere and the end is checked on its own.
      EXPECT_NE(m.find(tail), std::string::npos) << m.substr(m.size() - 200);
      EXPECT_TRUE(m.ends_with("explicit failure: the end")) << m.substr(m.size() - 200);
    } else {
      EXPECT_TRUE(m.ends_with(tail)) << m.substr(m.size() - 200);
    }
  }
}

// The parts one after another (g++ 12 sees a false overlap in a literal
// added to a long temporary string).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

TEST(NonFatalChecks, HugeValuesAndScopedMessagesAreBoundedLineByLine) {
  // A 1 MB string compared twenty times under a 500 KB scoped message: each
  // long line keeps 3,072 bytes of its start and 1,024 of its end, cut at
  // whole UTF-8 sequences.
  static const std::string huge = joined({"<", std::string(1'000'000, 'x'), ">"});
  // In the info line ("   info: [" first), the euro sign's three bytes
  // start at 3,071, across the head's cut; the e with acute's two end at
  // 1,024 from the end, across the tail's. Both go with the middle.
  static const std::string info =
      joined({"[", std::string(3061, 'i'), "\u20ac", std::string(500'000, 'j'), "\u00e9",
              std::string(1022, 'k'), "]"});
  // The lambda captures nothing and can still use both strings because they are static.
  const BodyOutcome outcome = run_body(+[] {
    PROCTOR_INFO(info);
    for (int i = 0; i < 20; ++i) PROCTOR_EXPECT_EQ(huge, std::string("short"));
  });
  ASSERT_TRUE(outcome.failed);
  const std::string& m = outcome.message;
  // The line is its 9-character label "   left: ", the string of 1,000,002 bytes and two quotes,
  // 1,000,013 in all. Without 3,072 and 1,024 bytes, 995,917 are left out. The label, a quote and
  // "<" take 11 bytes of the head, which leaves 3,061 for the x's.
  const std::size_t left_size = 9 + huge.size() + 2;
  const std::string left_line = joined({"   left: \"<", std::string(3061, 'x'), "[... ",
                                        std::to_string(left_size - 1024 - 3072),
                                        " bytes left out ...]", std::string(1022, 'x'), ">\""});
  // The head keeps 3,071 bytes and the tail 1,023, each one short of its limit because a character
  // straddles the cut. The rest is 3 + 500,000 + 2 = 500,005 bytes, the middle with both
  // characters whole.
  const std::size_t info_size = 9 + info.size();
  const std::string info_line = joined({"   info: [", std::string(3061, 'i'), "[... ",
                                        std::to_string(info_size - 1023 - 3071),
                                        " bytes left out ...]", std::string(1022, 'k'), "]"});
  const std::string each = joined({"\n", left_line, "\n  right: \"short\"\n", info_line});
  std::size_t found = 0;
  // Counts how often the block of lines occurs by searching again from one past each hit.
  for (auto at = m.find(each); at != std::string::npos; at = m.find(each, at + 1)) ++found;
  EXPECT_EQ(found, 20U) << m.substr(0, 9000);
  // Each failure has four lines: the expression, left, right and info.
  EXPECT_EQ(std::count(m.begin(), m.end(), '\n') + 1, 20 * 4);
  // The two shortened lines take about 4,130 bytes each, so 8,500 a failure leaves a little room
  // for the short lines.
  EXPECT_LT(m.size(), 20U * 8500U);
}

int asserts_inside() {
  PROCTOR_ASSERT_EQ(1, 2);
  return 0;
}

TEST(ExceptionChecks, AFailedAssertionInsideTheStatementEndsTheTest) {
  g_reached_the_end = false;
  const BodyOutcome outcome = run_body(+[] {
    // The assertion's own exception is neither the expected one nor a wrong one. It has to pass
    // through the check and end the body, so the next check does not run.
    PROCTOR_EXPECT_THROWS(asserts_inside(), std::exception);
    PROCTOR_EXPECT_NO_THROW(asserts_inside());
    g_reached_the_end = true;
  });
  EXPECT_FALSE(g_reached_the_end);
  // Two newlines make three lines, the message of the inner assertion alone. The check around it
  // adds no failure of its own.
  EXPECT_EQ(std::count(outcome.message.begin(), outcome.message.end(), '\n'), 2) << outcome.message;
  EXPECT_NE(outcome.message.find("assertion failed: 1 == 2"), std::string::npos);
}

TEST(ScopedInfo, AttachedToFailuresInScopeInnermostLast) {
  g_lines.clear();
  const BodyOutcome outcome = run_body(+[] {
    {
      // The parts are put together with nothing between them. Text and characters appear without
      // quotes, while other values look as describe shows them, such as [1] and true.
      PROCTOR_INFO("row ", std::string("b"), ' ', 2.5, " ", std::vector<int>{1}, " ", true);
      {
        PROCTOR_INFO("inner");
        // A null character pointer must not be read as text. It prints the same word as nullptr,
        // and the two run together.
        PROCTOR_INFO(nullptr, static_cast<const char*>(nullptr));
        g_lines.push_back(__LINE__ + 1);  // the line below
        PROCTOR_EXPECT(false);
      }
      g_lines.push_back(__LINE__ + 1);  // the line below
      // The two inner messages ended with their block, so only the row message is still attached.
      PROCTOR_EXPECT_EQ(1, 2);
    }
    g_lines.push_back(__LINE__ + 1);  // the line below
    PROCTOR_ASSERT(false);
  });
  EXPECT_EQ(outcome.message,
            failures_at({"expectation failed: false\n  value: false\n   info: row b 2.5 [1] true\n"
                         "   info: inner\n   info: nullptrnullptr",
                         "expectation failed: 1 == 2\n   left: 1\n  right: 2\n"
                         "   info: row b 2.5 [1] true",
                         "assertion failed: false\n  value: false"}));
}

TEST(Threads, ChecksOnThreadsTheTestStartsAreRecordedWithTheirOwnInfo) {
  const BodyOutcome outcome = run_body(+[] {
    PROCTOR_INFO("main thread");
    // Info belongs to the thread that gave it: the failure here carries "first thread" but not
    // "main thread", though that one is still in scope in the body.
    std::thread first([] {
      PROCTOR_INFO("first thread");
      PROCTOR_EXPECT_EQ(1, 2);
    });
    // Joined before the second thread starts, so the order of the two failures is fixed.
    first.join();
    std::thread second([] {
      try {
        // A fatal check throws on this thread too. An exception that leaves a thread's function
        // ends the whole process, hence the handler around it.
        PROCTOR_ASSERT_EQ(3, 4);
      } catch (...) {
      }
    });
    second.join();
  });
  EXPECT_TRUE(outcome.failed);
  const std::string& m = outcome.message;
  const auto first = m.find(
      "expectation failed: 1 == 2\n   left: 1\n  right: 2\n"
      "   info: first thread\n");
  const auto second = m.find("assertion failed: 3 == 4\n   left: 3\n  right: 4");
  EXPECT_NE(first, std::string::npos) << m;
  EXPECT_LT(first, second) << m;
  EXPECT_EQ(m.find("main thread"), std::string::npos) << m;
  // Nothing follows the second failure, so the first thread's info did not carry over to it.
  EXPECT_TRUE(m.ends_with("right: 4")) << m;
}

// Derives from a standard exception, so a handler for logic_error catches it, yet reports must
// name this type.
struct CustomError : std::logic_error {
  using std::logic_error::logic_error;
};
// Has no base and no text, so a report can give only its type.
struct Thrown {
  int code;
};

TEST(RunBody, UncaughtExceptionsNameTheirType) {
  struct Case {
    void (*body)();
    std::string_view expected;
  };
  // A colon and the text follow the type when the exception has a message, even an empty one:
  // out_of_range("") leaves ": " at the end. An int or a Thrown has none, and there the type ends
  // the line. A thrown literal is a pointer, shown as char const*.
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
      // A bare throw passes on the original object. Throwing the caught reference by name would
      // copy just its logic_error part, and the report would name that type.
      throw;  // rethrown as the object it is
    }
  });
  EXPECT_EQ(outcome.message,
            "uncaught exception of type proctor::(anonymous namespace)::CustomError: inner");
}

TEST(RunBody, EachRunStartsWithoutAFailure) {
  // Leaves a failure behind on purpose, so that the empty body run next shows whether the state is
  // cleared between runs.
  EXPECT_TRUE(run_body(+[] { PROCTOR_FAIL("first run"); }).failed);
  const BodyOutcome second = run_body(+[] {});
  EXPECT_FALSE(second.failed);
  // A null body is accepted: nothing is called and the outcome is not a failure.
  EXPECT_FALSE(run_body(nullptr).failed);
}

}  // namespace
}  // namespace proctor

namespace proctor {
namespace {

// Each comparison, ASSERT and EXPECT, with its left operand below, equal to
// and above the right one: passes exactly where the relation holds.
int g_left = 0;
// Fixed, while the left operand is a variable that the test sets before each run. The bodies
// capture nothing, so both have to be globals.
const int g_right = 5;

struct ComparisonCase {
  const char* name;
  void (*body)();
  // Expected truth with a left operand of 4, 5 and 6 against 5. For <= that is true, true, false.
  bool below, equal, above;  // whether it holds
};

TEST(Assertions, EveryComparisonBelowAtAndAboveEquality) {
  const ComparisonCase cases[] = {
      {"ASSERT_EQ", +[] { PROCTOR_ASSERT_EQ(g_left, g_right); }, false, true, false},
      {"ASSERT_NE", +[] { PROCTOR_ASSERT_NE(g_left, g_right); }, true, false, true},
      {"ASSERT_LT", +[] { PROCTOR_ASSERT_LT(g_left, g_right); }, true, false, false},
      {"ASSERT_LE", +[] { PROCTOR_ASSERT_LE(g_left, g_right); }, true, true, false},
      {"ASSERT_GT", +[] { PROCTOR_ASSERT_GT(g_left, g_right); }, false, false, true},
      {"ASSERT_GE", +[] { PROCTOR_ASSERT_GE(g_left, g_right); }, false, true, true},
      {"EXPECT_EQ", +[] { PROCTOR_EXPECT_EQ(g_left, g_right); }, false, true, false},
      {"EXPECT_NE", +[] { PROCTOR_EXPECT_NE(g_left, g_right); }, true, false, true},
      {"EXPECT_LT", +[] { PROCTOR_EXPECT_LT(g_left, g_right); }, true, false, false},
      {"EXPECT_LE", +[] { PROCTOR_EXPECT_LE(g_left, g_right); }, true, true, false},
      {"EXPECT_GT", +[] { PROCTOR_EXPECT_GT(g_left, g_right); }, false, false, true},
      {"EXPECT_GE", +[] { PROCTOR_EXPECT_GE(g_left, g_right); }, false, true, true},
      {"ASSERT(<)", +[] { PROCTOR_ASSERT(g_left < g_right); }, true, false, false},
      {"ASSERT(<=)", +[] { PROCTOR_ASSERT(g_left <= g_right); }, true, true, false},
      {"ASSERT(>)", +[] { PROCTOR_ASSERT(g_left > g_right); }, false, false, true},
      {"ASSERT(>=)", +[] { PROCTOR_ASSERT(g_left >= g_right); }, false, true, true},
      {"EXPECT(==)", +[] { PROCTOR_EXPECT(g_left == g_right); }, false, true, false},
      {"EXPECT(!=)", +[] { PROCTOR_EXPECT(g_left != g_right); }, true, false, true},
  };
  for (const auto& c : cases) {
    // The three left values are the nearest ones around 5, so a check that confused < with <=
    // would be caught by the middle row.
    const std::pair<int, bool> rows[] = {{4, c.below}, {5, c.equal}, {6, c.above}};
    for (const auto& [left, holds] : rows) {
      g_left = left;
      // The check fails exactly when the relation does not hold, so the flag is compared with the
      // negation. With 18 checks and three values this makes 54 runs.
      EXPECT_EQ(run_body(c.body).failed, !holds) << c.name << " with " << left << " and 5";
    }
  }
}

}  // namespace
}  // namespace proctor

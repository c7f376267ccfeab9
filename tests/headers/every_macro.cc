// Every public macro of <proctor/proctor.h>, with operands of the kinds that
// make compilers warn inside generic code: mixed signedness, integers against
// floating point, float against double, exact floating-point equality,
// characters, enumerations, pointers and strings. Compiled, never run, by
// check_strict_warnings.cmake under strict warning sets with -Werror, with
// proctor's headers after the standard ones and (PROCTOR_HEADERS_FIRST)
// before them, where the header declares the standard types it names.

// NOLINTBEGIN(llvm-include-order)
#if defined(PROCTOR_HEADERS_FIRST)
#include <proctor/bench.h>
#include <proctor/matchers.h>
#include <proctor/proctor.h>
#endif

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#if !defined(PROCTOR_HEADERS_FIRST)
#include <proctor/bench.h>
#include <proctor/matchers.h>
#include <proctor/proctor.h>
#endif
// NOLINTEND(llvm-include-order)

namespace every_macro {

// Feeds proctor's test, check, fixture, table and benchmark macros, and then its matchers, with
// small operands so that the templates behind them are instantiated for many type pairs. The tests
// are grouped by macro family and don't depend on one another: what they share is a few types,
// constant tables and helper functions without state. `twice` supplies plain values, `parse` and
// `refuse` supply exceptions, `give_up` supplies a death, and `Scratch` supplies fixture members.
// A last block, compiled on request, sits outside the macros and provokes a warning of its own.
enum class Level : unsigned char { kLow, kHigh };

struct Plain {
  int value;
  // `Fields` has a `Plain` member, so its own defaulted comparison needs this one to exist.
  bool operator==(const Plain&) const = default;
};

// Printed field by field when a check fails.
struct Fields {
  int number;
  const char* name;
  Plain plain;
  // Compares member by member in declaration order; `name` is compared as a pointer, by address
  // and not by characters.
  bool operator==(const Fields&) const = default;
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
  // The usual conversions would turn -1 into the largest `std::size_t`, which is what
  // sign-comparison warnings are about.
  PROCTOR_ASSERT_EQ(-1, size);
  PROCTOR_ASSERT_NE(count, -1);
  // In ASCII 'a' is 97, one below 98; the operands are a `char` and an `int`.
  PROCTOR_ASSERT_LT(letter, 98);
  PROCTOR_ASSERT_LE(std::uint8_t{3}, 3);
  PROCTOR_ASSERT_GT(2L, short{1});
  PROCTOR_ASSERT_GE(size, 0.5f);
  PROCTOR_ASSERT_EQ(Level::kHigh, Level::kHigh);
  PROCTOR_ASSERT_EQ(none, nullptr);
  PROCTOR_ASSERT_EQ(std::string("a") + "b", "ab");
  PROCTOR_ASSERT_NE(std::string_view("a"), std::string_view("b"));
}

PROCTOR_TEST(non_fatal_twins) {
  const unsigned count = 3;
  const std::size_t size = 4;
  // In binary this sum is not exactly 0.3 but about 5.6e-17 away, far inside the 1e-12 allowed
  // below.
  const double ratio = 0.1 + 0.2;
  PROCTOR_EXPECT(count == 3);
  PROCTOR_EXPECT(size);
  PROCTOR_EXPECT_EQ(4.0f, 4);
  PROCTOR_EXPECT_NE(count, -1);
  PROCTOR_EXPECT_LT('a', 98);
  PROCTOR_EXPECT_LE(std::uint8_t{3}, 3);
  PROCTOR_EXPECT_GT(2L, short{1});
  PROCTOR_EXPECT_GE(size, 0.5f);
  PROCTOR_EXPECT_NEAR(ratio, 0.3, 1e-12);
  PROCTOR_EXPECT_NEAR(1.0f, 1, 0.5);
  PROCTOR_ASSERT_NEAR(size, 4.0f, 0);
}

PROCTOR_TEST(decomposed_expressions) {
  const std::vector<int> values{1, 2};
  const std::optional<int> maybe = 3;
  const std::map<std::string, std::pair<int, double>> table{{"a", {1, 0.5}}};
  const std::variant<int, std::string> either = std::string("x");
  const unsigned flags = 6;
  const float ratio = 4.0f;
  const int* none = nullptr;
  // The preprocessor splits arguments at the comma inside the braces, so the macro has to accept
  // several arguments and join them again. The commas between template arguments in the next check
  // ask for the same.
  PROCTOR_ASSERT(values == std::vector<int>{1, 2});
  PROCTOR_ASSERT(std::is_same_v<std::pair<int, int>, std::pair<int, int>>);
  PROCTOR_ASSERT(maybe == 3);
  PROCTOR_ASSERT(table.at("a") == std::pair<int, double>{1, 0.5});
  // The two variants hold different alternatives, a string and an `int`, so they are unequal
  // before any value is compared.
  PROCTOR_ASSERT(either != std::variant<int, std::string>{2});
  PROCTOR_ASSERT(std::make_tuple(1, 'a') < std::make_tuple(2, 'a'));
  // 6 & 4 is 4: the result is a nonzero `unsigned`, not a `bool`, and has to count as true.
  PROCTOR_ASSERT(flags & 4u);
  PROCTOR_ASSERT(ratio == 4);
  PROCTOR_ASSERT(values.size() == 2);
  // True by value, but false under the usual conversions, where -1 becomes the largest
  // `std::size_t`.
  PROCTOR_ASSERT(-1 < values.size());
  PROCTOR_ASSERT(none == nullptr);
  PROCTOR_ASSERT(!none);
  // The inner parentheses are required: a bare `||` at the top of a checked expression is
  // rejected.
  PROCTOR_ASSERT((values.empty() || maybe));
  // `?:` binds more loosely than `>`, so the comparison is the condition, and with two values the
  // result is `maybe.has_value()`.
  PROCTOR_EXPECT(values.size() > 1 ? maybe.has_value() : false);
  PROCTOR_EXPECT(std::string_view("ab") >= "a");
}

[[noreturn]] static void refuse(std::string_view why) {
  throw std::invalid_argument(std::string(why));
}

// Returns the length of the text, not a number read from it: `parse("a")` is 1. Empty text leaves
// through the exception in `refuse`.
static int parse(std::string_view text) {
  if (text.empty()) refuse("empty input");
  return static_cast<int>(text.size());
}

PROCTOR_TEST(exceptions) {
  PROCTOR_ASSERT_THROWS(parse(""), std::invalid_argument);
  // `std::invalid_argument` derives from `std::logic_error`, so naming the base class fits the
  // same exception.
  PROCTOR_EXPECT_THROWS(parse(""), std::logic_error);
  PROCTOR_ASSERT_THROWS_WITH(parse(""), "empty");
  PROCTOR_EXPECT_THROWS_WITH(refuse("x"), std::string("x"));
  PROCTOR_ASSERT_NO_THROW(parse("a"));
  // Index 1 is the last valid one of two elements, so `at` returns normally and its result is
  // dropped.
  PROCTOR_EXPECT_NO_THROW(std::vector<int>{1, 2}.at(1));
}

// Writes the reason to stderr before aborting, because `std::abort` need not flush buffered
// streams. The cast discards the result of `std::fputs` explicitly.
[[noreturn]] static void give_up(const char* why) {
  static_cast<void>(std::fputs(why, stderr));
  std::abort();
}

PROCTOR_TEST(deaths) {
  const unsigned count = 3;
  const std::string why = "gave up";
  PROCTOR_ASSERT_DIES(give_up("gave up"), "gave up");
  PROCTOR_EXPECT_DIES(give_up(why.c_str()), why);
  PROCTOR_ASSERT_DIES(std::exit(static_cast<int>(count)), std::string_view());
  PROCTOR_EXPECT_DIES(twice(static_cast<int>(count)), "");
  // The extra parentheses keep the comma operator inside one macro argument, and the cast to void
  // marks the left operand as discarded on purpose.
  PROCTOR_EXPECT_DIES((static_cast<void>(parse("")), std::abort()), "");
  // `count` is 3, so the assertion fails, and `assert` prints the expression's own text, which is
  // the pattern looked for.
  PROCTOR_ASSERT_DIES(assert(count == 4), "count == 4");
}

PROCTOR_TEST(scoped_messages) {
  const std::vector<std::string> rows{"a", "b"};
  for (const std::string& row : rows) {
    PROCTOR_INFO("row ", row, " of ", rows.size());
    // A second message in the same scope: whatever the two uses declare must neither clash nor
    // shadow.
    PROCTOR_INFO(row);
    PROCTOR_EXPECT(!row.empty());
  }
}

PROCTOR_TEST(values_without_printing, PROCTOR_IGNORE) {
  const Plain plain{1};
  PROCTOR_ASSERT_EQ(plain.value, 1u);
  const Fields fields{1, "a", {2}};
  // Without the parentheses around `Fields{...}` its commas would split it, and the macro would
  // receive four arguments instead of two.
  PROCTOR_EXPECT_EQ(fields, (Fields{1, "a", {2}}));
}

constexpr Fields kFieldRows[] = {{1, "a", {2}}};
PROCTOR_TEST_CASES(rows_of_fields, row, kFieldRows) { PROCTOR_EXPECT_EQ(row.plain.value, 2); }

PROCTOR_TEST(fails_on_purpose, PROCTOR_SHOULD_FAIL("on purpose")) { PROCTOR_FAIL("on purpose"); }

// Here `PROCTOR_SHOULD_FAIL` stands without an argument list, in the test above with one, so the
// name has to be valid in both forms.
PROCTOR_TEST(fails_somehow, PROCTOR_SHOULD_FAIL, PROCTOR_IGNORE) {
  PROCTOR_FAIL(std::string("built"));
}

PROCTOR_BENCH(doubles, timer) {
  int value = 21;
  // `black_box` hides the 21 from the optimizer, which could otherwise fold the call to the
  // constant 42. The lambda hands its result back to `iter`.
  timer.iter([&] { return twice(::proctor::black_box(value)); });
}

PROCTOR_BENCH(ignored_bench, timer, PROCTOR_IGNORE) {
  // An empty lambda returning void, so `iter` can't rely on getting a value.
  timer.iter([] {});
}

// A fixture with a constructor, a destructor and members of several kinds.
class Scratch {
 public:
  Scratch() : lines_{"first"} {}
  // Runs after the test body, while the members are still alive; `closed` starts at 0 and no test
  // here changes it.
  ~Scratch() { PROCTOR_EXPECT_EQ(closed, 0u); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

 protected:
  // Protected members are reachable by their bare names because a fixture test's body belongs to a
  // class derived from the fixture.
  std::size_t lines() const { return lines_.size(); }
  std::string* scratch = nullptr;
  unsigned closed = 0;

 private:
  std::vector<std::string> lines_;
};

PROCTOR_TEST_F(Scratch, fixture_members, PROCTOR_TIMEOUT(2.5)) {
  PROCTOR_ASSERT_EQ(lines(), 1);
  PROCTOR_ASSERT_EQ(scratch, nullptr);
  PROCTOR_SECTION("nested") {
    PROCTOR_SECTION(std::string("inner")) { PROCTOR_EXPECT_NE(closed, 1); }
  }
}

PROCTOR_TEST_F(Scratch, fixture_ignored, PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL("x")) {
  PROCTOR_FAIL("x");
}

PROCTOR_TEST(sections, PROCTOR_TIMEOUT(1)) {
  // Parentheses, not braces: five zeros rather than one element of value 5. The push below makes
  // the size 6.
  std::vector<int> v(5);
  PROCTOR_SECTION("push_back") {
    v.push_back(1);
    PROCTOR_ASSERT_EQ(v.size(), 6);
  }
  PROCTOR_SECTION("reserve") { PROCTOR_ASSERT_GE(v.capacity(), 5u); }
}

struct Row {
  const char* text;
  long value;
};

constexpr Row kRows[] = {{"1", 1}, {"2", 2}};

// Returns a temporary, so the table macro can't count on rows that live in a named array.
static std::vector<float> floats() { return {1.5f, 2.5f}; }

PROCTOR_TEST_CASES(rows, row, kRows) { PROCTOR_ASSERT_EQ(std::string(row.text).size(), 1u); }

PROCTOR_TEST_CASES(made_by_a_call, value, floats(), PROCTOR_TIMEOUT(0.001)) {
  PROCTOR_EXPECT_GT(value, 1);
  // 1.5 and 2.5 double to 3 and 5, both below 6.0; a `float` is compared with a `double`.
  PROCTOR_SECTION("twice") { PROCTOR_ASSERT_LT(value * 2, 6.0); }
}

// The parentheses protect the comma between the map's template arguments from the preprocessor.
PROCTOR_TEST_CASES(in_a_map, entry, (std::map<std::string, Level>{{"low", Level::kLow}}),
                   PROCTOR_IGNORE) {
  PROCTOR_ASSERT_EQ(entry.second, Level::kLow);
}

// Every matcher, with operands of mixed signedness and width.
PROCTOR_TEST(matchers) {
  using namespace proctor::matchers;
  const std::vector<unsigned> sizes{1, 2, 3};
  const std::map<std::string, long> named{{"a", 1}, {"b", 2}};
  const std::optional<short> maybe = 3;
  const std::variant<int, std::string> either = std::string("x");
  const auto owned = std::make_unique<float>(2.5f);
  const char* none = nullptr;
  const Fields fields{1, "a", {2}};
  const float ratio = 0.5f;
  PROCTOR_ASSERT_THAT(sizes.size(), 3);
  // `'\0' - 1` is the `int` -1, so the last bound is met by equality. The bounds mix `unsigned`,
  // `int`, `long` and `double`.
  PROCTOR_EXPECT_THAT(-1, AllOf(Ne(1u), Lt(0), Le(0L), Gt(-2.0), Ge('\0' - 1)));
  PROCTOR_EXPECT_THAT(sizes, ElementsAre(1, Eq(2L), _));
  PROCTOR_EXPECT_THAT(sizes, ElementsAreArray({1, 2, 3}));
  PROCTOR_EXPECT_THAT(sizes, ElementsAreArray(sizes.data(), sizes.size()));
  PROCTOR_EXPECT_THAT(sizes, UnorderedElementsAre(3, Gt(0.5), A<unsigned>()));
  PROCTOR_EXPECT_THAT(sizes, UnorderedElementsAreArray(sizes));
  PROCTOR_EXPECT_THAT(sizes, Contains(2.0f));
  PROCTOR_EXPECT_THAT(sizes, Each(AnyOf(Lt(4), An<unsigned>())));
  PROCTOR_EXPECT_THAT(sizes, SizeIs(Le(3)));
  PROCTOR_EXPECT_THAT(sizes, WhenSorted(Not(IsEmpty())));
  PROCTOR_EXPECT_THAT(named, ElementsAre(Pair("a", 1), Key(StrEq("b"))));
  // A null pointer counts as different from any text and as starting with none, so all three parts
  // hold.
  PROCTOR_EXPECT_THAT(none, AllOf(IsNull(), StrNe("x"), Not(StartsWith("a"))));
  PROCTOR_EXPECT_THAT(std::string("Abc"),
                      AllOf(StrCaseEq("aBC"), StrCaseNe("x"), HasSubstr("b"), EndsWith("c"),
                            ContainsRegex("b+"), MatchesRegex("A.c")));
  // 0.5 is exact in binary, so widening the `float` changes nothing and the `double` matchers see
  // 0.5 as well.
  PROCTOR_EXPECT_THAT(ratio,
                      AllOf(FloatEq(0.5f), FloatNear(0.5f, 0.1f), DoubleEq(0.5), DoubleNear(1, 0.5),
                            NanSensitiveDoubleEq(0.5), NanSensitiveFloatEq(0.5f)));
  PROCTOR_EXPECT_THAT(fields, AllOf(FieldsAre(1u, "a", _), Field(&Fields::number, 1.0)));
  PROCTOR_EXPECT_THAT(sizes, Property(&std::vector<unsigned>::size, 3));
  PROCTOR_EXPECT_THAT(owned, AllOf(NotNull(), Pointee(2.5)));
  PROCTOR_EXPECT_THAT(maybe, Optional(3u));
  PROCTOR_EXPECT_THAT(either, VariantWith<std::string>("x"));
  PROCTOR_EXPECT_THAT(sizes.empty(), IsFalse());
  PROCTOR_EXPECT_THAT(!sizes.empty(), IsTrue());
  // `twice(2)` is 4, which passes the predicate; `ResultOf` applies `twice` again and compares 8
  // with 8.
  PROCTOR_EXPECT_THAT(twice(2), AllOf(Truly([](int v) { return v > 1; }), ResultOf(twice, 8)));
}

}  // namespace every_macro

PROCTOR_INTEGRATION_SUITE();

#ifdef PROCTOR_CHECK_OWN_WARNING
namespace every_macro {
// Outside the macros, the user's own code warns as it always does.
double promoted(float value);
// The declaration above avoids a missing-declaration warning, leaving the implicit widening of
// `value` to `double` as the thing to warn about.
double promoted(float value) {
  return value * 2.0;  // the user's own warning
}
}  // namespace every_macro
#endif

// The matchers applied directly (match_check, matches_text): what matches,
// and the exact text of each failure.
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <proctor/matchers.h>

namespace proctor::matchers {
namespace {

// The text after "value matches matcher\n" of a failed match; "" when the
// value matches.
template <class V, class M>
std::string failure(const V& value, const M& matcher) {
  // The strings "v" and "m" stand in for the source text of the two operands, which makes the
  // first line of each message fixed and easy to strip.
  const auto outcome = detail::match_check("v", "m", value, matcher);
  // The invariant behind both helpers: a message exists exactly when the match failed.
  EXPECT_EQ(outcome.matched, outcome.message.empty());
  if (outcome.matched) return "";
  // Built from pointer and length, so a NUL inside a printed value doesn't cut the text short.
  const std::string text(outcome.message.data(), outcome.message.size());
  const std::string head = "v matches m\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The head is 12 characters long. This `substr` throws `std::out_of_range` on a shorter text,
  // whereas the one above just returns what there is.
  return text.substr(head.size());
}

// Reduces the same check to yes or no, for tests where the wording doesn't matter. It takes the
// outcome's conversion to `bool` and ignores the message.
template <class V, class M>
bool matches(const V& value, const M& matcher) {
  return static_cast<bool>(detail::match_check("v", "m", value, matcher));
}

// Gets a matcher's wording without matching any value; with `negated` set it is the wording used
// when the matcher stands under `Not`.
template <class M>
std::string description(const M& matcher, bool negated) {
  const auto text = detail::description_of(matcher, negated);
  return {text.data(), text.size()};
}

// ---- UnorderedElementsAre: a perfect pairing, not a greedy one -------------

TEST(UnorderedElementsAre, FindsThePairingAGreedyMatchMisses) {
  // Element 1 fits both matchers; taking Ge(1) for it first leaves nothing
  // for 2. Either order of the elements must find 1 -> Eq(1), 2 -> Ge(1).
  EXPECT_TRUE(matches(std::vector<int>{1, 2}, UnorderedElementsAre(Ge(1), 1)));
  // 2 fits only `Ge(1)`, which leaves `Eq(1)` for 1.
  EXPECT_TRUE(matches(std::vector<int>{2, 1}, UnorderedElementsAre(Ge(1), 1)));
  // 5 fits only `Ge(3)`, and the matcher 3 fits only the element 3, so 4 has to go to `AnyOf(3,
  // 4)`. This is the single pairing that works.
  EXPECT_TRUE(matches(std::vector<int>{5, 3, 4}, UnorderedElementsAre(Ge(3), AnyOf(3, 4), 3)));
  // Equal elements are paired one by one: each of the two 3s uses up a matcher of its own.
  EXPECT_TRUE(matches(std::vector<int>{3, 3, 4},
                      UnorderedElementsAreArray({AnyOf(3, 4), AnyOf(3, 4), AnyOf(3, 4)})));
}

// The reasons come in a fixed order. A wrong size is reported alone; then come matchers and
// elements without any partner; the closest pairing is given when each has a partner but they
// can't all be paired at once.
TEST(UnorderedElementsAre, ExplainsWhyNoPairingExists) {
  EXPECT_EQ(failure(std::vector<int>{1, 2, 3}, UnorderedElementsAre(1, 2)),
            "   value: [1, 2, 3]\n"
            "expected: has 2 elements and there exists some permutation of elements such that: "
            "element #0 is equal to 1, and element #1 is equal to 2\n"
            "     why: which has 3 elements");
  // 7 fits no matcher and the matcher 5 fits no element, so both lists appear. Positions count
  // from 0.
  EXPECT_EQ(failure(std::vector<int>{1, 7}, UnorderedElementsAre(1, 5)),
            "   value: [1, 7]\n"
            "expected: has 2 elements and there exists some permutation of elements such that: "
            "element #0 is equal to 1, and element #1 is equal to 5\n"
            "     why: where the following matchers don't match any elements: matcher #1: is "
            "equal to 5, and where the following elements don't match any matchers: element "
            "#1: 7");
  // Every element and matcher fits something, but 1 is wanted twice.
  EXPECT_EQ(failure(std::vector<int>{1, 2}, UnorderedElementsAre(1, Lt(2))),
            "   value: [1, 2]\n"
            "expected: has 2 elements and there exists some permutation of elements such that: "
            "element #0 is equal to 1, and element #1 is < 2\n"
            "     why: where the following elements don't match any matchers: element #1: 2");
  // Both 1s fit only matcher #0, while 5 fits #1 and #2. Nothing is without a partner, yet at most
  // two pairs can be formed: one of the 1s with #0, and 5 with #1.
  EXPECT_EQ(failure(std::vector<int>{1, 1, 5}, UnorderedElementsAre(1, Ge(5), Gt(4))),
            "   value: [1, 1, 5]\n"
            "expected: has 3 elements and there exists some permutation of elements such that: "
            "element #0 is equal to 1, and element #1 is >= 5, and element #2 is > 4\n"
            "     why: where no permutation of the elements can satisfy all matchers, and the "
            "closest match is 2 of 3 matchers with the pairings: element #0 and matcher #0, "
            "element #2 and matcher #1");
}

TEST(UnorderedElementsAre, NamesTheClosestPairingWhenEachFitsSomething) {
  // Both 1s fit only matcher #0; every matcher fits 5. Two of the three
  // can be paired.
  EXPECT_EQ(failure(std::vector<int>{1, 1, 5}, UnorderedElementsAre(AnyOf(1, 5), 5, 5)),
            "   value: [1, 1, 5]\n"
            "expected: has 3 elements and there exists some permutation of elements such that: "
            "element #0 (is equal to 1) or (is equal to 5), and element #1 is equal to 5, and "
            "element #2 is equal to 5\n"
            "     why: where no permutation of the elements can satisfy all matchers, and the "
            "closest match is 2 of 3 matchers with the pairings: element #0 and matcher #0, "
            "element #2 and matcher #1");
}

// A container, an array, a pointer with a count, an iterator pair and a braced list must all lead
// to the same matcher. Each holds 1, 2 and 3 in an order different from that of `value`.
TEST(UnorderedElementsAre, ArrayFormsTakeTheSameArguments) {
  const std::vector<int> wanted = {3, 1, 2};
  const int raw[] = {2, 3, 1};
  const std::vector<int> value = {1, 2, 3};
  EXPECT_TRUE(matches(value, UnorderedElementsAreArray(wanted)));
  EXPECT_TRUE(matches(value, UnorderedElementsAreArray(raw)));
  EXPECT_TRUE(matches(value, UnorderedElementsAreArray(raw, 3)));
  EXPECT_TRUE(matches(value, UnorderedElementsAreArray(wanted.begin(), wanted.end())));
  EXPECT_TRUE(matches(value, UnorderedElementsAreArray({2, 1, 3})));
  // The count limits the array to its first two entries, 2 and 3, so three elements can't match.
  EXPECT_FALSE(matches(value, UnorderedElementsAreArray(raw, 2)));
  // No elements against no matchers is a match, not a special failure.
  EXPECT_TRUE(matches(std::vector<int>{}, UnorderedElementsAre()));
}

// ---- floating point: 4 units in the last place ------------------------------

template <class F>
F ulps_above(F x, int n) {
  // `std::nextafter` moves to the neighbouring representable value, so n rounds give a distance of
  // exactly n steps, whatever the size of a step near `x`. For a negative `x` this moves toward
  // zero.
  for (int i = 0; i < n; ++i) x = std::nextafter(x, std::numeric_limits<F>::infinity());
  return x;
}

// The mirror of `ulps_above`: steps toward minus infinity, so a negative `x` grows in magnitude.
template <class F>
F ulps_below(F x, int n) {
  for (int i = 0; i < n; ++i) x = std::nextafter(x, -std::numeric_limits<F>::infinity());
  return x;
}

TEST(FloatingPoint, FourUnitsInTheLastPlaceAndNoMore) {
  // At 1.0 the step size changes: values below are 2^-53 apart, values above 2^-52, so a fixed
  // absolute tolerance couldn't pass both directions. Halving `DBL_MAX` leaves room to step upward
  // without reaching infinity.
  for (const double x : {1.0, -1.0, 1e-300, 123456.789, DBL_MAX / 2}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(matches(ulps_above(x, 4), DoubleEq(x)));
    EXPECT_TRUE(matches(ulps_below(x, 4), DoubleEq(x)));
    EXPECT_FALSE(matches(ulps_above(x, 5), DoubleEq(x)));
    EXPECT_FALSE(matches(ulps_below(x, 5), DoubleEq(x)));
  }
  // `float` has 23 fraction bits and `double` 52, so one `float` step here spans 2^29 `double`
  // steps. `FloatEq` must therefore count in `float`, as the last check in the loop shows from the
  // other side.
  for (const float x : {1.0F, -3.5F, 1e-30F}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(matches(ulps_above(x, 4), FloatEq(x)));
    EXPECT_FALSE(matches(ulps_above(x, 5), FloatEq(x)));
    // Four float steps are far more than four double steps.
    EXPECT_FALSE(matches(static_cast<double>(ulps_above(x, 4)), DoubleEq(static_cast<double>(x))));
  }
}

TEST(FloatingPoint, ZerosNaNsAndInfinities) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest positive subnormal, a single step away from zero.
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_TRUE(matches(-0.0, DoubleEq(0.0)));
  EXPECT_TRUE(matches(0.0F, FloatEq(-0.0F)));
  // The steps across zero count: -tiny, -0/+0, tiny is two.
  EXPECT_TRUE(matches(-tiny, DoubleEq(tiny)));
  // Two steps above `tiny` is 3 * `tiny`, so the two values lie six steps apart across zero, over
  // the limit of four.
  EXPECT_FALSE(matches(-ulps_above(tiny, 2), DoubleEq(ulps_above(tiny, 2))));
  // NaN is unequal to everything, itself included, so the ordinary matchers reject it on either
  // side.
  EXPECT_FALSE(matches(nan, DoubleEq(nan)));
  EXPECT_FALSE(matches(1.0, DoubleEq(nan)));
  EXPECT_FALSE(matches(nan, DoubleEq(1.0)));
  // The NaN-sensitive form accepts NaN against NaN, but still not a number against NaN.
  EXPECT_TRUE(matches(nan, NanSensitiveDoubleEq(nan)));
  EXPECT_FALSE(matches(1.0, NanSensitiveDoubleEq(nan)));
  EXPECT_TRUE(matches(std::nanf(""), NanSensitiveFloatEq(std::nanf(""))));
  EXPECT_TRUE(matches(inf, DoubleEq(inf)));
  EXPECT_FALSE(matches(-inf, DoubleEq(inf)));
  // `DBL_MAX` and infinity are neighbours in representation, one step apart, so counting steps
  // alone would accept this. Infinity has to match nothing but itself.
  EXPECT_FALSE(matches(DBL_MAX, DoubleEq(inf)));
  EXPECT_FALSE(matches(inf, DoubleEq(DBL_MAX)));
  // inf - inf is NaN, which is within no bound, so equal values must be accepted before any
  // distance is taken.
  EXPECT_TRUE(matches(inf, DoubleNear(inf, 0.5)));
  EXPECT_FALSE(matches(nan, DoubleNear(nan, 1.0)));
  // Two NaNs match here although no distance between them can be computed.
  EXPECT_TRUE(matches(nan, NanSensitiveDoubleNear(nan, 1.0)));
  // The bound is inclusive: 1.25 - 1.0 is exactly 0.25 in binary, so no rounding blurs the edge.
  EXPECT_TRUE(matches(1.25, DoubleNear(1.0, 0.25)));
  EXPECT_FALSE(matches(1.25, DoubleNear(1.0, 0.2)));
  EXPECT_TRUE(matches(2.5F, FloatNear(2.0F, 0.5F)));
  // An integer value is converted before the comparison.
  EXPECT_TRUE(matches(3, DoubleEq(3.0)));
}

// The numbers are all exact in binary, so the printed distances are short and the same everywhere.
TEST(FloatingPoint, Explanations) {
  EXPECT_EQ(failure(1.5, DoubleEq(1.25)),
            "   value: 1.5\nexpected: is approximately 1.25\n     why: which is 0.25 from 1.25");
  EXPECT_EQ(failure(1.5, DoubleNear(1.0, 0.25)),
            "   value: 1.5\nexpected: is approximately 1 (absolute error <= 0.25)\n"
            "     why: which is 0.5 from 1");
  // When a negated match fails, the value was within the bound and no "why" line follows.
  EXPECT_EQ(failure(1.0, Not(DoubleNear(1.0, 0.25))),
            "   value: 1\nexpected: isn't approximately 1 (absolute error > 0.25)");
  // A NaN operand changes the wording to "is NaN", and no distance is given.
  EXPECT_EQ(failure(1.0, NanSensitiveDoubleEq(std::nan(""))), "   value: 1\nexpected: is NaN");
  // The distance from infinity to 1 would be infinite, so the explanation is left out.
  EXPECT_EQ(failure(std::numeric_limits<double>::infinity(), DoubleEq(1.0)),
            "   value: inf\nexpected: is approximately 1");
}

// ---- regular expressions ----------------------------------------------------

TEST(Regex, MatchesIsAnchoredContainsSearches) {
  struct Row {
    const char* pattern;
    const char* text;
    // `contains` is the expected result of searching anywhere in the text, `whole` that of
    // matching the entire text. In every row where `whole` is true, `contains` is true too.
    bool contains;
    bool whole;
  };
  // Most telling are the rows where the two columns differ: `x{2,3}` finds three of the four x's
  // but can't cover the fourth, and `^Hel` anchors only one end.
  const Row rows[] = {
      {"ell", "Hello", true, false},
      {"H.*o", "Hello", true, true},
      {"^Hel", "Hello", true, false},
      {"lo$", "Hello", true, false},
      // The longest alternative spans the whole text.
      {"a|ab", "ab", true, true},
      {"b", "ab", true, false},
      {"[0-9]+", "x12", true, false},
      {"[0-9]+", "123", true, true},
      {"(ab)+", "ababab", true, true},
      {"x{2,3}", "xxxx", true, false},
      {"", "", true, true},
      {"", "a", true, false},
      {"z", "Hello", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " in " + row.text);
    // The loop passes the text as a pointer, as a `std::string` and as a `std::string_view`, so
    // the regex matchers are tried on each kind.
    EXPECT_EQ(matches(row.text, ContainsRegex(row.pattern)), row.contains);
    EXPECT_EQ(matches(std::string(row.text), MatchesRegex(row.pattern)), row.whole);
    EXPECT_EQ(matches(std::string_view(row.text), Not(MatchesRegex(row.pattern))), !row.whole);
    // `matches_text` is a separate entry point and has to agree with `match_check` on the same
    // matcher and text.
    EXPECT_EQ(detail::matches_text(ContainsRegex(row.pattern), std::string(row.text)),
              row.contains);
    // A plain pattern is searched, as a death test's pattern is.
    EXPECT_EQ(detail::matches_text(row.pattern, std::string(row.text)), row.contains);
  }
}

TEST(Regex, AnInvalidPatternFailsWithAMessageWhateverSurroundsIt) {
  // The group in `a(b` is never closed, so the pattern can't be compiled. The reason must appear
  // in the message in these exact words.
  const std::string why =
      "     why: which cannot be matched: the regular expression \"a(b\" is invalid";
  // The invalid pattern is tried bare, under `Not`, in `AnyOf` next to a valid alternative, and
  // under `Each(Not(...))`. Plain negation would turn "didn't match" into success, so the error
  // has to be carried separately from the result.
  for (const std::string& text :
       {failure("ab", ContainsRegex("a(b")), failure("ab", Not(MatchesRegex("a(b"))),
        failure("ab", AnyOf("zz", ContainsRegex("a(b"))),
        failure(std::vector<std::string>{"x"}, Each(Not(ContainsRegex("a(b"))))}) {
    EXPECT_NE(text.find(why), std::string::npos) << text;
  }
  // Negation doesn't rescue an invalid pattern here either: both the matcher and its `Not` give
  // false.
  EXPECT_FALSE(detail::matches_text(Not(ContainsRegex("a(b")), "ab"));
  // The pattern and the text are the same characters, yet the result is false: an invalid pattern
  // isn't compared as literal text instead.
  EXPECT_FALSE(detail::matches_text("a(b", std::string("a(b")));
  // The error does not leak into the next check.
  EXPECT_TRUE(matches("ab", ContainsRegex("a")));
}

// ---- text -------------------------------------------------------------------

TEST(Text, ANullPointerIsNeverRead) {
  const char* null = nullptr;
  EXPECT_EQ(failure(null, StrEq("x")),
            "   value: nullptr\nexpected: is equal to \"x\"\n     why: which is a null pointer");
  // The negative text matchers accept null, since it differs from any text; the positive ones
  // below reject it.
  EXPECT_TRUE(matches(null, StrNe("x")));
  EXPECT_TRUE(matches(null, StrCaseNe("x")));
  EXPECT_FALSE(matches(null, StrCaseEq("")));
  EXPECT_FALSE(matches(null, HasSubstr("")));
  EXPECT_FALSE(matches(null, StartsWith("")));
  EXPECT_FALSE(matches(null, EndsWith("")));
  EXPECT_FALSE(matches(null, ContainsRegex("")));
  // `.*` would match the entire text "Hello", so the rejection comes from the pointer being null,
  // not from the pattern.
  EXPECT_FALSE(matches(null, MatchesRegex(".*")));
  // Eq compares text by its characters; null equals only null.
  EXPECT_FALSE(matches(null, Eq("")));
  // A default-constructed string is empty but it is still text, so it isn't equal to a null
  // pointer.
  EXPECT_FALSE(matches(std::string(), Eq(null)));
  EXPECT_TRUE(matches(null, Eq(null)));
  EXPECT_TRUE(matches(null, IsNull()));
}

TEST(Text, EveryFormOfTextOnEitherSide) {
  const std::string owned = "Hello";
  // The array has six elements with its terminating NUL, which must not count as text when it is
  // compared with the five characters of `owned`.
  const char array[] = "Hello";
  const char* pointer = owned.c_str();
  // A separate string has its own buffer, so its `c_str()` gives equal characters at another
  // address than `pointer`.
  const std::string copy = owned;
  EXPECT_TRUE(matches(owned, StrEq("Hello")));
  EXPECT_TRUE(matches(array, StrEq(owned)));
  EXPECT_TRUE(matches(std::string_view(owned), StrEq(std::string_view("Hello"))));
  // Two pointers to equal text at different addresses are equal text.
  EXPECT_TRUE(matches(pointer, Eq(copy.c_str())));
  // A bare value in place of a matcher means `Eq`, and for text that compares characters.
  EXPECT_TRUE(matches(pointer, "Hello"));
  // Equality needs equal lengths: neither a trailing space nor a missing last letter is tolerated.
  EXPECT_FALSE(matches(owned, StrEq("Hello ")));
  EXPECT_FALSE(matches(owned, StrEq("Hell")));
  EXPECT_TRUE(matches(owned, StrCaseEq("hELLO")));
  EXPECT_FALSE(matches(owned, StrCaseEq("hELL")));
  EXPECT_TRUE(matches(owned, StrCaseNe("hELL")));
  EXPECT_TRUE(matches(owned, HasSubstr("ll")));
  EXPECT_TRUE(matches(owned, HasSubstr("")));
  EXPECT_TRUE(matches(owned, StartsWith("He")));
  // The prefix is longer than the text, six characters against five, so the answer is no without
  // reading past the end.
  EXPECT_FALSE(matches(owned, StartsWith("Hello!")));
  EXPECT_TRUE(matches(owned, EndsWith("llo")));
  // Here the suffix is the longer one; subtracting the lengths unsigned without a check would wrap
  // around.
  EXPECT_FALSE(matches("lo", EndsWith("llo")));
  // A NUL inside a string is part of it.
  EXPECT_FALSE(matches(std::string("a\0b", 3), StrEq("a")));
  // The explicit lengths, 3 and 2, keep the NUL in both strings; built from the bare literals they
  // would stop in front of it.
  EXPECT_TRUE(matches(std::string("a\0b", 3), EndsWith(std::string("\0b", 2))));
}

// ---- descriptions and explanations -----------------------------------------

TEST(Descriptions, EachMatcherAndItsNegation) {
  struct P {
    int x;
    int get() const { return x; }
  };
  // Takes finished strings, so one lambda serves matchers of every type; the macro below does the
  // part that depends on the type.
  const auto check = [](const std::string& got, const std::string& negated_got, const char* want,
                        const char* negated_want) {
    EXPECT_EQ(got, want);
    EXPECT_EQ(negated_got, negated_want);
  };
// Expands the matcher expression twice, once for each wording, so the expression must give an
// equal matcher both times.
#define PROCTOR_DESCRIBED(matcher, want, negated_want) \
  check(description(matcher, false), description(matcher, true), want, negated_want)
  PROCTOR_DESCRIBED(_, "is anything", "never matches");
  PROCTOR_DESCRIBED(A<int>(), "is anything", "never matches");
  PROCTOR_DESCRIBED(Eq(1), "is equal to 1", "isn't equal to 1");
  PROCTOR_DESCRIBED(Ne(1), "isn't equal to 1", "is equal to 1");
  PROCTOR_DESCRIBED(Lt(1), "is < 1", "isn't < 1");
  PROCTOR_DESCRIBED(Le(1), "is <= 1", "isn't <= 1");
  PROCTOR_DESCRIBED(Gt(1), "is > 1", "isn't > 1");
  PROCTOR_DESCRIBED(Ge(1), "is >= 1", "isn't >= 1");
  PROCTOR_DESCRIBED(IsNull(), "is NULL", "isn't NULL");
  PROCTOR_DESCRIBED(NotNull(), "isn't NULL", "is NULL");
  PROCTOR_DESCRIBED(IsTrue(), "is true", "is false");
  PROCTOR_DESCRIBED(IsFalse(), "is false", "is true");
  PROCTOR_DESCRIBED(StrEq("a"), "is equal to \"a\"", "isn't equal to \"a\"");
  PROCTOR_DESCRIBED(StrNe("a"), "isn't equal to \"a\"", "is equal to \"a\"");
  PROCTOR_DESCRIBED(StrCaseEq("a"), "is equal to (ignoring case) \"a\"",
                    "isn't equal to (ignoring case) \"a\"");
  PROCTOR_DESCRIBED(HasSubstr("a"), "has substring \"a\"", "has no substring \"a\"");
  PROCTOR_DESCRIBED(StartsWith("a"), "starts with \"a\"", "doesn't start with \"a\"");
  PROCTOR_DESCRIBED(EndsWith("a"), "ends with \"a\"", "doesn't end with \"a\"");
  PROCTOR_DESCRIBED(ContainsRegex("a+"), "contains regular expression \"a+\"",
                    "doesn't contain regular expression \"a+\"");
  PROCTOR_DESCRIBED(MatchesRegex("a+"), "matches regular expression \"a+\"",
                    "doesn't match regular expression \"a+\"");
  PROCTOR_DESCRIBED(DoubleEq(0.5), "is approximately 0.5", "isn't approximately 0.5");
  // With no element matchers the wording is that of `IsEmpty()`, not "has 0 elements".
  PROCTOR_DESCRIBED(ElementsAre(), "is empty", "isn't empty");
  // One element gets the singular and a "that" clause without a position; from two on, each part
  // is named by its position, as in the next case.
  PROCTOR_DESCRIBED(ElementsAre(1), "has 1 element that is equal to 1",
                    "doesn't have 1 element, or element #0 isn't equal to 1");
  // The negation follows De Morgan's law: the size or any one element may be wrong, so the parts
  // are negated singly and joined with "or". The wildcard contributes "never matches".
  PROCTOR_DESCRIBED(ElementsAre(1, _),
                    "has 2 elements where element #0 is equal to 1, element #1 is anything",
                    "doesn't have 2 elements, or element #0 isn't equal to 1, or element #1 "
                    "never matches");
  PROCTOR_DESCRIBED(Contains(3), "contains at least one element that is equal to 3",
                    "doesn't contain any element that is equal to 3");
  PROCTOR_DESCRIBED(Each(Gt(0)), "only contains elements that is > 0",
                    "contains some element that isn't > 0");
  PROCTOR_DESCRIBED(IsEmpty(), "is empty", "isn't empty");
  PROCTOR_DESCRIBED(SizeIs(2), "has a size that is equal to 2", "has a size that isn't equal to 2");
  // The prefix stays outside the negation: what follows it is the inner matcher's own negated
  // wording.
  PROCTOR_DESCRIBED(WhenSorted(ElementsAre(1)), "(when sorted) has 1 element that is equal to 1",
                    "(when sorted) doesn't have 1 element, or element #0 isn't equal to 1");
  PROCTOR_DESCRIBED(Pair("a", _),
                    "has a first field that is equal to \"a\", and has a second field that is "
                    "anything",
                    "has a first field that isn't equal to \"a\", or has a second field that "
                    "never matches");
  PROCTOR_DESCRIBED(Key(1), "has a key that is equal to 1",
                    "doesn't have a key that is equal to 1");
  PROCTOR_DESCRIBED(FieldsAre(1, 2),
                    "has field #0 that is equal to 1, and has field #1 that is "
                    "equal to 2",
                    "has field #0 that isn't equal to 1, or has field #1 that isn't equal to 2");
  PROCTOR_DESCRIBED(Field(&P::x, 1), "is an object whose given field is equal to 1",
                    "is an object whose given field isn't equal to 1");
  // With a name given, the text quotes it in place of the phrase "given field".
  PROCTOR_DESCRIBED(Field("x", &P::x, 1), "is an object whose field `x` is equal to 1",
                    "is an object whose field `x` isn't equal to 1");
  PROCTOR_DESCRIBED(Property(&P::get, 1), "is an object whose given property is equal to 1",
                    "is an object whose given property isn't equal to 1");
  PROCTOR_DESCRIBED(Pointee(1), "points to a value that is equal to 1",
                    "does not point to a value that is equal to 1");
  PROCTOR_DESCRIBED(Optional(1), "value is equal to 1", "value isn't equal to 1");
  // Two conditions are joined, the type held and the value, so the negation turns "and" into "or"
  // here too.
  PROCTOR_DESCRIBED(VariantWith<int>(1),
                    "is a variant<> with value of type \"int\" and the value is equal to 1",
                    "is a variant<> with value of type other than \"int\" or the value isn't "
                    "equal to 1");
  // Not (A and B) is (not A) or (not B), hence the changed connective; `AnyOf` below is the
  // reverse case.
  PROCTOR_DESCRIBED(AllOf(Gt(1), Lt(3)), "(is > 1) and (is < 3)", "(isn't > 1) or (isn't < 3)");
  PROCTOR_DESCRIBED(AnyOf(Gt(1), Lt(3)), "(is > 1) or (is < 3)", "(isn't > 1) and (isn't < 3)");
  // `Not` has no words of its own and simply swaps the two wordings of its operand.
  PROCTOR_DESCRIBED(Not(Gt(1)), "isn't > 1", "is > 1");
  // A callable has no text to show, so a fixed phrase stands for it; `ResultOf` does the same
  // unless it is given a label, as in the last case.
  PROCTOR_DESCRIBED(Truly([](int) { return true; }), "satisfies the given predicate",
                    "doesn't satisfy the given predicate");
  PROCTOR_DESCRIBED(ResultOf([](int i) { return i; }, 1),
                    "is mapped by the given callable to a value that is equal to 1",
                    "is mapped by the given callable to a value that isn't equal to 1");
  PROCTOR_DESCRIBED(ResultOf(
                        "half", [](int i) { return i / 2; }, 1),
                    "whose half is equal to 1", "whose half isn't equal to 1");
#undef PROCTOR_DESCRIBED
}

// An aggregate without a stream operator, so the messages below print it field by field as `{1,
// 2}`. `sum` gives `Property` a member function whose result differs from both fields.
struct Point {
  int x;
  int y;
  int sum() const { return x + y; }
};

TEST(Explanations, NestedMatchersSayWhereTheMismatchIs) {
  const std::map<std::string, int> map = {{"a", 1}, {"b", 2}};
  // Each layer adds its own clause: the element's position first, then the field. `Gt` has nothing
  // to add about 2 and 5, so the chain ends there. A map iterates in key order, which makes "b"
  // element #1.
  EXPECT_EQ(failure(map, ElementsAre(Pair("a", 1), Pair("b", Gt(5)))),
            "   value: [(\"a\", 1), (\"b\", 2)]\n"
            "expected: has 2 elements where element #0 has a first field that is equal to \"a\", "
            "and has a second field that is equal to 1, element #1 has a first field that is "
            "equal to \"b\", and has a second field that is > 5\n"
            "     why: whose element #1 doesn't match, whose second field doesn't match");
  // The explanation goes to the element that fails, and equality on integers adds the distance: 7
  // - 2 is 5.
  EXPECT_EQ(failure(std::vector<int>{1, 7, 3}, ElementsAre(1, 2, 3)),
            "   value: [1, 7, 3]\n"
            "expected: has 3 elements where element #0 is equal to 1, element #1 is equal to 2, "
            "element #2 is equal to 3\n"
            "     why: whose element #1 doesn't match, which is 5 more than 2");
  // A wrong size is the whole explanation; that the first two elements would fit isn't mentioned.
  EXPECT_EQ(failure(std::vector<int>{1, 2, 3}, ElementsAre(1, 2)),
            "   value: [1, 2, 3]\n"
            "expected: has 2 elements where element #0 is equal to 1, element #1 is equal to 2\n"
            "     why: which has 3 elements");
  EXPECT_EQ(failure(std::vector<int>{4}, ElementsAre(1, 2)),
            "   value: [4]\n"
            "expected: has 2 elements where element #0 is equal to 1, element #1 is equal to 2\n"
            "     why: which has 1 element");
  int three = 3;
  int* null = nullptr;
  // The first line prints the address of `three`, which can change from run to run, so the
  // comparison starts at "\nexpected".
  EXPECT_EQ(failure(&three, Pointee(4)).substr(failure(&three, Pointee(4)).find("\nexpected")),
            "\nexpected: points to a value that is equal to 4\n"
            "     why: which points to 3, which is 1 less than 4");
  // A null pointer is reported as such and is not dereferenced to explain the mismatch.
  EXPECT_EQ(failure(null, Pointee(4)),
            "   value: nullptr\nexpected: points to a value that is equal to 4\n"
            "     why: which is a null pointer");
  // `x` is 1 in the first element, which passes `Lt(3)`, and 3 in the second, which doesn't, so
  // element #1 is named.
  EXPECT_EQ(failure(std::vector<Point>{{1, 2}, {3, 4}}, Each(Field(&Point::x, Lt(3)))),
            "   value: [{1, 2}, {3, 4}]\n"
            "expected: only contains elements that is an object whose given field is < 3\n"
            "     why: whose element #1 doesn't match, whose given field is 3");
  EXPECT_EQ(failure(Point{1, 2}, FieldsAre(1, Gt(2))),
            "   value: {1, 2}\n"
            "expected: has field #0 that is equal to 1, and has field #1 that is > 2\n"
            "     why: whose field #1 doesn't match");
  // For a pair the key is its first member: 1 against the wanted 2.
  EXPECT_EQ(failure(std::make_pair(1, 2), Key(2)),
            "   value: (1, 2)\nexpected: has a key that is equal to 2\n"
            "     why: whose key doesn't match, which is 1 less than 2");
  EXPECT_EQ(failure(std::vector<int>{1, 2}, Contains(3)),
            "   value: [1, 2]\nexpected: contains at least one element that is equal to 3\n"
            "     why: which has no element that is equal to 3");
  // Under `Not` the failure is that something did match, so the explanation names the matching
  // element instead of a missing one.
  EXPECT_EQ(failure(std::vector<int>{1, 2}, Not(Contains(2))),
            "   value: [1, 2]\nexpected: doesn't contain any element that is equal to 2\n"
            "     why: whose element #1 matches");
  // Positions refer to the sorted copy: element #2 there is 3, which stood first in the original.
  // The sorted content is printed so that the position can be followed.
  EXPECT_EQ(failure(std::vector<int>{3, 1, 2}, WhenSorted(ElementsAre(1, 2, 4))),
            "   value: [3, 1, 2]\n"
            "expected: (when sorted) has 3 elements where element #0 is equal to 1, element #1 "
            "is equal to 2, element #2 is equal to 4\n"
            "     why: which is [1, 2, 3] when sorted, whose element #2 doesn't match, which is "
            "1 less than 4");
  EXPECT_EQ(failure(std::vector<int>{1, 2}, SizeIs(Gt(2))),
            "   value: [1, 2]\nexpected: has a size that is > 2\n     why: whose size 2 doesn't "
            "match");
  EXPECT_EQ(failure(std::optional<int>(), Optional(1)),
            "   value: nullopt\nexpected: value is equal to 1\n     why: which is not engaged");
#if defined(__clang__)
  // The message spells the type out in full, and the spelling depends on the compiler: GCC's
  // includes the inline namespace `__cxx11`.
  constexpr const char* kStringType = "std::basic_string<char>";
#else
  constexpr const char* kStringType = "std::__cxx11::basic_string<char>";
#endif
  EXPECT_EQ(failure(std::variant<int, std::string>("x"), VariantWith<std::string>("y")),
            std::string("   value: \"x\"\nexpected: is a variant<> with value of type \"") +
                kStringType +
                "\" and the value is equal to \"y\"\n     why: whose value \"x\" doesn't "
                "match");
  EXPECT_EQ(failure(Point{1, 2}, Property(&Point::sum, 4)),
            "   value: {1, 2}\nexpected: is an object whose given property is equal to 4\n"
            "     why: whose given property is 3, which is 1 less than 4");
  // `Gt(1)` holds for 5, so only the part that fails is named.
  EXPECT_EQ(failure(5, AllOf(Gt(1), Lt(4))),
            "   value: 5\nexpected: (is > 1) and (is < 4)\n     why: which doesn't match (is < 4)");
  // The failing part is named first and its own explanation is appended, down to the distance
  // inside the element.
  EXPECT_EQ(failure(std::vector<int>{1}, AllOf(SizeIs(1), ElementsAre(2))),
            "   value: [1]\nexpected: (has a size that is equal to 1) and (has 1 element that is "
            "equal to 2)\n     why: which doesn't match (has 1 element that is equal to 2), whose "
            "element #0 doesn't match, which is 1 less than 2");
  // Under `Not` the roles turn round: 5 passes `Gt(3)`, and that match is the reason for the
  // failure.
  EXPECT_EQ(failure(5, Not(AnyOf(Lt(1), Gt(3)))),
            "   value: 5\nexpected: (isn't < 1) and (isn't > 3)\n     why: which matches (is > 3)");
  // No alternative matched. `Lt(1)` has no explanation to offer, so the text comes from the
  // equality with 7.
  EXPECT_EQ(failure(5, AnyOf(Lt(1), 7)),
            "   value: 5\nexpected: (is < 1) or (is equal to 7)\n     why: which is 2 less than 7");
  // The distance is taken by value across signedness, 7 - (-1) = 8. Converting -1 to `unsigned`
  // first would give a huge number instead.
  EXPECT_EQ(failure(7u, Eq(-1)),
            "   value: 7\nexpected: is equal to -1\n     why: which is 8 "
            "more than -1");
}

TEST(Values, SmartPointersSignednessAndContainersOfEveryKind) {
  auto owned = std::make_unique<int>(5);
  const std::shared_ptr<int> shared;
  EXPECT_TRUE(matches(owned, Pointee(Gt(2))));
  EXPECT_TRUE(matches(owned, NotNull()));
  EXPECT_TRUE(matches(shared, IsNull()));
  // Even a wildcard needs a pointed-to value, so a null pointer fails `Pointee(_)`.
  EXPECT_FALSE(matches(shared, Pointee(_)));
  // Integers compare by value whatever their signedness.
  EXPECT_FALSE(matches(-1, Gt(0u)));
  EXPECT_TRUE(matches(std::size_t{3}, Eq(3)));
  const int raw[] = {1, 2, 3};
  EXPECT_TRUE(matches(raw, ElementsAre(1, 2, 3)));
  EXPECT_TRUE(matches(raw, ElementsAreArray(raw)));
  // `std::vector<bool>` hands out proxy objects instead of real `bool` references, so the element
  // matchers have to work on those too.
  EXPECT_TRUE(matches(std::vector<bool>{true, false}, ElementsAre(IsTrue(), false)));
  // A string is also a container of characters and can be matched element by element.
  EXPECT_TRUE(matches(std::string("abc"), ElementsAre('a', 'b', 'c')));
  EXPECT_TRUE(matches(std::string(), IsEmpty()));
  EXPECT_TRUE(matches(std::make_tuple(1, std::string("a"), 2.5), FieldsAre(1, "a", DoubleEq(2.5))));
  EXPECT_TRUE(matches(Point{1, 2}, AllOf(Field(&Point::x, 1), Property(&Point::sum, 3))));
  const Point point{1, 2};
  // `Field` accepts a pointer to the object as well as the object; a null pointer simply doesn't
  // match, as the next line checks.
  EXPECT_TRUE(matches(&point, Field(&Point::y, 2)));
  EXPECT_FALSE(matches(static_cast<const Point*>(nullptr), Field(&Point::y, 2)));
  EXPECT_TRUE(matches(std::vector<std::string>{"b", "a"}, WhenSorted(ElementsAre("a", "b"))));
  EXPECT_TRUE(matches(5, Not(Truly([](int i) { return i % 2 == 0; }))));
  EXPECT_TRUE(matches(5, AnyOf(1, 5)));
  EXPECT_TRUE(
      matches(std::string("hello"), ResultOf([](const std::string& s) { return s.size(); }, 5u)));
  // Sorting a larger copy: every order, the result in order.
  std::vector<int> big;
  // 7919 and 1000 share no factor, so the products modulo 1000 take each value from 0 to 999 once,
  // in scrambled order: 0, 919, 838, 757 and so on. The largest product, 999 * 7919, still fits in
  // an `int`.
  for (int i = 0; i < 1000; ++i) big.push_back((i * 7919) % 1000);
  std::vector<int> sorted;
  for (int i = 0; i < 1000; ++i) sorted.push_back(i);
  EXPECT_TRUE(matches(big, WhenSorted(ElementsAreArray(sorted))));
  // Confirms that the input really is out of order, since the second element is 919 and not 1;
  // otherwise the check above would prove nothing about sorting.
  EXPECT_FALSE(matches(big, ElementsAreArray(sorted)));
}

}  // namespace
}  // namespace proctor::matchers

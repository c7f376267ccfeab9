// Every matcher of <proctor/matchers.h>, passing and failing, around a small
// stock list. The tests under `failing` fail on purpose, each to show the
// failure blocks of one family of matchers; everything else passes.

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <proctor/matchers.h>

namespace matching {

using namespace proctor::matchers;

namespace {

// Checks matchers against three fixed items: pear (3 at 2), fig (5 at 4) and plum (0 at 1). Tests
// that need them call `stock()` for a fresh list and pick items by position, so a change to its
// order or numbers shifts expectations in both the passing and the failing tests. The helpers
// recast the list into the shapes other matchers need: `counts` gives a map, `find_count` an
// optional and `label` a C string that may be null. The tests share no mutable state.
struct Item {
  std::string name;
  int count;
  int price;
  int total() const { return count * price; }
};

// Adds up the counts of items with the same name, since `operator[]` starts a new key at 0. The
// map orders its keys, so the stock comes out as fig, pear, plum, the order the `ElementsAre`
// check on it relies on.
std::map<std::string, int> counts(const std::vector<Item>& items) {
  std::map<std::string, int> result;
  for (const Item& item : items) result[item.name] += item.count;
  return result;
}

std::vector<Item> stock() { return {{"pear", 3, 2}, {"fig", 5, 4}, {"plum", 0, 1}}; }

// Returns the first match. An item that is out of stock still gives a value: "plum" yields an
// optional holding 0, while an unknown name such as "kiwi" yields an empty one.
std::optional<int> find_count(const std::vector<Item>& items, std::string_view name) {
  for (const Item& item : items) {
    if (item.name == name) return item.count;
  }
  return std::nullopt;
}

// Null stands for a count of 0. The boundary is above 3, so 3 is still "few" and 4 is "many".
const char* label(int count) { return count == 0 ? nullptr : count > 3 ? "many" : "few"; }

using Cell = std::variant<int, std::string>;

}  // namespace

PROCTOR_TEST(comparisons) {
  const std::vector<Item> items = stock();
  PROCTOR_EXPECT_THAT(items.size(), 3u);
  PROCTOR_EXPECT_THAT(items.size(), Eq(3));
  PROCTOR_EXPECT_THAT(items[0].count, Ne(4));
  PROCTOR_EXPECT_THAT(items[0].count, Lt(4));
  PROCTOR_EXPECT_THAT(items[0].count, Le(3));
  PROCTOR_EXPECT_THAT(items[1].count, Gt(4));
  PROCTOR_EXPECT_THAT(items[1].count, Ge(5));
  PROCTOR_EXPECT_THAT(items[2], _);
  PROCTOR_EXPECT_THAT(items[2].price, A<int>());
  PROCTOR_EXPECT_THAT(items[2].name, An<std::string>());
  PROCTOR_EXPECT_THAT(label(0), IsNull());
  PROCTOR_EXPECT_THAT(label(1), NotNull());
  PROCTOR_EXPECT_THAT(items.empty(), IsFalse());
  PROCTOR_ASSERT_THAT(items[1].count > 4, IsTrue());
  // The value is read once.
  int reads = 0;
  // Each call changes the result, so a macro that evaluated its argument twice would leave `reads`
  // at 2 and fail the assertion below.
  const auto next = [&reads] { return ++reads; };
  PROCTOR_EXPECT_THAT(next(), 1);
  PROCTOR_ASSERT_THAT(reads, 1);
}

PROCTOR_TEST(text) {
  const std::string name = "Fig jam";
  PROCTOR_EXPECT_THAT(name, StrEq("Fig jam"));
  PROCTOR_EXPECT_THAT(name.c_str(), StrNe("fig jam"));
  PROCTOR_EXPECT_THAT(std::string_view(name), StrCaseEq("FIG JAM"));
  PROCTOR_EXPECT_THAT(name, StrCaseNe("fig"));
  PROCTOR_EXPECT_THAT(name, HasSubstr("g j"));
  PROCTOR_EXPECT_THAT(name, StartsWith("Fig"));
  PROCTOR_EXPECT_THAT(name, EndsWith("jam"));
  PROCTOR_EXPECT_THAT(name, ContainsRegex("[a-z]+ j"));
  PROCTOR_EXPECT_THAT(name, MatchesRegex("[A-Z][a-z]* (jam|jelly)"));
  // The value here is a null pointer, which has to count as different from the text.
  PROCTOR_EXPECT_THAT(label(0), StrNe("few"));
}

PROCTOR_TEST(floating_point) {
  const double third = 1.0 / 3.0;
  PROCTOR_EXPECT_THAT(third * 3.0, DoubleEq(1.0));
  PROCTOR_EXPECT_THAT(static_cast<float>(third) * 3.0F, FloatEq(1.0F));
  PROCTOR_EXPECT_THAT(third, DoubleNear(0.33, 0.01));
  PROCTOR_EXPECT_THAT(static_cast<float>(third), FloatNear(0.3F, 0.05F));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares unequal even to itself, so this needs the NaN-sensitive form; plain `DoubleEq`
  // fails on the same pair under `failing`.
  PROCTOR_EXPECT_THAT(nan, NanSensitiveDoubleEq(nan));
  PROCTOR_EXPECT_THAT(static_cast<float>(nan),
                      NanSensitiveFloatEq(std::numeric_limits<float>::quiet_NaN()));
}

PROCTOR_TEST(containers) {
  const std::vector<Item> items = stock();
  const std::vector<int> prices = {2, 4, 1};
  const int sorted[] = {1, 2, 4};
  PROCTOR_EXPECT_THAT(prices, ElementsAre(2, Gt(3), _));
  PROCTOR_EXPECT_THAT(prices, ElementsAreArray({2, 4, 1}));
  PROCTOR_EXPECT_THAT(prices, ElementsAreArray(prices.data(), 3));
  PROCTOR_EXPECT_THAT(prices, ElementsAreArray(prices.begin(), prices.end()));
  // Needs a pairing of elements with matchers, not just a match for each: 2 satisfies both `2` and
  // `Ge(2)`, but 4 satisfies only `Ge(2)`, so 2 must go to the exact matcher.
  PROCTOR_EXPECT_THAT(prices, UnorderedElementsAre(1, 2, Ge(2)));
  PROCTOR_EXPECT_THAT(prices, UnorderedElementsAreArray(sorted));
  PROCTOR_EXPECT_THAT(prices, WhenSorted(ElementsAreArray(sorted)));
  PROCTOR_EXPECT_THAT(prices, Contains(4));
  PROCTOR_EXPECT_THAT(prices, Each(AllOf(Ge(1), Le(4))));
  PROCTOR_EXPECT_THAT(prices, SizeIs(3));
  PROCTOR_EXPECT_THAT(prices, SizeIs(Lt(10)));
  PROCTOR_EXPECT_THAT(std::vector<int>(), IsEmpty());
  PROCTOR_EXPECT_THAT(counts(items), ElementsAre(Pair("fig", 5), Pair("pear", _), Pair("plum", 0)));
  PROCTOR_EXPECT_THAT(counts(items), Contains(Key("plum")));
  // Matchers nest: each key is a name whose length is checked, and the longest, "pear" and "plum",
  // have exactly 4 characters.
  PROCTOR_EXPECT_THAT(counts(items), Each(Key(SizeIs(Le(4)))));
}

PROCTOR_TEST(parts_of_values) {
  const std::vector<Item> items = stock();
  const auto first = std::make_unique<Item>(items[0]);
  PROCTOR_EXPECT_THAT(items[0], FieldsAre("pear", 3, 2));
  PROCTOR_EXPECT_THAT(std::make_tuple(1, "a"), FieldsAre(1, StrEq("a")));
  PROCTOR_EXPECT_THAT(items[1], Field(&Item::count, 5));
  PROCTOR_EXPECT_THAT(first.get(), Field("price", &Item::price, 2));
  PROCTOR_EXPECT_THAT(items[1], Property(&Item::total, 20));
  PROCTOR_EXPECT_THAT(first, Pointee(Field(&Item::name, "pear")));
  PROCTOR_EXPECT_THAT(&items[2].count, Pointee(0));
  PROCTOR_EXPECT_THAT(find_count(items, "fig"), Optional(5));
  PROCTOR_EXPECT_THAT(Cell("x"), VariantWith<std::string>("x"));
  PROCTOR_EXPECT_THAT(Cell(7), VariantWith<int>(Gt(6)));
  PROCTOR_EXPECT_THAT(items[0], ResultOf([](const Item& i) { return i.name.size(); }, 4u));
}

PROCTOR_TEST(combinations) {
  const int count = stock()[1].count;
  PROCTOR_EXPECT_THAT(count, AllOf(Gt(1), Lt(9), Ne(4)));
  PROCTOR_EXPECT_THAT(count, AnyOf(0, 5));
  PROCTOR_EXPECT_THAT(count, Not(Eq(4)));
  PROCTOR_EXPECT_THAT(count, Truly([](int n) { return n % 2 == 1; }));
}

namespace failing {

PROCTOR_TEST(comparisons) {
  const std::vector<Item> items = stock();
  PROCTOR_EXPECT_THAT(items.size(), 4u);
  PROCTOR_EXPECT_THAT(items[0].count, Ge(5));
  PROCTOR_EXPECT_THAT(label(3), IsNull());
  PROCTOR_EXPECT_THAT(items.empty(), IsTrue());
  // `_` accepts any value, so its negation can't pass whatever the count is.
  PROCTOR_EXPECT_THAT(items[2].count, Not(_));
}

PROCTOR_TEST(text) {
  const std::string name = "Fig jam";
  PROCTOR_EXPECT_THAT(name, StrEq("Fig  jam"));
  PROCTOR_EXPECT_THAT(label(0), StartsWith("f"));
  PROCTOR_EXPECT_THAT(name, Not(HasSubstr("jam")));
  // The pattern must cover the whole text, so finding "jam" at the end isn't enough;
  // `ContainsRegex` would accept it.
  PROCTOR_EXPECT_THAT(name, MatchesRegex("jam"));
  // The group is never closed, so this shows the failure for a malformed pattern rather than for a
  // mismatch.
  PROCTOR_EXPECT_THAT(name, ContainsRegex("(jam"));
}

PROCTOR_TEST(floating_point) {
  PROCTOR_EXPECT_THAT(0.1 + 0.2, DoubleEq(0.3001));
  PROCTOR_EXPECT_THAT(2.5, DoubleNear(2.0, 0.25));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PROCTOR_EXPECT_THAT(nan, DoubleEq(nan));
}

PROCTOR_TEST(containers) {
  const std::vector<int> prices = {2, 4, 1};
  PROCTOR_EXPECT_THAT(prices, ElementsAre(2, 4));
  PROCTOR_EXPECT_THAT(prices, ElementsAre(2, 9, 1));
  // The sizes agree, but only one element equals 2, so one matcher stays without an element and 4
  // without a matcher.
  PROCTOR_EXPECT_THAT(prices, UnorderedElementsAre(1, 2, 2));
  PROCTOR_EXPECT_THAT(prices, Contains(3));
  PROCTOR_EXPECT_THAT(prices, Each(Gt(1)));
  PROCTOR_EXPECT_THAT(prices, SizeIs(2));
  PROCTOR_EXPECT_THAT(prices, WhenSorted(ElementsAre(1, 2, 3)));
  PROCTOR_EXPECT_THAT(counts(stock()), Contains(Pair("fig", Lt(5))));
}

PROCTOR_TEST(parts_of_values) {
  const std::vector<Item> items = stock();
  const std::unique_ptr<Item> none;
  PROCTOR_EXPECT_THAT(items[1], Field(&Item::name, StartsWith("p")));
  PROCTOR_EXPECT_THAT(items[1], Property(&Item::total, Lt(10)));
  PROCTOR_EXPECT_THAT(items[0], FieldsAre("pear", 3, 5));
  // Even `_` fails here, because a null pointer has no pointee to hand to the inner matcher. The
  // empty optional on the next line is the same case.
  PROCTOR_EXPECT_THAT(none, Pointee(_));
  PROCTOR_EXPECT_THAT(find_count(items, "kiwi"), Optional(_));
  // The cell holds the string "7", so the alternative is wrong before any value is compared; the
  // next line has the right alternative but a value that doesn't match.
  PROCTOR_EXPECT_THAT(Cell("7"), VariantWith<int>(_));
  PROCTOR_EXPECT_THAT(Cell(7), VariantWith<int>(Lt(7)));
  // Anything that dereferences, here an optional (a pointer would print
  // its address).
  PROCTOR_EXPECT_THAT(find_count(items, "plum"), Pointee(Gt(0)));
  PROCTOR_EXPECT_THAT(items[2], ResultOf("total", &Item::total, Gt(0)));
}

PROCTOR_TEST(assertion_ends_the_test) {
  const int count = stock()[2].count;
  // Plum's count is 0, neither above nor below zero, so both branches fail. Being an assertion, it
  // ends the test, and the expectation after it, which would fail too, is not reached.
  PROCTOR_ASSERT_THAT(count, AnyOf(Gt(0), Truly([](int n) { return n < 0; })));
  PROCTOR_EXPECT_THAT(count, 1);
}

}  // namespace failing

}  // namespace matching

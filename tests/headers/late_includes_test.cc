// The public header declares the standard types it prints and reaches them
// through the test file's own includes. Here it comes first, before every
// standard header, as in a test file that includes it at the top: what the
// checks print and compare must not depend on the order.

// NOLINTBEGIN(llvm-include-order)
#include <climits>
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <proctor/proctor.h>
// NOLINTEND(llvm-include-order)

namespace {

using proctor::detail::describe;

struct Named {
  operator std::string_view() const { return "named"; }  // NOLINT(google-explicit-constructor)
};

struct Point {
  int x, y;
};
std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << '<' << p.x << ' ' << p.y << '>';
}

struct Opaque {
  int a[3];
};

TEST(LateIncludes, ValuesPrintAsWithTheHeadersFirst) {
  using Variant = std::variant<std::monostate, int, std::string>;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {describe(std::string("a\nb")), "\"a\\nb\""},
      {describe(std::string_view("sv")), "\"sv\""},
      {describe(std::wstring(L"\u00e9")), "\"\\u{E9}\""},
      {describe(std::u16string(u"x")), "\"x\""},
      {describe(std::u32string(U"\U0001F600")), "\"\\u{1F600}\""},
      {describe(std::u8string(u8"\u00e9")), "\"\xc3\xa9\""},
      {describe(Named{}), "\"named\""},
      {describe(std::optional<int>(3)), "3"},
      {describe(std::optional<int>()), "nullopt"},
      {describe(std::nullopt), "nullopt"},
      {describe(Variant(7)), "7"},
      {describe(Variant(std::string("v"))), "\"v\""},
      {describe(Variant()), "monostate"},
      {describe(std::pair<int, char>(1, 'c')), "(1, 'c')"},
      {describe(std::make_tuple(1, 2.5, std::string("t"))), "(1, 2.5, \"t\")"},
      {describe(std::tuple<>()), "()"},
      {describe(std::vector<bool>{true, false}), "[true, false]"},
      {describe(std::list<int>{1, 2}), "[1, 2]"},
      {describe(std::map<int, std::string>{{1, "one"}}), "[(1, \"one\")]"},
      {describe(Point{1, 2}), "<1 2>"},
      {describe(std::vector<Point>{{3, 4}}), "[<3 4>]"},
      {describe(Opaque{}), "12-byte object <00-00 00-00 00-00 00-00 00-00 00-00>"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// `order` is -1 when left < right, 0 when equal, 1 when left > right.
template <class L, class R>
void expect_order(L left, R right, int order) {
  using namespace proctor::detail;
  SCOPED_TRACE(describe(left) + " against " + describe(right));
  EXPECT_EQ(Equal::holds(left, right), order == 0);
  EXPECT_EQ(NotEqual::holds(left, right), order != 0);
  EXPECT_EQ(Less::holds(left, right), order < 0);
  EXPECT_EQ(LessEqual::holds(left, right), order <= 0);
  EXPECT_EQ(Greater::holds(left, right), order > 0);
  EXPECT_EQ(GreaterEqual::holds(left, right), order >= 0);
}

// Integers compare by value whatever their signedness, for every operator:
// -1 is below UINT_MAX, though the usual conversions make them equal.
TEST(LateIncludes, IntegersCompareByValue) {
  expect_order(-1, 1u, -1);
  expect_order(1u, -1, 1);
  expect_order(-1, UINT_MAX, -1);
  expect_order(UINT_MAX, -1, 1);
  expect_order(static_cast<short>(-1), 65535u, -1);
  expect_order(LLONG_MIN, ULLONG_MAX, -1);
  expect_order(ULLONG_MAX, LLONG_MAX, 1);
  expect_order(5u, 5, 0);
  expect_order(0, 0ull, 0);
  expect_order(-3, -2L, -1);
  expect_order(7ul, 3u, 1);
}

TEST(LateIncludes, TextPartsAndRanges) {
  using namespace proctor::detail;
  const std::string owned = "owned";
  const Text info = join_info("a ", owned, ' ', std::string_view("view"), " ", 3, " ",
                              static_cast<const char*>(nullptr));
  EXPECT_EQ(std::string(info.data(), info.size()), "a owned view 3 nullptr");

  const std::list<int> linked = {4, 5, 6};
  EXPECT_EQ(case_count(linked), 3u);
  EXPECT_EQ(*advanced(linked.begin(), 2), 6);
  const int array[] = {1, 2, 3, 4};
  EXPECT_EQ(case_count(array), 4u);
  EXPECT_EQ(*advanced(range_begin(array), 3), 4);
}

}  // namespace

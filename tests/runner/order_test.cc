/*
 * Checks the two orders in which tests can be run: shuffled by a seed, and sorted by name. Both
 * functions rearrange a vector of pointers in place, so the helpers build entries in a deque owned
 * by the test, hand out their addresses, and turn the result back into names for comparison. The
 * shuffle is tested as a function of the seed and the set of names alone.
 */
#include "registry/order.h"

#include <deque>

#include <gtest/gtest.h>

namespace proctor {
namespace {

// Entries named `names`, in that order; the deque keeps their addresses.
std::vector<const TestEntry*> entries(std::deque<TestEntry>& storage,
                                      const std::vector<std::string_view>& names) {
  // Adding to the back of a deque leaves its existing elements in place, so a second call with the
  // same storage keeps the first call's pointers valid. The entries take the string views as
  // given, so the text behind them must outlive the storage.
  std::vector<const TestEntry*> result;
  for (const auto name : names) {
    storage.push_back({.name = name});
    result.push_back(&storage.back());
  }
  return result;
}

std::vector<std::string_view> names_of(const std::vector<const TestEntry*>& tests) {
  std::vector<std::string_view> names;
  for (const auto* test : tests) names.push_back(test->name);
  return names;
}

const std::vector<std::string_view> kNames = {"alpha",   "beta",        "gamma",       "delta",
                                              "epsilon", "parser::one", "parser::two", "lexer::x"};

// Fixed keys pin the formula. If it changed, a seed noted from an earlier run could no longer
// bring back the same order.
TEST(ShuffleKey, FollowsTheDocumentedMix) {
  // Worked out independently from the documented formula.
  EXPECT_EQ(shuffle_key(0, ""), 0x5b21f68ffa77f14cU);
  EXPECT_EQ(shuffle_key(1, "alpha"), 0xe8b90264dfe242e6U);
  EXPECT_EQ(shuffle_key(12345, "parser::rejects_empty_input"), 0x401a57ee35c729c6U);
}

TEST(OrderByShuffle, EachSeedGivesItsFixedOrder) {
  struct Case {
    std::uint64_t seed;
    std::vector<std::string_view> order;
  };
  const Case cases[] = {
      {0, {"lexer::x", "parser::two", "gamma", "alpha", "parser::one", "epsilon", "delta", "beta"}},
      {1, {"parser::one", "beta", "delta", "lexer::x", "epsilon", "parser::two", "alpha", "gamma"}},
      {42,
       {"parser::one", "epsilon", "delta", "gamma", "beta", "parser::two", "lexer::x", "alpha"}},
      {0xffffffffffffffffU,
       {"epsilon", "gamma", "lexer::x", "parser::one", "parser::two", "alpha", "delta", "beta"}},
  };
  for (const auto& c : cases) {
    // Each seed starts again from kNames in its original order, so no row depends on the one
    // before.
    std::deque<TestEntry> storage;
    auto tests = entries(storage, kNames);
    order_by_shuffle(tests, c.seed);
    EXPECT_EQ(names_of(tests), c.order) << "seed " << c.seed;
  }
}

TEST(OrderByShuffle, DependsOnTheSetNotOnTheInputOrder) {
  std::deque<TestEntry> storage;
  auto forward = entries(storage, kNames);
  // The same pointers in reverse, so only the input order differs between the two calls.
  auto backward = std::vector<const TestEntry*>(forward.rbegin(), forward.rend());
  order_by_shuffle(forward, 7);
  order_by_shuffle(backward, 7);
  EXPECT_EQ(names_of(forward), names_of(backward));
}

// A failing order can be narrowed down by leaving tests out under the same seed. For seed 42 the
// full order has delta, beta, parser::two and alpha in that sequence, with others between them,
// and the four alone must come out the same way.
TEST(OrderByShuffle, LeavingTestsOutKeepsTheOthersRelativeOrder) {
  std::deque<TestEntry> storage;
  auto all = entries(storage, kNames);
  auto some = entries(storage, {"beta", "delta", "parser::two", "alpha"});
  order_by_shuffle(all, 42);
  order_by_shuffle(some, 42);
  std::vector<std::string_view> expected;
  for (const auto name : names_of(all)) {
    if (name == "beta" || name == "delta" || name == "parser::two" || name == "alpha") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(names_of(some), expected);
}

// Bytes are compared as unsigned values: 'B' (0x42) comes before 'a' (0x61), and 0xc3 after every
// ASCII letter, where a signed comparison would put it first. A name that is a prefix of another
// precedes it.
TEST(OrderByName, SortsByBytes) {
  std::deque<TestEntry> storage;
  auto tests = entries(storage, {"b", "a::z", "B", "a", "\xc3\xa9", "a::b"});
  order_by_name(tests);
  EXPECT_EQ(names_of(tests),
            (std::vector<std::string_view>{"B", "a", "a::b", "a::z", "b", "\xc3\xa9"}));
}

// The plain "t" is a prefix of the others and comes first. "t[2]" precedes "t[10]" by index, while
// "tA" and "t_" sort around the cases by bytes.
TEST(OrderByName, KeepsTheCasesOfATestInIndexOrder) {
  std::deque<TestEntry> storage;
  auto tests = entries(storage, {"t[10]", "tA", "t[2]", "t", "t[0]", "t_"});
  order_by_name(tests);
  EXPECT_EQ(names_of(tests),
            (std::vector<std::string_view>{"t", "tA", "t[0]", "t[2]", "t[10]", "t_"}));
}

}  // namespace
}  // namespace proctor

// The matchers example (examples/matchers) run end to end: every matcher
// under PROCTOR_EXPECT_THAT and PROCTOR_ASSERT_THAT, passing and failing,
// in every format, with one worker and several and in the harness's own
// process. Exact bytes of each report with times masked, built by the
// expectations of the example suite (suite_util.h) from this table.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

/// A failure block written with markers: "{L:text:L}" stands for
/// "<source path>:<line>: " of the line of the test's file holding `text`.
std::string_view expand(std::string_view name, std::string_view block) {
  // Holds the expanded blocks for the rest of the process, since the returned view and the table
  // entry built from it point into this storage. A deque is needed: push_back leaves references to
  // its existing elements valid, whereas a growing vector would move its strings, and a short
  // string's characters would move with it.
  static std::deque<std::string> kept;
  // One path serves every marker in the block, so a block can only refer to lines of the file that
  // holds its own test.
  const std::string path = source_file(name);
  std::string text;
  std::size_t from = 0;
  // Single pass from left to right: `from` is the first character not yet copied. Inserted paths
  // go into `text`, not `block`, so they are not searched for markers themselves. An empty block
  // skips the loop and yields an empty string.
  while (from < block.size()) {
    const std::size_t at = block.find("{L:", from);
    // No further marker: what remains is plain text, which the append after the loop copies.
    if (at == std::string_view::npos) break;
    // The search starts after the three characters of "{L:". Every opening marker must have its
    // ":L}", and the marker's text must not contain ":L}", because the first one found closes it.
    const std::size_t end = block.find(":L}", at + 3);
    text.append(block.substr(from, at - from));
    // For "{L:PROCTOR_ASSERT_THAT(count, AnyOf(:L}assertion failed" at the start of a block, `at`
    // is 0 and `end` is 36, so the 33 characters from position 3 are looked up and copying resumes
    // at 39. The marker supplies the colon and space that follow the line number, so the block's
    // text goes straight on with "assertion failed". Pick a marker text that singles out one
    // source line; some in the table keep the closing ");" and others are just a fragment of the
    // check.
    text += path + ":" + std::to_string(line_of(path, block.substr(at + 3, end - at - 3))) + ": ";
    from = end + 3;
  }
  // Copies the tail after the last marker, or the whole block if it has none.
  text.append(block.substr(from));
  kept.push_back(std::move(text));
  // The view must refer to the stored string and not to `text`, which is moved from and ends with
  // this call.
  return kept.back();
}

// Table entry for a failing test. The name is used twice: to find the source file for the markers
// and to identify the test. Markers carry their own text because one block can cite many lines, up
// to nine in this table.
ExampleTest failing(std::string_view name, std::string_view block) {
  return example(name).failing(expand(name, block));
}

// Every test in name order.
const std::vector<ExampleTest>& matcher_tests() {
  // Built once, on the first call. Name order puts the "failing" group between "containers" and
  // "floating_point", as "fa" sorts before "fl". Within a block each failed expectation adds its
  // own report, because PROCTOR_EXPECT_THAT lets the test go on. A "why" line appears only where
  // the matcher has something to add: `Ge(5)` on 3 has none, while `SizeIs(2)` on three prices
  // says 3 is 1 more than 2. For `WhenSorted`, [2, 4, 1] becomes [1, 2, 4], so only the last
  // element differs, 4 against 3.
  static const std::vector<ExampleTest> tests = {
      example("matching::combinations"),
      example("matching::comparisons"),
      example("matching::containers"),
      // The assertion ends the test: the expectation after it is not reached.
      failing("matching::failing::assertion_ends_the_test",
              "{L:PROCTOR_ASSERT_THAT(count, AnyOf(:L}assertion failed: count matches "
              "AnyOf(Gt(0), Truly([](int n) { return n < 0; }))\n"
              "   value: 0\n"
              "expected: (is > 0) or (satisfies the given predicate)"),
      failing("matching::failing::comparisons",
              "{L:PROCTOR_EXPECT_THAT(items.size(), 4u):L}expectation failed: items.size() "
              "matches 4u\n"
              "   value: 3\nexpected: is equal to 4\n     why: which is 1 less than 4\n"
              "{L:PROCTOR_EXPECT_THAT(items[0].count, Ge(5)):L}expectation failed: "
              "items[0].count matches Ge(5)\n"
              "   value: 3\nexpected: is >= 5\n"
              "{L:PROCTOR_EXPECT_THAT(label(3), IsNull()):L}expectation failed: label(3) matches "
              "IsNull()\n"
              "   value: \"few\"\nexpected: is NULL\n"
              "{L:PROCTOR_EXPECT_THAT(items.empty(), IsTrue()):L}expectation failed: "
              "items.empty() matches IsTrue()\n"
              "   value: false\nexpected: is true\n"
              "{L:PROCTOR_EXPECT_THAT(items[2].count, Not(_)):L}expectation failed: "
              "items[2].count matches Not(_)\n"
              "   value: 0\nexpected: never matches"),
      failing("matching::failing::containers",
              "{L:PROCTOR_EXPECT_THAT(prices, ElementsAre(2, 4));:L}expectation failed: prices "
              "matches ElementsAre(2, 4)\n"
              "   value: [2, 4, 1]\n"
              "expected: has 2 elements where element #0 is equal to 2, element #1 is equal to "
              "4\n"
              "     why: which has 3 elements\n"
              "{L:PROCTOR_EXPECT_THAT(prices, ElementsAre(2, 9, 1));:L}expectation failed: "
              "prices matches ElementsAre(2, 9, 1)\n"
              "   value: [2, 4, 1]\n"
              "expected: has 3 elements where element #0 is equal to 2, element #1 is equal to "
              "9, element #2 is equal to 1\n"
              "     why: whose element #1 doesn't match, which is 5 less than 9\n"
              "{L:PROCTOR_EXPECT_THAT(prices, UnorderedElementsAre(1, 2, 2));:L}expectation "
              "failed: prices matches UnorderedElementsAre(1, 2, 2)\n"
              "   value: [2, 4, 1]\n"
              "expected: has 3 elements and there exists some permutation of elements such "
              "that: element #0 is equal to 1, and element #1 is equal to 2, and element #2 is "
              "equal to 2\n"
              "     why: where the following elements don't match any matchers: element #1: 4\n"
              "{L:PROCTOR_EXPECT_THAT(prices, Contains(3));:L}expectation failed: prices matches "
              "Contains(3)\n"
              "   value: [2, 4, 1]\n"
              "expected: contains at least one element that is equal to 3\n"
              "     why: which has no element that is equal to 3\n"
              "{L:PROCTOR_EXPECT_THAT(prices, Each(Gt(1)));:L}expectation failed: prices "
              "matches Each(Gt(1))\n"
              "   value: [2, 4, 1]\n"
              "expected: only contains elements that is > 1\n"
              "     why: whose element #2 doesn't match\n"
              "{L:PROCTOR_EXPECT_THAT(prices, SizeIs(2));:L}expectation failed: prices matches "
              "SizeIs(2)\n"
              "   value: [2, 4, 1]\n"
              "expected: has a size that is equal to 2\n"
              "     why: whose size 3 doesn't match, which is 1 more than 2\n"
              "{L:PROCTOR_EXPECT_THAT(prices, WhenSorted(ElementsAre(1, 2, 3)));:L}expectation "
              "failed: prices matches WhenSorted(ElementsAre(1, 2, 3))\n"
              "   value: [2, 4, 1]\n"
              "expected: (when sorted) has 3 elements where element #0 is equal to 1, element "
              "#1 is equal to 2, element #2 is equal to 3\n"
              "     why: which is [1, 2, 4] when sorted, whose element #2 doesn't match, which "
              "is 1 more than 3\n"
              "{L:Contains(Pair(\"fig\", Lt(5)))):L}expectation failed: counts(stock()) matches "
              "Contains(Pair(\"fig\", Lt(5)))\n"
              "   value: [(\"fig\", 5), (\"pear\", 3), (\"plum\", 0)]\n"
              "expected: contains at least one element that has a first field that is equal to "
              "\"fig\", and has a second field that is < 5\n"
              "     why: which has no element that has a first field that is equal to \"fig\", "
              "and has a second field that is < 5"),
      failing("matching::failing::floating_point",
              "{L:DoubleEq(0.3001):L}expectation failed: 0.1 + 0.2 matches DoubleEq(0.3001)\n"
              "   value: 0.30000000000000004\n"
              "expected: is approximately 0.3001\n"
              "     why: which is 9.999999999993348e-05 from 0.3001\n"
              "{L:DoubleNear(2.0, 0.25):L}expectation failed: 2.5 matches DoubleNear(2.0, 0.25)\n"
              "   value: 2.5\n"
              "expected: is approximately 2 (absolute error <= 0.25)\n"
              "     why: which is 0.5 from 2\n"
              "{L:PROCTOR_EXPECT_THAT(nan, DoubleEq(nan)):L}expectation failed: nan matches "
              "DoubleEq(nan)\n"
              "   value: nan\n"
              "expected: isn't NaN"),
      failing("matching::failing::parts_of_values",
              "{L:StartsWith(\"p\"))):L}expectation failed: items[1] matches Field(&Item::name, "
              "StartsWith(\"p\"))\n"
              "   value: {\"fig\", 5, 4}\n"
              "expected: is an object whose given field starts with \"p\"\n"
              "     why: whose given field is \"fig\"\n"
              "{L:Property(&Item::total, Lt(10)):L}expectation failed: items[1] matches "
              "Property(&Item::total, Lt(10))\n"
              "   value: {\"fig\", 5, 4}\n"
              "expected: is an object whose given property is < 10\n"
              "     why: whose given property is 20\n"
              "{L:FieldsAre(\"pear\", 3, 5):L}expectation failed: items[0] matches "
              "FieldsAre(\"pear\", 3, 5)\n"
              "   value: {\"pear\", 3, 2}\n"
              "expected: has field #0 that is equal to \"pear\", and has field #1 that is equal "
              "to 3, and has field #2 that is equal to 5\n"
              "     why: whose field #2 doesn't match, which is 3 less than 5\n"
              "{L:PROCTOR_EXPECT_THAT(none, Pointee(_)):L}expectation failed: none matches "
              "Pointee(_)\n"
              "   value: 0\n"
              "expected: points to a value that is anything\n"
              "     why: which is a null pointer\n"
              "{L:Optional(_)):L}expectation failed: find_count(items, \"kiwi\") matches "
              "Optional(_)\n"
              "   value: nullopt\n"
              "expected: value is anything\n"
              "     why: which is not engaged\n"
              "{L:VariantWith<int>(_)):L}expectation failed: Cell(\"7\") matches "
              "VariantWith<int>(_)\n"
              "   value: \"7\"\n"
              "expected: is a variant<> with value of type \"int\" and the value is anything\n"
              "     why: whose value is not of type \"int\"\n"
              "{L:VariantWith<int>(Lt(7)):L}expectation failed: Cell(7) matches "
              "VariantWith<int>(Lt(7))\n"
              "   value: 7\n"
              "expected: is a variant<> with value of type \"int\" and the value is < 7\n"
              "     why: whose value 7 doesn't match\n"
              "{L:Pointee(Gt(0)):L}expectation failed: find_count(items, \"plum\") matches "
              "Pointee(Gt(0))\n"
              "   value: 0\n"
              "expected: points to a value that is > 0\n"
              "     why: which points to 0\n"
              "{L:ResultOf(\"total\":L}expectation failed: items[2] matches ResultOf(\"total\", "
              "&Item::total, Gt(0))\n"
              "   value: {\"plum\", 0, 1}\n"
              "expected: whose total is > 0\n"
              "     why: whose total is 0"),
      failing("matching::failing::text",
              "{L:StrEq(\"Fig  jam\"):L}expectation failed: name matches StrEq(\"Fig  jam\")\n"
              "   value: \"Fig jam\"\n"
              "expected: is equal to \"Fig  jam\"\n"
              "{L:StartsWith(\"f\"):L}expectation failed: label(0) matches StartsWith(\"f\")\n"
              "   value: nullptr\n"
              "expected: starts with \"f\"\n"
              "     why: which is a null pointer\n"
              "{L:Not(HasSubstr(\"jam\")):L}expectation failed: name matches "
              "Not(HasSubstr(\"jam\"))\n"
              "   value: \"Fig jam\"\n"
              "expected: has no substring \"jam\"\n"
              "{L:MatchesRegex(\"jam\"):L}expectation failed: name matches MatchesRegex(\"jam\")\n"
              "   value: \"Fig jam\"\n"
              "expected: matches regular expression \"jam\"\n"
              "{L:ContainsRegex(\"(jam\"):L}expectation failed: name matches "
              "ContainsRegex(\"(jam\")\n"
              "   value: \"Fig jam\"\n"
              "expected: contains regular expression \"(jam\"\n"
              "     why: which cannot be matched: the regular expression \"(jam\" is invalid "
              "(Unmatched ( or \\()"),
      example("matching::floating_point"),
      example("matching::parts_of_values"),
      example("matching::text"),
  };
  // Returned by reference because all_matchers() keeps the addresses of the elements; a copy would
  // leave those pointers dangling.
  return tests;
}

// Selects the whole table, six passing and six failing tests, in the table's order. The three
// format tests share it, so a new entry in the table reaches all of them.
Selection all_matchers() {
  Selection s;
  // The loop variable has to be a reference: `&t` is then the address of the element in the static
  // table, not of a copy that dies with each iteration.
  for (const auto& t : matcher_tests()) s.tests.push_back(&t);
  return s;
}

// The expected status is 101 because the selection includes failing tests; the six that pass do
// not change that.
TEST(MatchersExample, EveryFormatWithOneWorker) {
  expect_every_format(all_matchers(), Workers::kOne, 101);
}

// Running the whole table in the harness's process works because its failures are reported checks
// and not crashes, which would end the harness along with the test. Keep crashing tests out of
// this table.
TEST(MatchersExample, EveryFormatInTheHarnessProcess) {
  expect_every_format(all_matchers(), Workers::kHarnessProcess, 101);
}

// With several workers, tests can finish in a different order from the table's. The selection
// stays the same, and Workers::kSeveral tells the expectation which kind of run to judge.
TEST(MatchersExample, EveryFormatWithSeveralWorkers) {
  expect_every_format(all_matchers(), Workers::kSeveral, 101);
}

// The filter drops the names under "matching::failing::", leaving the six entries made with
// example() alone. Adding or removing a passing test in the table means changing the count below
// as well.
TEST(MatchersExample, OnlyThePassingTestsPass) {
  // Selecting the passing tests alone: the run succeeds, so the passing
  // checks really do pass rather than fail unseen.
  const auto r = run_example({"--skip", "failing", "--test-threads", "1"});
  // The streamed output shows the report when the check fails, which a bare status would not
  // explain.
  EXPECT_EQ(r.exit_status, 0) << r.out;
  // The count matters besides the status: a filter that removed too many tests could still end in
  // success, but would not print exactly six passed. Only this part of the summary is searched
  // for, so whatever follows it on the line is not compared.
  EXPECT_NE(r.out.find("test result: ok. 6 passed; 0 failed"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace proctor::testing::suite

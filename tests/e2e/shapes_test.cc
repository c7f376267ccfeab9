// The shapes example (examples/shapes) run end to end: fixtures, sections
// and parameterised tests, passing and failing, in every format, with one
// worker and several, shuffled and sharded, and listed. Exact bytes of each
// report with times masked, built by the expectations of the example suite
// (suite_util.h) from this table.
#include <algorithm>
#include <deque>
#include <set>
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
  // Owns the texts that the returned views point into, for the rest of the process. A deque does
  // not move its elements when it grows at the end; a vector would, and the views of short strings
  // would then dangle.
  static std::deque<std::string> kept;
  const std::string path = source_file(name);
  std::string text;
  std::size_t from = 0;
  while (from < block.size()) {
    const std::size_t at = block.find("{L:", from);
    if (at == std::string_view::npos) break;
    const std::size_t end = block.find(":L}", at + 3);
    text.append(block.substr(from, at - from));
    // The line is looked up in the source at run time, so the example's files can gain or lose
    // lines without a change to this table.
    text += path + ":" + std::to_string(line_of(path, block.substr(at + 3, end - at - 3))) + ": ";
    from = end + 3;
  }
  // The rest after the last marker, or the whole block when it has none.
  text.append(block.substr(from));
  kept.push_back(std::move(text));
  return kept.back();
}

// The name serves twice, to find the example's entry and to find the source file in which the
// markers are looked up.
ExampleTest failing(std::string_view name, std::string_view block) {
  return example(name).failing(expand(name, block));
}

// For tests that pass and write something. A test that fails and writes chains writing() after
// failing() instead, as several fixture rows do.
ExampleTest printing(std::string_view name, std::string_view out) {
  return example(name).writing(out, "", out);
}

// Every test in the order the harness sorts them: by name, the cases of one
// test by index ([10] and [11] after [9]).
const std::vector<ExampleTest>& shape_tests() {
  // Built once, at the first call, and never changed after that, so pointers and references to its
  // elements stay valid in the selections made from it. The order of the rows matters: the shard
  // test counts positions in it and the listing is compared in it.
  static const std::vector<ExampleTest> tests = [] {
    std::vector<ExampleTest> all = {
        example("cases::failing::ignored_cases[0]").ignored(),
        example("cases::failing::ignored_cases[1]").ignored(),
        example("cases::failing::odd_ids[0]"),
        // The element has no stream operator: its fields are shown.
        failing("cases::failing::odd_ids[1]",
                "{L:PROCTOR_ASSERT_EQ(element.id % 2, 1):L}assertion failed: element.id % 2 == 1\n"
                "   left: 0\n  right: 1\n   in section: odd\n   case: {2}"),
        failing("cases::failing::range_throws",
                "{L:PROCTOR_TEST_CASES(range_throws:L}uncaught exception of type "
                "std::runtime_error: no such file: rows.txt"),
        example("cases::failing::rows_that_disagree[0]"),
        failing("cases::failing::rows_that_disagree[1]",
                "{L:PROCTOR_EXPECT_EQ(parse_int(row.text), row.value):L}expectation failed: "
                "parse_int(row.text) == row.value\n   left: 16\n  right: 10\n"
                "   case: {\"0x10\", 10}"),
        example("cases::opaque_elements[0]"),
        example("cases::opaque_elements[1]"),
        example("cases::parses_numbers[0]"),
        example("cases::parses_numbers[1]"),
        example("cases::parses_numbers[2]"),
    };
    // These names are put together at run time, unlike the literals in the other rows, so they are
    // kept in storage that outlasts this function and does not move as it grows.
    static std::deque<std::string> square_names;
    // Going by index gives the harness's order; sorting the names as plain text would put [10]
    // before [2]. Twelve cases are enough to show the difference.
    for (int i = 0; i < 12; ++i) {
      square_names.push_back("cases::squares_are_not_negative[" + std::to_string(i) + "]");
      all.push_back(example(square_names.back()));
    }
    // A failed check is reported at its own line, an uncaught exception at the line where the test
    // is defined. A test can have several blocks: every_leaf_runs has one for each failing
    // section, because a failure in one section does not keep the next from running, and
    // destructor_throws has one for the body and one for the destructor.
    const std::vector<ExampleTest> rest = {
        printing("fixtures::adds_entries", "journal closed with 2 entries\n"),
        failing("fixtures::failing::body_fails_and_the_destructor_runs",
                "{L:PROCTOR_ASSERT_EQ(entries.size(), 3u):L}assertion failed: "
                "entries.size() == 3u\n   left: 1\n  right: 3")
            .writing("journal closed with 1 entries\n", "", "journal closed with 1 entries\n"),
        failing("fixtures::failing::body_throws",
                "{L:PROCTOR_TEST_F(Journal, body_throws):L}uncaught exception of type "
                "std::runtime_error: disk full")
            .writing("journal closed with 1 entries\n", "", "journal closed with 1 entries\n"),
        failing("fixtures::failing::constructor_asserts",
                "{L:PROCTOR_ASSERT_EQ(opened, 1):L}assertion failed: opened == 1\n"
                "   left: 0\n  right: 1\n   in the fixture's constructor"),
        failing("fixtures::failing::constructor_throws",
                "{L:PROCTOR_TEST_F(ThrowsOnOpen, constructor_throws):L}uncaught exception of "
                "type std::invalid_argument: no such directory\n   in the fixture's constructor"),
        failing("fixtures::failing::destructor_asserts",
                "{L:PROCTOR_ASSERT_EQ(closed, 1):L}assertion failed: closed == 1\n"
                "   left: 0\n  right: 1\n   in the fixture's destructor")
            .writing("the destructor goes on after its failed assertion\n", "",
                     "the destructor goes on after its failed assertion\n"),
        failing("fixtures::failing::destructor_throws",
                "{L:PROCTOR_TEST_F(ThrowsOnClose:L}expectation failed: 1 + 1 == 3\n"
                "   left: 2\n  right: 3\n"
                "{L:PROCTOR_TEST_F(ThrowsOnClose:L}uncaught exception of type "
                "std::runtime_error: cannot flush\n   in the fixture's destructor"),
        printing("fixtures::starts_empty", "journal closed with 0 entries\n"),
        failing("sections::failing::every_leaf_runs",
                "{L:PROCTOR_ASSERT_EQ(v.size(), std::size_t{5});:L}assertion failed: "
                "v.size() == std::size_t{5}\n"
                "   left: 6\n  right: 5\n   info: size before: 5\n   in section: push_back\n"
                "{L:PROCTOR_EXPECT_GE(v.capacity(), 100u):L}expectation failed: "
                "v.capacity() >= 100u\n   left: 10\n  right: 100\n"
                "   in section: reserve / capacity\n"
                "{L:PROCTOR_TEST(every_leaf_runs):L}uncaught exception of type "
                "std::out_of_range: vector::_M_range_check: __n (which is 7) >= this->size() "
                "(which is 5)\n   in section: reserve / throws"),
        failing("sections::failing::in_a_fixture",
                "{L:PROCTOR_SECTION(\"fails\"):L}assertion failed: count == 1\n"
                "   left: 0\n  right: 1\n   in section: fails"),
        example("sections::fresh_fixture_for_each_section"),
        printing("sections::runs_once_per_leaf", "run: a a1\nrun: a a2\nrun: b\n"),
        example("sections::vector_grows"),
    };
    // The names in this part start with fixtures:: and sections::, so adding them after the
    // cases:: rows keeps the whole table in name order.
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }();
  return tests;
}

const ExampleTest& shape_test(std::string_view name) {
  for (const auto& t : shape_tests()) {
    if (t.name == name) return t;
  }
  // A name missing from the table is a mistake in the caller, so it ends the test with the name
  // rather than returning something to compare.
  throw std::logic_error("no shapes test " + std::string(name));
}

Selection all_shapes() {
  Selection s;
  // The selection holds pointers into the static table, not copies, so it can be passed around and
  // reordered cheaply.
  for (const auto& t : shape_tests()) s.tests.push_back(&t);
  return s;
}

/// The names in the order a one-worker pretty report ran them.
std::vector<std::string> run_order(const std::string& report) {
  std::vector<std::string> names;
  for (const auto& line : lines_of(report)) {
    // The closing "test result:" line also starts with "test " but has no " ... ", so it is passed
    // over.
    if (!line.starts_with("test ") || line.find(" ... ") == std::string::npos) continue;
    // For "test a::b ... ok" the dots are found at 9; taking away the 5 characters of "test "
    // leaves a name of length 4, a::b.
    names.push_back(line.substr(5, line.find(" ... ") - 5));
  }
  return names;
}

TEST(ShapesExample, EveryFormatWithOneWorker) {
  // The status is 101 because the table includes failing tests.
  expect_every_format(all_shapes(), Workers::kOne, 101);
}

TEST(ShapesExample, EveryFormatInTheHarnessProcess) {
  // The tests here fail by checks and exceptions, which the harness can catch, so they can share
  // its process and must give the same reports as a worker does.
  expect_every_format(all_shapes(), Workers::kHarnessProcess, 101);
}

TEST(ShapesExample, EveryFormatWithSeveralWorkers) {
  // Results arrive as tests end: the same lines as one worker's report, the
  // sections after the results in the same order.
  const Selection s = all_shapes();
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    // The number of workers comes from the variable here, where other tests use the option.
    const auto r = run_example({"--format", f.name}, {"PROCTOR_TEST_THREADS=4"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    expect_in_any_order(f.format, r.out, s);
  }
}

TEST(ShapesExample, ShuffledCasesAreTestsOfTheirOwn) {
  const Selection all = all_shapes();
  std::vector<std::string> name_order;
  for (const auto* t : all.tests) name_order.emplace_back(t->name);
  std::vector<std::string> first_order;
  // Two runs with the same seed: the first records its order and the second has to repeat it.
  for (int run = 0; run < 2; ++run) {
    const auto r =
        run_example({"--test-threads=1"}, {"PROCTOR_SHUFFLE=1", "PROCTOR_SHUFFLE_SEED=7"});
    EXPECT_EQ(r.exit_status, 101);
    const auto order = run_order(r.out);
    std::vector<std::string> sorted_names = order;
    std::vector<std::string> sorted_expected = name_order;
    std::sort(sorted_names.begin(), sorted_names.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    // Comparing sorted copies, with repeats kept, shows that each test ran exactly once whatever
    // the order. It must stop the test on failure, since shape_test below throws for a name it
    // does not know.
    ASSERT_EQ(sorted_names, sorted_expected);
    // If seed 7 happened to leave the names in order, the rest would say nothing about shuffling.
    EXPECT_NE(order, name_order);
    if (run == 0) first_order = order;
    EXPECT_EQ(order, first_order) << "another order for the same seed";
    Selection s = all;
    s.seed = "7";
    s.tests.clear();
    // The order cannot be known beforehand, so the expected report is built from the order seen;
    // all its other bytes, with the seed in the header, are still checked.
    for (const auto& name : order) s.tests.push_back(&shape_test(name));
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
  // The cases of one test are shuffled apart, not moved as a block.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < first_order.size(); ++i) {
    if (first_order[i].starts_with("cases::squares_are_not_negative[")) positions.push_back(i);
  }
  ASSERT_EQ(positions.size(), 12u);
  // The positions are collected in rising order. Twelve cases next to each other would span
  // exactly 11, so any other span means that other tests ran between them.
  EXPECT_NE(positions.back() - positions.front(), 11u);
}

TEST(ShapesExample, ShardsSplitTheCasesInNameOrder) {
  // Shard k of 3 runs the tests at positions k, k + 3, ... of the name
  // order, each case counted as a test.
  const Selection all = all_shapes();
  std::multiset<std::string> seen;
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE("shard " + std::to_string(index));
    const auto r = run_example(
        {"--test-threads=1"}, {"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=" + std::to_string(index)});
    Selection s;
    for (std::size_t i = index; i < all.tests.size(); i += 3) s.tests.push_back(all.tests[i]);
    // Tests that belong to other shards count as filtered out. With the 37 tests of the table the
    // shards run 13, 12 and 12, and report 24, 25 and 25 filtered out.
    s.filtered_out = all.tests.size() - s.tests.size();
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
    for (const auto& name : run_order(r.out)) seen.insert(name);
  }
  // The multiset keeps repeats and the set drops them. When both sizes equal the table's, no test
  // was left out and none ran in two shards.
  EXPECT_EQ(seen.size(), all.tests.size());
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), all.tests.size());
}

TEST(ShapesExample, ListedWithTheLineOfTheirDefinition) {
  const Selection all = all_shapes();
  std::string list;
  std::string json = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  for (const auto* t : all.tests) {
    list += std::string(t->name) + ": test\n";
    const std::string name(t->name);
    const std::string path = source_file(name);
    // Every case of a test carries the line of its one definition.
    std::string leaf = name.substr(name.rfind("::") + 2);
    // Cuts "cases::failing::odd_ids[1]" down to odd_ids. A name without a bracket stays whole, as
    // substr stops at the end of the string.
    leaf = leaf.substr(0, leaf.find('['));
    // PROCTOR_TEST(leaf...), PROCTOR_TEST_CASES(leaf, ...) or
    // PROCTOR_TEST_F(Fixture, leaf...).
    int line = 0;
    // The forms are tried in turn and the first one found gives the line. The comma or bracket
    // after the name keeps it from matching a longer name that begins the same way. The two loose
    // forms for fixtures come last, because they could also match text that is no definition.
    for (const std::string& needle :
         {"PROCTOR_TEST(" + leaf + ")", "PROCTOR_TEST(" + leaf + ",",
          "PROCTOR_TEST_CASES(" + leaf + ",", ", " + leaf + ")", ", " + leaf + ","}) {
      if (line != 0) break;
      // line_of throws when the text is not in the file, which here just means that the next form
      // is tried. If none fits, the line stays 0 and the comparison of the JSON listing fails.
      try {
        line = line_of(path, needle);
      } catch (const std::logic_error&) {
      }
    }
    json += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": " + json_string(name) +
            (t->outcome == Outcome::kIgnored ? ", \"ignore\": true" : ", \"ignore\": false") +
            ", \"source_path\": " + json_string(path) +
            ", \"start_line\": " + std::to_string(line) + " }\n";
  }
  list += "\n" + std::to_string(all.tests.size()) + " tests, 0 benchmarks\n";
  // The 2 stands for the two ignored_cases rows and has to change with them; the other totals
  // follow the table.
  json += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " +
          std::to_string(all.tests.size()) +
          ", \"benchmarks\": 0, \"total\": " + std::to_string(all.tests.size()) +
          ", \"ignored\": 2 }\n";
  const auto listed = run_example({"--list"});
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(listed.out, list);
  const auto discovered = run_example({"--list", "--format", "json"});
  EXPECT_EQ(discovered.exit_status, 0);
  EXPECT_EQ(discovered.out, json);
}

TEST(ShapesExample, SelectingOneCaseRunsItAlone) {
  Selection s;
  s.tests.push_back(&shape_test("cases::squares_are_not_negative[1]"));
  // All the other tests, 36 of the 37, are reported as filtered out.
  s.filtered_out = shape_tests().size() - 1;
  const auto r = run_example({"--exact", "cases::squares_are_not_negative[1]"});
  // The failing tests are among those left out, so this run of the same program succeeds.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

}  // namespace
}  // namespace proctor::testing::suite

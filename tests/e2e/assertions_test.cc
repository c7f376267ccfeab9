// The assertions example (examples/assertions) run end to end: every check,
// passing and failing, in every format, in workers and in the harness's own
// process, on threads and under PROCTOR_SHOULD_FAIL. Exact bytes of each
// report with times masked, built by the expectations of the example suite
// (suite_util.h) from this table.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

// The name is shared by the table row, the filter and the --skip argument of the in-process run,
// which must all mean the same test.
constexpr char kAborts[] = "checks::failing::then_aborts";

/// A failure block written with markers: "{L:text:L}" stands for
/// "<source path>:<line>: " of the line of the test's file holding `text`,
/// "{P:text:P}" for "<source path>:<line>" of that line, "{T}" for
/// "<source path>:<line>: " of the test's definition.
std::string_view expand(std::string_view name, std::string_view block) {
  // The function returns a view, so the text must live on after the call. A deque does not move
  // its elements when it grows at the end, so earlier views stay valid; in a vector, short strings
  // stored inside the string object would move.
  static std::deque<std::string> kept;
  const std::string path = source_file(name);
  std::string text;
  std::size_t from = 0;
  while (from < block.size()) {
    // Text up to the next brace is copied as it stands. Without another brace the loop ends and
    // the rest is appended after it.
    const std::size_t at = block.find('{', from);
    if (at == std::string_view::npos) break;
    text.append(block.substr(from, at - from));
    if (block.substr(at, 3) == "{T}") {
      text += path + ":" + std::to_string(definition_line(name)) + ": ";
      from = at + 3;
    } else if (block.substr(at, 3) == "{L:" || block.substr(at, 3) == "{P:") {
      // Only the L form adds a colon and a space, because a message follows it; the P form ends
      // its line.
      const bool site = block[at + 1] == 'L';
      // The search is for the closing marker of the same letter, not for the next brace, so the
      // needle may itself contain braces and colons, as in parse({}). Each opened marker must
      // therefore be closed with its own letter.
      const std::size_t end = block.find(site ? ":L}" : ":P}", at + 3);
      // For "{L:abc:L}" at position 0, end is 6, the needle is the 3 characters "abc", and reading
      // resumes at 9.
      const std::string needle(block.substr(at + 3, end - at - 3));
      text += path + ":" + std::to_string(line_of(path, needle)) + (site ? ": " : "");
      from = end + 3;
    } else {
      // Any other brace is ordinary text, such as the one in {3, 7}. Only the brace is copied, so
      // a marker right after it is still recognised.
      text += '{';
      from = at + 1;
    }
  }
  if (from < block.size()) text.append(block.substr(from));
  kept.push_back(std::move(text));
  return kept.back();
}

// The name is used twice: to identify the test and to find the source file in which the markers
// are looked up.
ExampleTest failing(std::string_view name, std::string_view block) {
  return example(name).failing(expand(name, block));
}

// The table in three parts, in name order: checks:: as far as
// checks::failing::exceptions,
std::vector<ExampleTest> first_checks() {
  // The heading of a failure repeats the source text, while left and right show the values, so 1u
  // prints as 1. The case -1 > 1u has to fail: the language's usual conversions would turn -1 into
  // the largest unsigned value and make it true, so the check must compare the numbers themselves.
  // A condition that is not a comparison gets a single value line. In every_failure_in_order the
  // failed expectations let the test go on and the assertion comes last. The text "stoi" is the
  // message libstdc++ gives, which ties that row to this library.
  return {
      example("checks::checks_on_a_thread"),
      example("checks::every_form_passes"),
      failing("checks::failing::each_comparison",
              "{L:PROCTOR_EXPECT_NE(1, 1);:L}expectation failed: 1 != 1\n   left: 1\n  right: 1\n"
              "{L:PROCTOR_EXPECT_LT(2, 1);:L}expectation failed: 2 < 1\n   left: 2\n  right: 1\n"
              "{L:PROCTOR_EXPECT_LE(2, 1u);:L}expectation failed: 2 <= 1u\n   left: 2\n"
              "  right: 1\n"
              "{L:PROCTOR_EXPECT_GT(-1, 1u);:L}expectation failed: -1 > 1u\n   left: -1\n"
              "  right: 1\n"
              "{L:PROCTOR_EXPECT_GE('a', 'b');:L}expectation failed: 'a' >= 'b'\n   left: 'a'\n"
              "  right: 'b'\n"
              "{L:PROCTOR_EXPECT(std::string(\"x\") != \"x\");:L}expectation failed: "
              "std::string(\"x\") != \"x\"\n   left: \"x\"\n  right: \"x\"\n"
              "{L:PROCTOR_EXPECT(parse({}).size());:L}expectation failed: parse({}).size()\n"
              "  value: 0"),
      failing("checks::failing::every_failure_in_order",
              "{L:PROCTOR_EXPECT(r.count(\"c\") == 1);:L}expectation failed: r.count(\"c\") == 1\n"
              "   left: 0\n  right: 1\n"
              "{L:PROCTOR_EXPECT_EQ(r.at(\"b\"), 3);:L}expectation failed: r.at(\"b\") == 3\n"
              "   left: 2\n  right: 3\n"
              "{L:PROCTOR_EXPECT(values_of(r) == std::vector<int>{2, 1});:L}expectation failed: "
              "values_of(r) == std::vector<int>{2, 1}\n   left: [1, 2]\n  right: [2, 1]\n"
              "{L:PROCTOR_ASSERT(r.empty());:L}assertion failed: r.empty()\n  value: false"),
      failing(
          "checks::failing::exceptions",
          "{L:PROCTOR_EXPECT_THROWS(parse({}), OptionError);:L}expectation failed: parse({}) "
          "throws OptionError\n  but nothing was thrown\n"
          "{L:PROCTOR_EXPECT_THROWS(parse({\"-a\", \"x\"}), OptionError);:L}expectation failed: "
          "parse({\"-a\", \"x\"}) throws OptionError\n"
          "  but it threw std::invalid_argument: stoi\n"
          "{L:PROCTOR_EXPECT_THROWS_WITH(parse({\"-z\"}), \"requires a value\");:L}expectation "
          "failed: parse({\"-z\"}) throws a message containing \"requires a value\"\n"
          "  but it threw checks::(anonymous namespace)::OptionError: unknown option -z\n"
          "{L:PROCTOR_EXPECT_NO_THROW(parse({\"-a\"}));:L}expectation failed: parse({\"-a\"}) "
          "throws nothing\n  but it threw checks::(anonymous namespace)::OptionError: option "
          "-a requires a value\n"
          "{L:PROCTOR_ASSERT_THROWS_WITH(throw 7, \"seven\");:L}assertion failed: throw 7 "
          "throws a message containing \"seven\"\n  but it threw int, which has no message"),
  };
}

// the rest of checks::failing,
std::vector<ExampleTest> last_failing_checks() {
  // The first row is marked as should fail and fails all the same, because its message lacks the
  // text "overflow"; the whole message is then quoted. The aborting test keeps the failure
  // recorded before the signal and names the last check reached. An exception that escapes belongs
  // to no check, so then_throws uses the line of the test's definition. In tolerance, 0.3333
  // differs from 0.33 by about 0.0033, more than the allowed 0.001.
  return {
      example("checks::failing::expected_text_is_missing")
          .marked_should_fail()
          .failing(expand(
              "checks::failing::expected_text_is_missing",
              "the test failed, but its message does not contain \"overflow\"; the message was:\n"
              "{L:PROCTOR_EXPECT(parse({\"-a\", \"1\"}).empty());:L}expectation failed: "
              "parse({\"-a\", \"1\"}).empty()\n  value: false\n"
              "{L:PROCTOR_EXPECT_NO_THROW(parse({\"-a\", \"1\", \"-b\"}));:L}expectation failed: "
              "parse({\"-a\", \"1\", \"-b\"}) throws nothing\n"
              "  but it threw checks::(anonymous namespace)::OptionError: option -b requires a "
              "value")),
      failing("checks::failing::on_a_thread",
              "{L:PROCTOR_EXPECT_EQ(parse({\"-a\", \"5\"}).at(\"a\"), 6);:L}expectation failed: "
              "parse({\"-a\", \"5\"}).at(\"a\") == 6\n   left: 5\n  right: 6\n"
              "   info: on the thread\n"
              "{L:PROCTOR_EXPECT_EQ(1, 2);:L}expectation failed: 1 == 2\n   left: 1\n  right: 2"),
      failing("checks::failing::rows_of_a_table",
              "{L:PROCTOR_EXPECT(parses(row.args) == row.ok);:L}expectation failed: "
              "parses(row.args) == row.ok\n   left: false\n  right: true\n"
              "   info: row dangling with [\"-b\"]"),
      example(kAborts).ending_its_process().failing(
          expand(kAborts,
                 "{L:PROCTOR_EXPECT_EQ(parse({}).size(), 1);:L}expectation failed: "
                 "parse({}).size() == 1\n   left: 0\n  right: 1\n"
                 "terminated by signal 6 (SIGABRT)\n"
                 "   last check reached: {P:PROCTOR_EXPECT_EQ(parse({}).size(), 1);:P}")),
      failing("checks::failing::then_throws",
              "{L:PROCTOR_EXPECT_EQ(parse({}).size(), 1u);:L}expectation failed: "
              "parse({}).size() == 1u\n   left: 0\n  right: 1\n"
              "{T}uncaught exception of type checks::(anonymous namespace)::OptionError: "
              "unknown option -q"),
      failing("checks::failing::tolerance",
              "{L:PROCTOR_EXPECT_NEAR(parse({\"-a\", \"1\"}).at(\"a\") / 3.0, 0.33, 1e-3);:L}"
              "expectation failed: |parse({\"-a\", \"1\"}).at(\"a\") / 3.0 - 0.33| <= 1e-3\n"
              "   left: 0.3333333333333333\n  right: 0.33\n   diff: 0.0033333333333332993\n"
              "    tol: 0.001\n"
              "{L:PROCTOR_ASSERT_NEAR(0.1 + 0.2, 0.3, 1e-17);:L}assertion failed: "
              "|0.1 + 0.2 - 0.3| <= 1e-17\n   left: 0.30000000000000004\n  right: 0.3\n"
              "   diff: 5.551115123125783e-17\n    tol: 1e-17"),
  };
}

// and the passing checks after them, then values::.
std::vector<ExampleTest> remaining_tests() {
  // Long containers are cut after 32 elements: squares(40) and squares(39) print alike except for
  // "8 more" and "7 more". A needle may be just part of a statement, as long as it picks the right
  // line. For the row {3, 7}, 3 * 2 is 6 and not 7, so only index 1 of rows_are_structs fails. The
  // bytes 07-00 00-00 for Handle(7) have the low byte first, as on a little-endian machine.
  return {
      example("checks::parses_two_values"),
      example("checks::rows_of_a_table"),
      example("checks::second_failure_is_the_expected_one").marked_should_fail(),
      example("values::containers_compare_by_value"),
      failing("values::failing::containers",
              "{L:PROCTOR_EXPECT(squares(3) == std::vector<int>{0, 1, 2});:L}expectation failed: "
              "squares(3) == std::vector<int>{0, 1, 2}\n   left: [0, 1, 4]\n  right: [0, 1, 2]\n"
              "{L:PROCTOR_EXPECT(std::vector<std::vector<int>>{{1}, {}}:L}expectation failed: "
              "std::vector<std::vector<int>>{{1}, {}} == std::vector<std::vector<int>>{{1}}\n"
              "   left: [[1], []]\n  right: [[1]]\n"
              "{L:{1, \"b\"}}:L}expectation failed: std::map<int, std::string>{{1, \"a\"}} == "
              "std::map<int, std::string>{{1, \"b\"}}\n   left: [(1, \"a\")]\n"
              "  right: [(1, \"b\")]\n"
              "{L:PROCTOR_EXPECT(squares(40) == squares(39));:L}expectation failed: "
              "squares(40) == squares(39)\n"
              "   left: [0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225, 256, "
              "289, 324, 361, 400, 441, 484, 529, 576, 625, 676, 729, 784, 841, 900, 961, ... "
              "(8 more)]\n"
              "  right: [0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225, 256, "
              "289, 324, 361, 400, 441, 484, 529, 576, 625, 676, 729, 784, 841, 900, 961, ... "
              "(7 more)]"),
      failing("values::failing::floating_point",
              "{L:PROCTOR_EXPECT(0.1 + 0.2 == 0.3);:L}expectation failed: 0.1 + 0.2 == 0.3\n"
              "   left: 0.30000000000000004\n  right: 0.3\n"
              "{L:PROCTOR_EXPECT(1.0f / 3 == 0.33f);:L}expectation failed: 1.0f / 3 == 0.33f\n"
              "   left: 0.33333334\n  right: 0.33"),
      failing(
          "values::failing::pairs_optionals_and_variants",
          "{L:std::make_tuple(1, \"two\", 4.5):L}expectation failed: std::make_tuple(1, \"two\", "
          "3.5) == std::make_tuple(1, \"two\", 4.5)\n   left: (1, \"two\", 3.5)\n"
          "  right: (1, \"two\", 4.5)\n"
          "{L:PROCTOR_EXPECT(none == 3);:L}expectation failed: none == 3\n   left: nullopt\n"
          "  right: 3\n"
          "{L:== std::nullopt);:L}expectation failed: std::optional<std::string>(\"a\") == "
          "std::nullopt\n   left: \"a\"\n  right: nullopt\n"
          "{L:PROCTOR_EXPECT(text == std::variant<int, std::string>(4));:L}expectation failed: "
          "text == std::variant<int, std::string>(4)\n   left: \"held\"\n  right: 4"),
      example("values::failing::rows_are_structs[0]"),
      failing("values::failing::rows_are_structs[1]",
              "{L:PROCTOR_EXPECT_EQ(row.input * 2, row.twice);:L}expectation failed: "
              "row.input * 2 == row.twice\n   left: 6\n  right: 7\n   case: {3, 7}"),
      failing(
          "values::failing::structs_and_character_pointers",
          "{L:PROCTOR_EXPECT_EQ((Route{1, \"north\":L}expectation failed: (Route{1, \"north\", "
          "{2, 3}}) == (Route{1, \"south\", {2, 3}})\n   left: {1, \"north\", [2, 3]}\n"
          "  right: {1, \"south\", [2, 3]}\n"
          "{L:PROCTOR_EXPECT_EQ(Handle(7), Handle(8));:L}expectation failed: Handle(7) == "
          "Handle(8)\n   left: 4-byte object <07-00 00-00>\n  right: 4-byte object <08-00 00-00>\n"
          "{L:PROCTOR_EXPECT_EQ(literal, copy.c_str());:L}expectation failed: literal == "
          "copy.c_str()\n   left: \"ab\"\n  right: \"ab\"\n   note: both are character "
          "pointers, compared by address: the text is the same, at two addresses; to compare "
          "the text, write std::string_view(a) == b"),
  };
}

// Every test of the assertions example, in name order.
const std::vector<ExampleTest>& assertion_tests() {
  // Built on the first call and kept for the rest of the process, so the source files are searched
  // for line numbers only once.
  static const std::vector<ExampleTest> tests = [] {
    std::vector<ExampleTest> all;
    // The parts are joined in the order written here, which has to keep the whole list in name
    // order; a test moved between parts must respect that.
    for (auto part : {first_checks(), last_failing_checks(), remaining_tests()}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }();
  return tests;
}

// Narrows the table to the tests a run is expected to report; the table is static and outlives the
// selection.
template <class Pred>
Selection select_assertions(Pred pred) {
  return select_from(assertion_tests(), pred);
}

// Runs the complete table, including the test that aborts: in a worker its death is reported as
// one more failure and the run carries on.
TEST(AssertionsExample, EveryFormatInAWorker) {
  const Selection s = select_assertions([](const ExampleTest&) { return true; });
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    // One worker at a time keeps the order of the results fixed, which an exact comparison needs.
    const auto r = run_example({"--format", f.name, "--test-threads", "1"});
    // The status is 101 because the run contains failing tests; the reports go to standard output
    // and standard error stays empty.
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    // Durations differ from run to run, so they are masked before the bytes are compared.
    EXPECT_EQ(mask_times(r.out), report(f.format, s));
  }
}

// Here the tests share the harness's process, and the reports must still match those expected from
// workers byte for byte, apart from the one test left out.
TEST(AssertionsExample, EveryFormatInTheHarnessProcess) {
  // The test that aborts would end the run.
  const Selection s =
      select_assertions([](const ExampleTest& t) { return t.name != std::string_view(kAborts); });
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    // With --exact the skipped name has to match in full, so just that test is dropped, the same
    // one the filter above removes.
    const auto r =
        run_example({"--format", f.name, "--force-run-in-process", "--skip", kAborts, "--exact"});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, s));
  }
}

TEST(AssertionsExample, PassingChecksEndWithStatusZeroInEitherWay) {
  // Both conditions are needed. The test values::failing::rows_are_structs[0] passes, yet its name
  // contains "failing::" and the run below skips it. A should-fail test that fails as expected
  // counts as ok and stays in.
  const Selection s = select_assertions([](const ExampleTest& t) {
    return t.outcome == Outcome::kOk && t.name.find("::failing::") == std::string_view::npos;
  });
  for (const char* where : {"--test-threads=1", "--force-run-in-process"}) {
    SCOPED_TRACE(where);
    // Without --exact the skip matches part of a name, so this one argument removes the failing
    // groups of both checks and values. No format is given, so the report is compared with the
    // pretty one.
    const auto r = run_example({where, "--skip", "failing::"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
}

}  // namespace
}  // namespace proctor::testing::suite

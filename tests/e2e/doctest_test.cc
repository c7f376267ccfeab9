// A suite in doctest's dialect (examples/doctest), built against
// proctor::doctest_main with its file as written, run end to end: test
// cases named by their text, decorators, subcases and BDD sections,
// fixtures, template cases, a second case of one name, and the checks
// passing and failing, in every format, in one worker and several.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

/// "{L:text:L}" stands for "<path>:<line>: " of the line of the example
/// holding `text`.
std::string_view expand(std::string_view block) {
  // The returned views point into these strings. A deque does not move its elements on push_back,
  // so earlier views stay valid as more blocks are expanded; a vector could move them.
  static std::deque<std::string> kept;
  const std::string path = std::string(PROCTOR_EXAMPLE_SOURCES) + "/cases_test.cc";
  std::string text;
  std::size_t from = 0;
  while (from < block.size()) {
    const std::size_t at = block.find("{L:", from);
    if (at == std::string_view::npos) break;
    // Each "{L:" needs a closing ":L}". For "{L:abc:L}" at 0, `end` is 6, the text looked up is
    // the 3 characters from position 3, and the scan goes on at 9.
    const std::size_t end = block.find(":L}", at + 3);
    text.append(block.substr(from, at - from));
    // The line number is looked up in the example's source, so the table survives lines being
    // moved there, but the quoted text has to match the source.
    text += path + ":" + std::to_string(line_of(path, block.substr(at + 3, end - at - 3))) + ": ";
    from = end + 3;
  }
  text.append(block.substr(from));
  kept.push_back(std::move(text));
  return kept.back();
}

// For a case that passes yet writes a message: the text is expected as its output and not as a
// failure.
ExampleTest printing(std::string_view name, std::string_view out) {
  return example(name).writing(out, "", out);
}

// Follows each of the five failures of the case that sets it. It has no newline at its end, so a
// block that comes after it starts with one.
constexpr std::string_view kInfo = "   info: the answer was computed twice\n   info: answer := 41";

// Every case in the order of the file, which a one-worker run keeps.
const std::vector<ExampleTest>& doctest_cases() {
  // Built once and not changed afterwards, because a Selection keeps pointers to these elements.
  // The second case of a repeated name is listed with " (2)" added.
  static const std::vector<ExampleTest> cases = {
      example("parses numbers, and refuses words"),
      example("checks that fail: the report shows each")
          .failing(expand(std::string("{L:CHECK(answer == 42);:L}expectation failed: answer == 42\n"
                                      "   left: 41\n  right: 42\n") +
                          std::string(kInfo) +
                          "\n{L:CHECK_THROWS_WITH(parse(\"\"), \"empty\");:L}expectation failed: "
                          "parse(\"\") throws with message \"empty\"\n"
                          "  but its message was \"empty input\"\n" +
                          std::string(kInfo) +
                          "\n{L:CHECK_THROWS_AS(parse(\"x\"), std::out_of_range);:L}expectation "
                          "failed: parse(\"x\") throws std::out_of_range\n"
                          "  but it threw std::invalid_argument: stoi\n" +
                          std::string(kInfo) +
                          "\n{L:CHECK(parse(\"y\") == 1);:L}expectation failed: parse(\"y\") == 1\n"
                          "  threw: std::invalid_argument: stoi\n" +
                          std::string(kInfo) +
                          "\n{L:REQUIRE_EQ(answer, 40);:L}assertion failed: answer == 40\n"
                          "   left: 41\n  right: 40\n" +
                          std::string(kInfo))),
      example("subcases run once per leaf")
          .failing(expand("{L:CHECK(v.size() == 2);:L}expectation failed: v.size() == 2\n"
                          "   left: 1\n  right: 2\n   in section: clear / then push")),
      example("  Scenario: a stack grows"),
      example("fixtures give each case a fresh object"),
      example("zero is falsy<int>"),
      example("zero is falsy<double>"),
      example("skipped for now").ignored(),
      example("fails on purpose").marked_should_fail(),
      printing("named twice", expand("{L:TEST_CASE(\"named twice\") { MESSAGE(\"the first\"); }:L}"
                                     "message: the first\n")),
      printing("named twice (2)",
               expand("{L:TEST_CASE(\"named twice\") { MESSAGE(\"the second\"); }:L}"
                      "message: the second\n")),
  };
  return cases;
}

Selection every_case() {
  return select_from(doctest_cases(), [](const ExampleTest&) { return true; });
}

// The status is 101 because two cases are expected to fail, the one with failing checks and the
// one with subcases. With one worker the report has to match in its order too.
TEST(DoctestExample, EveryFormatWithOneWorker) {
  expect_every_format(every_case(), Workers::kOne, 101);
}

// Several workers may finish in any order, so the reports are compared with their lines sorted;
// the status stays the same.
TEST(DoctestExample, EveryFormatWithSeveralWorkers) {
  expect_every_format(every_case(), Workers::kSeveral, 101);
}

TEST(DoctestExample, NamesWithSpacesAreSelectedExactly) {
  // These names try leading spaces, angle brackets and a name that is the start of another: "named
  // twice" must not bring in "named twice (2)".
  for (const char* name : {"  Scenario: a stack grows", "zero is falsy<double>", "named twice"}) {
    SCOPED_TRACE(name);
    // One of the eleven cases matches each name, so `filtered_out` ends at 10.
    Selection s;
    for (const auto& t : doctest_cases()) {
      if (t.name == name) {
        s.tests.push_back(&t);
      } else {
        ++s.filtered_out;
      }
    }
    // The name is passed as a single argument, spaces included. None of the three cases fails,
    // hence status 0.
    const auto r = run_example({"--exact", name});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
}

}  // namespace
}  // namespace proctor::testing::suite

// A suite in GoogleTest's dialect (examples/googletest), built against
// proctor::gtest_main with its files as written, run end to end: every
// assertion family passing and failing, fixtures and their suite-wide
// set-up, parameterised and typed tests under their mapped names, skips
// and disabled tests, in every format, in one worker and several; the
// GoogleTest variables and options; and a suite with its own main.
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

/// A failure block written with markers: "{A:text:A}" (in
/// assertions_test.cc), "{M:text:M}" (matchers_test.cc) and "{S:text:S}"
/// (suites_test.cc) stand for
/// "<path>:<line>: " of the line of that file holding `text`.
std::string_view expand(std::string_view block) {
  // The caller gets a view, so the text behind it has to outlive the call. Each result is stored
  // here until the program ends. A deque fits because push_back at its end leaves the existing
  // strings where they are, whereas a vector that grows would move them, and a short string keeps
  // its characters inside the object itself, so earlier views would dangle.
  static std::deque<std::string> kept;
  std::string text;
  std::size_t from = 0;
  // `from` is the first character not yet copied. Each pass either copies plain text up to and
  // including a brace, or copies the text before a marker and puts a source position in the
  // marker's place. An empty block skips the loop and yields an empty text.
  while (from < block.size()) {
    const std::size_t at = block.find('{', from);
    // The order of these tests matters: npos must be ruled out before anything is added to `at`,
    // and the length check keeps the two lookups after the brace inside the block. A brace counts
    // as a marker when one of the three letters and a colon follow it, so the one in "Point({1,
    // 2})" does not.
    if (at == std::string_view::npos || at + 2 >= block.size() || block[at + 2] != ':' ||
        (block[at + 1] != 'A' && block[at + 1] != 'M' && block[at + 1] != 'S')) {
      // The brace is ordinary text here. It is copied along with what precedes it and the search
      // resumes just behind it, so the same brace is not found twice. With no brace left, the rest
      // of the block is copied and the loop ends.
      const std::size_t next = at == std::string_view::npos ? block.size() : at + 1;
      text.append(block.substr(from, next - from));
      from = next;
      continue;
    }
    const char file = block[at + 1];
    // The letter is repeated in the closing marker so that source text may itself contain colons
    // and braces. In "{S:void SetUp() override { ... }:S}" the inner brace does not end the
    // marker, because ":S}" is what is searched for. A marker must be closed with the letter that
    // opened it.
    const std::string close = std::string(":") + file + "}";
    // The search starts behind the three characters that open the marker. Braces between here and
    // the close are never looked at as markers of their own, which lets a lambda's body stand in
    // the text unchanged.
    const std::size_t end = block.find(close, at + 3);
    const std::string path =
        std::string(PROCTOR_EXAMPLE_SOURCES) + (file == 'A'   ? "/assertions_test.cc"
                                                : file == 'M' ? "/matchers_test.cc"
                                                              : "/suites_test.cc");
    text.append(block.substr(from, at - from));
    // The quoted source text is what ties an expectation to its line, so lines may be added above
    // it in the example without touching the table. For "{A:FAIL() << \"giving up\";:A}" at the
    // start of a block, `at` is 0, the text looked up runs from index 3 to the ":A}", and the
    // result is the path, the line number and a colon and space.
    text += path + ":" + std::to_string(line_of(path, block.substr(at + 3, end - at - 3))) + ": ";
    // Skips the whole closing marker, three characters long, so that none of it reaches the
    // output.
    from = end + close.size();
  }
  kept.push_back(std::move(text));
  return kept.back();
}

// The expanded text lives in expand's own store until the program ends, so it remains valid even
// if the ExampleTest keeps no more than a view of it.
ExampleTest failing_in(std::string_view name, std::string_view block) {
  return example(name).failing(expand(block));
}

// For a test that passes but still writes output. A failing test that also writes chains writing()
// onto failing_in() instead, as Journal::FailsAndStillTearsDown does.
ExampleTest printing(std::string_view name, std::string_view out) {
  return example(name).writing(out, "", out);
}

// Every test in the order a one-worker run takes them: GoogleTest's order
// of registration, the parameterised suites after the rest.
const std::vector<ExampleTest>& google_tests() {
  // Built on the first call and left unchanged afterwards, so the addresses of entries that a
  // Selection collects stay valid until the program ends. Building it expands the failure blocks,
  // which needs the example's sources to be readable. It has 49 entries, and the tests below
  // derive their filtered-out counts from its size. In ExplicitOutcomes, "config.ini:7" is written
  // out as plain text because it names none of the three files that markers can refer to. In
  // FatalFailureInAHelper, the same marker appears twice because one assertion in the helper fails
  // for both sizes, 3 and 4.
  static const std::vector<ExampleTest> tests = {
      failing_in("Assertions::BooleanChecks",
                 "{A:EXPECT_TRUE(is_even(3)) << \"3 is odd\";:A}expectation failed: is_even(3)\n"
                 "  value: false\n"
                 "  message: 3 is odd\n"
                 "{A:EXPECT_TRUE(is_positive(-2));:A}expectation failed: is_positive(-2)\n"
                 "  value: false\n"
                 "  because: -2 is not positive"),
      failing_in("Assertions::Comparisons",
                 "{A:EXPECT_EQ(geometry::Point({1, 2}), geometry::Point({2, 1}));:A}expectation "
                 "failed: geometry::Point({1, 2}) == geometry::Point({2, 1})\n"
                 "   left: Point(1, 2)\n"
                 "  right: Point(2, 1)\n"
                 "{A:EXPECT_LT(5, 3) << \"five is \" << 5;:A}expectation failed: 5 < 3\n"
                 "   left: 5\n"
                 "  right: 3\n"
                 "  message: five is 5\n"
                 "{A:ASSERT_EQ(std::string(\"left\"), std::string(\"right\"));:A}assertion failed: "
                 "std::string(\"left\") == std::string(\"right\")\n"
                 "   left: \"left\"\n"
                 "  right: \"right\""),
      failing_in("Assertions::CStrings",
                 "{A:EXPECT_STREQ(\"abc\", null_text);:A}expectation failed: \"abc\" == null_text\n"
                 "   left: \"abc\"\n"
                 "  right: nullptr\n"
                 "{A:EXPECT_STRCASEEQ(\"abc\", \"ABD\");:A}expectation failed: \"abc\" == \"ABD\" "
                 "(ignoring case)\n"
                 "   left: \"abc\"\n"
                 "  right: \"ABD\""),
      failing_in("Assertions::FloatingPoint",
                 "{A:EXPECT_DOUBLE_EQ(1.0, 1.0 + 1e-9);:A}expectation failed: 1.0 == 1.0 + 1e-9 "
                 "(within 4 ULPs)\n"
                 "   left: 1\n"
                 "  right: 1.000000001\n"
                 "{A:EXPECT_NEAR(1.0, 1.5, 0.25);:A}expectation failed: |1.0 - 1.5| <= 0.25\n"
                 "   left: 1\n"
                 "  right: 1.5\n"
                 "   diff: 0.5\n"
                 "    tol: 0.25\n"
                 "{A:EXPECT_DOUBLE_EQ(std::nan(\"\"), std::nan(\"\"));:A}expectation failed: "
                 "std::nan(\"\") == std::nan(\"\") (within 4 ULPs)\n"
                 "   left: nan\n"
                 "  right: nan"),
      failing_in(
          "Assertions::Exceptions",
          "{A:EXPECT_THROW(parse(\"12\"), std::invalid_argument);:A}expectation failed: "
          "parse(\"12\") throws std::invalid_argument\n"
          "  but it threw nothing\n"
          "{A:EXPECT_THROW(parse(\"x\"), std::out_of_range);:A}expectation failed: parse(\"x\") "
          "throws std::out_of_range\n"
          "  but it threw std::invalid_argument: stoi\n"
          "{A:EXPECT_NO_THROW(parse(\"\"));:A}expectation failed: parse(\"\") throws nothing\n"
          "  but it threw std::invalid_argument: empty input\n"
          "{A:EXPECT_ANY_THROW(parse(\"7\"));:A}expectation failed: parse(\"7\") throws\n"
          "  but it threw nothing"),
      failing_in("Assertions::Predicates",
                 "{A:EXPECT_PRED1(is_even, three);:A}expectation failed: is_even(three)\n"
                 "  three: 3\n"
                 "{A:EXPECT_PRED2([](int a, int b) { return a > b; }, 1, 2);:A}expectation failed: "
                 "[](int a, int b) { return a > b; }(1, 2)\n"
                 "  1: 1\n"
                 "  2: 2\n"
                 "{A:EXPECT_PRED_FORMAT2(both_odd, 3, 4);:A}expectation failed: 3 and 4 are 3 and "
                 "4, not both odd"),
      failing_in("Assertions::ExplicitOutcomes",
                 "{A:ADD_FAILURE() << \"first problem\";:A}explicit failure: first problem\n"
                 "config.ini:7: explicit failure: bad key\n"
                 "{A:FAIL() << \"giving up\";:A}explicit failure: giving up"),
      failing_in("Assertions::FatalFailureInAHelper",
                 "{A:ASSERT_EQ(v.size(), size);:A}assertion failed: v.size() == size\n"
                 "   left: 2\n"
                 "  right: 3\n"
                 "{A:ASSERT_EQ(v.size(), size);:A}assertion failed: v.size() == size\n"
                 "   left: 2\n"
                 "  right: 4\n"
                 "{A:ASSERT_NO_FATAL_FAILURE(check_size(v, 4)) << \"the helper "
                 "failed\";:A}assertion failed: check_size(v, 4) makes no fatal failure\n"
                 "  but it made one\n"
                 "  message: the helper failed")
          .writing("after the helper\n", "", "after the helper\n"),
      failing_in("Assertions::ScopedTraces",
                 "{A:EXPECT_EQ(i, 1);:A}expectation failed: i == 1\n"
                 "   left: 2\n"
                 "  right: 1\n"
                 "   info: {A:SCOPED_TRACE(\"round \" + std::to_string(i));:A}round 2\n"
                 "   info: {A:SCOPED_TRACE(i * 10);:A}20"),
      example("Assertions::Skipped").skipped("needs a network"),
      failing_in("Assertions::FailsThenSkips",
                 "{A:ADD_FAILURE() << \"before the skip\";:A}explicit failure: before the skip"),
      example("Assertions::DISABLED_NotRunByDefault").ignored(),
      failing_in("Assertions::UncaughtException",
                 "{A:TEST(Assertions, UncaughtException) {:A}uncaught exception of type "
                 "std::runtime_error: disk full"),
      example("Deaths::DieAsExpected"),
      failing_in(
          "Deaths::DoNotDieAsExpected",
          "{A:EXPECT_DEATH(std::puts(\"still alive\"), \"\");:A}expectation failed: "
          "std::puts(\"still alive\") dies\n"
          "  but it exited with status 0 (the statement returned)\n"
          "  stderr: \"\"\n"
          "{A:EXPECT_DEATH(out_of_memory(), \"out of range\");:A}expectation failed: "
          "out_of_memory() dies with standard error matching \"out of range\"\n"
          "  but its standard error did not match\n"
          "  stderr: \"out of memory\\n\"\n"
          "{A:EXPECT_EXIT(std::exit(2), testing::ExitedWithCode(3), \"\");:A}expectation failed: "
          "std::exit(2) dies (testing::ExitedWithCode(3))\n"
          "  but it exited with status 2\n"
          "  stderr: \"\"\n"
          "{A:EXPECT_DEATH(std::abort(), \"([unbalanced\");:A}expectation failed: std::abort() "
          "dies with standard error matching \"([unbalanced\"\n"
          "  but the pattern is not a valid regular expression: Unmatched [, [^, [:, [., or [=\n"
          "  stderr: \"\""),
      failing_in("Matchers::Containers",
                 "{M:EXPECT_THAT(primes, ElementsAre(2, 3, 4, 7));:M}expectation failed: primes "
                 "matches ElementsAre(2, 3, 4, 7)\n"
                 "   value: [2, 3, 5, 7]\n"
                 "expected: has 4 elements where element #0 is equal to 2, element #1 is equal "
                 "to 3, element #2 is equal to 4, element #3 is equal to 7\n"
                 "     why: whose element #2 doesn't match, which is 1 more than 4\n"
                 "{M:ASSERT_THAT(primes, IsEmpty()):M}assertion failed: primes matches "
                 "IsEmpty()\n"
                 "   value: [2, 3, 5, 7]\n"
                 "expected: is empty\n"
                 "     why: whose size is 4\n"
                 "  message: the list was expected to be empty"),
      failing_in("Matchers::TextAndOptionals",
                 "{M:EXPECT_THAT(greeting, HasSubstr(\"moon\"));:M}expectation failed: greeting "
                 "matches HasSubstr(\"moon\")\n"
                 "   value: \"hello, world\"\n"
                 "expected: has substring \"moon\""),
      failing_in("Matchers::DeathWithAMatcher",
                 "{M:EXPECT_DEATH(out_of_memory(), HasSubstr(\"disk full\"));:M}expectation "
                 "failed: out_of_memory() dies with standard error matching has substring "
                 "\"disk full\"\n"
                 "  but its standard error did not match\n"
                 "  stderr: \"fatal: out of memory\\n\""),
      printing("Journal::StartsWithTheOpeningEntry", "journal closed with 1 entries\n"),
      failing_in("Journal::FailsAndStillTearsDown",
                 "{S:EXPECT_EQ(entries.size(), 3u);:S}expectation failed: entries.size() == 3u\n"
                 "   left: 2\n"
                 "  right: 3")
          .writing("journal closed with 2 entries\n", "", "journal closed with 2 entries\n"),
      failing_in("FailingSetUp::BodyDoesNotRun",
                 "{S:void SetUp() override { ASSERT_TRUE(false) << \"cannot open the journal\"; "
                 "}:S}assertion failed: false\n"
                 "  value: false\n"
                 "  message: cannot open the journal"),
      example("Helpers::KnowTheRunningTest"),
      example("Helpers::TempDirAndCapturedOutput"),
      example("Numbers::ZeroIsZero[0]"),
      example("Numbers::ZeroIsZero[1]"),
      failing_in("Numbers::HalfOfOneIsNotZero[0]",
                 "{S:EXPECT_NE(TypeParam(1) / TypeParam(2), this->zero);:S}expectation failed: "
                 "TypeParam(1) / TypeParam(2) != this->zero\n"
                 "   left: 0\n"
                 "  right: 0"),
      example("Numbers::HalfOfOneIsNotZero[1]"),
      example("Standard::Containers::StartEmpty[0]"),
      example("Standard::Containers::StartEmpty[1]"),
      example("Standard::Containers::GrowByOne[0]"),
      example("Standard::Containers::GrowByOne[1]"),
      example("Small::Squares::AreNotNegative[0]"),
      example("Small::Squares::AreNotNegative[1]"),
      example("Small::Squares::AreNotNegative[2]"),
      example("Small::Squares::AreBelowFifty[0]"),
      example("Small::Squares::AreBelowFifty[1]"),
      example("Small::Squares::AreBelowFifty[2]"),
      example("Ranged::Squares::AreNotNegative[0]"),
      example("Ranged::Squares::AreNotNegative[1]"),
      example("Ranged::Squares::AreBelowFifty[0]"),
      failing_in("Ranged::Squares::AreBelowFifty[1]",
                 "{S:TEST_P(Squares, AreBelowFifty) { EXPECT_LT(GetParam() * GetParam(), 50) << "
                 "\"for \" << GetParam(); }:S}expectation failed: GetParam() * GetParam() < 50\n"
                 "   left: 64\n"
                 "  right: 50\n"
                 "  message: for 8"),
      example("Listed::Words::AreLowerCase[alpha_0]"),
      example("Listed::Words::AreLowerCase[beta_1]"),
      example("Flags::Combine[0]"),
      failing_in("Flags::Combine[1]",
                 "{S:EXPECT_TRUE(on || level < 2);:S}expectation failed: on || level < 2\n"
                 "  value: false"),
      example("Flags::Combine[2]"),
      example("Flags::Combine[3]"),
      example("Printed::Sizes::AreSmall[10]"),
      example("Printed::Sizes::AreSmall[20]"),
  };
  return tests;
}

// Returns a reference into the static table, so callers may keep its address in a Selection. An
// unknown name throws, which makes a misspelt or renamed test show up as such instead of as a
// puzzling difference between two reports.
const ExampleTest& google_test(std::string_view name) {
  for (const auto& t : google_tests()) {
    if (t.name == name) return t;
  }
  throw std::logic_error("no such test " + std::string(name));
}

/// The tests a default run reports, the disabled one as ignored.
Selection default_run() {
  return select_from(google_tests(), [](const ExampleTest&) { return true; });
}

// The last argument is the exit status to expect: the table contains failing tests, and a run with
// a failure ends with 101 throughout these tests.
TEST(GoogleTestExample, EveryFormatWithOneWorker) {
  expect_every_format(default_run(), Workers::kOne, 101);
}

// Uses the same expectations as the run with one worker, so spreading the tests over several
// workers must not change their outcomes or the exit status.
TEST(GoogleTestExample, EveryFormatWithSeveralWorkers) {
  expect_every_format(default_run(), Workers::kSeveral, 101);
}

TEST(GoogleTestExample, EveryFormatInTheHarnessProcess) {
  expect_every_format(default_run(), Workers::kHarnessProcess, 101);
}

// The listing is ordered by name and not by run order, so the expectation is built from a sorted
// copy of the names. Listing runs no test, hence the exit status of 0 although a real run of the
// same tests fails.
TEST(GoogleTestExample, ListedUnderTheirMappedNames) {
  std::vector<std::string> names;
  for (const auto& t : google_tests()) names.emplace_back(t.name);
  // Plain byte order, in which capitals precede small letters: Assertions::CStrings comes before
  // Assertions::Comparisons here, while the table has them the other way round.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& name : names) list += name + ": test\n";
  // The disabled test is listed and counted like the others, so with the table as it stands this
  // line reads "49 tests, 0 benchmarks".
  list += "\n" + std::to_string(names.size()) + " tests, 0 benchmarks\n";
  const auto listed = run_example({"--list"});
  EXPECT_EQ(listed.exit_status, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, list);
  // GoogleTest's own option lists the same.
  EXPECT_EQ(run_example({"--gtest_list_tests"}).out, list);
}

// Picks single instances of parameterised and typed tests by their full mapped name, index or
// parameter name included. The failing instance must give 101 and the passing ones 0, even though
// other instances of the same test may end differently.
TEST(GoogleTestExample, OneInstanceRunsAlone) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    int status;
  };
  // Ranged::Squares::AreBelowFifty[1] is the instance for 8, whose square of 64 is not below 50.
  // The skipped test expects 0, since a skip does not fail the run.
  const Case cases[] = {
      {{"--exact", "Ranged::Squares::AreBelowFifty[1]"}, "Ranged::Squares::AreBelowFifty[1]", 101},
      {{"--exact", "Listed::Words::AreLowerCase[beta_1]"},
       "Listed::Words::AreLowerCase[beta_1]",
       0},
      {{"--exact", "Standard::Containers::GrowByOne[1]"}, "Standard::Containers::GrowByOne[1]", 0},
      {{"--exact", "Assertions::Skipped"}, "Assertions::Skipped", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection s;
    s.tests.push_back(&google_test(c.name));
    // Whatever is not selected has to appear in the report's count of filtered-out tests: 49 - 1 =
    // 48 with the present table.
    s.filtered_out = google_tests().size() - 1;
    const auto r = run_example(c.args);
    EXPECT_EQ(r.exit_status, c.status);
    // Elapsed times differ from run to run, so they are masked before the text is compared with
    // the expected report.
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
}

// The table describes this test as ignored, which is right for a default run. Here it does run and
// its body calls FAIL(), so the test needs a failing expectation of its own.
TEST(GoogleTestExample, DisabledTestsRunWhenAskedFor) {
  const ExampleTest disabled =
      example("Assertions::DISABLED_NotRunByDefault")
          .failing(expand("{A:TEST(Assertions, DISABLED_NotRunByDefault) { FAIL() << \"disabled "
                          "tests do not run\"; }:A}explicit failure: disabled tests do not run"));
  Selection s;
  // The Selection holds the address of the local `disabled`, which therefore has to be declared
  // before it and live until the last comparison.
  s.tests.push_back(&disabled);
  s.filtered_out = google_tests().size() - 1;
  // The three command lines must give the same report. The first two let ignored tests run and
  // narrow the run to one by name. The third needs no name: it selects just the ignored tests, and
  // this is the single one in the table, so 48 tests are filtered out there as well.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--include-ignored", "--exact", std::string(disabled.name)},
        std::vector<std::string>{"--gtest_also_run_disabled_tests", "--exact",
                                 std::string(disabled.name)},
        std::vector<std::string>{"--ignored"}}) {
    SCOPED_TRACE(join(args));
    const auto r = run_example(args);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
}

TEST(GoogleTestExample, GoogleTestFiltersSelectByGoogleTestNames) {
  // GoogleTest's names: "Suite.Name", "Prefix/Suite.Name/param",
  // "Prefix/Suite/index.Name" for typed tests.
  const std::vector<std::string> chosen = {
      "Assertions::Skipped", "Small::Squares::AreBelowFifty[1]",
      "Ranged::Squares::AreBelowFifty[1]", "Standard::Containers::StartEmpty[1]",
      "Standard::Containers::GrowByOne[1]"};
  Selection s;
  // Goes through the table and not through `chosen`, so the expected tests stand in run order: the
  // Standard instances come before the Small and Ranged ones although `chosen` names them later.
  // Tests that are not chosen are counted, which gives 49 - 5 = 44.
  for (const auto& t : google_tests()) {
    if (std::find(chosen.begin(), chosen.end(), t.name) != chosen.end()) {
      s.tests.push_back(&t);
    } else {
      ++s.filtered_out;
    }
  }
  const std::string filter =
      "Assertions.Sk*:*/Squares.*/1:Standard/Containers/1.*-*.AreNotNegative/*";
  // One worker keeps the order of the report fixed. The status is 101 because
  // Ranged::Squares::AreBelowFifty[1] is among the chosen tests and fails.
  const auto by_variable = run_example({"--test-threads", "1"}, {"GTEST_FILTER=" + filter});
  EXPECT_EQ(by_variable.exit_status, 101);
  EXPECT_EQ(by_variable.err, "");
  EXPECT_EQ(mask_times(by_variable.out), pretty_report(s));
  const auto by_option = run_example({"--test-threads", "1", "--gtest_filter=" + filter});
  EXPECT_EQ(mask_times(by_option.out), pretty_report(s));
  // On top of proctor's own filter.
  Selection narrowed;
  narrowed.tests.push_back(&google_test("Assertions::Skipped"));
  narrowed.filtered_out = google_tests().size() - 1;
  // A test has to pass both filters. Of the five that GTEST_FILTER admits, just
  // Assertions::Skipped has "Assertions" in its name. The failing Ranged instance drops out, so
  // the status changes from 101 to 0.
  const auto both = run_example({"--test-threads", "1", "Assertions"}, {"GTEST_FILTER=" + filter});
  EXPECT_EQ(both.exit_status, 0);
  EXPECT_EQ(mask_times(both.out), pretty_report(narrowed));
}

// The report file is asked for through GoogleTest's variable while standard output is set to
// another format, so the file must hold JUnit whatever --format says.
TEST(GoogleTestExample, GoogleTestOutputWritesTheJunitReport) {
  const TempDir dir;
  Selection s = default_run();
  const auto r = run_example({"--test-threads", "1", "--format", "terse"},
                             {"GTEST_OUTPUT=xml:" + dir.file("report.xml")});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  const auto written = read_file(dir.file("report.xml"));
  // Must be an ASSERT: the next line dereferences the optional, which is undefined when the file
  // could not be read.
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(mask_times(*written), junit_report(s));
}

// Runs a separate program that has its own main. The complete output is compared, so the banner
// has to come first and exactly once, followed by an ordinary report of one passing and one
// failing test.
TEST(GoogleTestOwnMain, PrintsBeforeTheReportAndRunsTheHarness) {
  ChildProcess spec;
  spec.program = PROCTOR_OWN_MAIN;
  spec.env = example_env();
  spec.args = {PROCTOR_OWN_MAIN, "--test-threads", "1"};
  const auto r = run_process(spec);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  const std::string path = std::string(PROCTOR_EXAMPLE_SOURCES) + "/own_main.cc";
  // The line is looked up by the assertion's text, as expand() does for the table, so edits
  // elsewhere in own_main.cc do not break the expectation.
  const std::string failure = path + ":" + std::to_string(line_of(path, "EXPECT_EQ(1 + 1, 3)")) +
                              ": expectation failed: 1 + 1 == 3\n   left: 2\n  right: 3\n"
                              "  message: arithmetic is off";
  // "Ts" is what mask_times leaves of the elapsed time. The failure text appears once, in the
  // section for OwnMain::Fails, and the second list of failures gives just the name.
  EXPECT_EQ(mask_times(r.out),
            "banner before the tests\n\nrunning 2 tests\ntest OwnMain::Passes ... ok\n"
            "test OwnMain::Fails ... FAILED\n\nfailures:\n\n---- OwnMain::Fails stdout ----\n" +
                failure +
                "\n\nfailures:\n    OwnMain::Fails\n\ntest result: FAILED. 1 passed; 1 failed; "
                "0 ignored; 0 measured; 0 filtered out; finished in Ts\n\n");
  // proctor's command line, GoogleTest's options taken out.
  spec.args = {PROCTOR_OWN_MAIN, "--gtest_color=no", "--exact", "OwnMain::Passes"};
  // A status of 0 shows two things at once: --gtest_color=no was not rejected as an unknown
  // option, and --exact still took effect, because OwnMain::Fails would otherwise have run and
  // made the status 101.
  const auto passing = run_process(spec);
  EXPECT_EQ(passing.exit_status, 0);
  EXPECT_EQ(passing.err, "");
}

}  // namespace
}  // namespace proctor::testing::suite

// Which tests of the example suite run, and which are listed: filters,
// --exact, --skip, the ignored test, should-fail tests left out, and
// --fail-fast. Each selection is checked through the whole one-worker
// report, so a test run or left out by mistake shows in the lines and in
// the counts alike.
#include <functional>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

namespace proctor::testing::suite {
namespace {

bool has(const ExampleTest& t, std::string_view part) {
  // An empty part is found at position 0 and so matches each name.
  return t.name.find(part) != std::string_view::npos;
}

bool starts(const ExampleTest& t, std::string_view prefix) {
  // substr stops at the end of the name, so a name shorter than the prefix simply compares
  // unequal.
  return t.name.substr(0, prefix.size()) == prefix;
}

/// The ignored test as it ends when it is run after all.
const ExampleTest& huge_file_run() {
  // Static because selections hold pointers to tests: the address must outlive the call. The copy
  // is made once, on first use.
  static const ExampleTest run = [] {
    // A copy, so that the table's own entry stays ignored for the tests that expect it to be.
    ExampleTest t = example_test("text::split_a_huge_file");
    t.outcome = Outcome::kOk;
    return t;
  }();
  return run;
}

/// A selection in which the ignored test, if selected, runs.
Selection running_ignored(Selection s) {
  // The selection came in by value, so swapping pointers here leaves the caller's alone. Each
  // ignored entry is replaced by the same test, which is right only while the table has a single
  // ignored one.
  for (auto& t : s.tests) {
    if (t->outcome == Outcome::kIgnored) t = &huge_file_run();
  }
  return s;
}

TEST(SuiteSelection, FiltersSkipsAndIgnoredTests) {
  // Each case states a selection twice, as arguments and as a predicate over the table. Several
  // filters widen the selection, as a name need match only one of them, while skips take away from
  // what the filters chose.
  const struct {
    std::vector<std::string> args;
    std::function<bool(const ExampleTest&)> selected;
    // Whether the ignored test is expected to run if selected. It has no effect where the
    // selection does not contain that test, as with --ignored arithmetic.
    bool runs_ignored;
  } cases[] = {
      {{"gcd"}, [](const ExampleTest& t) { return has(t, "gcd"); }, false},
      {{"gcd", "refused", "failing::less"},
       [](const ExampleTest& t) {
         return has(t, "gcd") || has(t, "refused") || has(t, "failing::less");
       },
       false},
      // A filter matches anywhere in the name, namespaces included.
      {{"ing::"}, [](const ExampleTest& t) { return has(t, "ing::"); }, false},
      {{"--exact", "arithmetic::gcd_is_symmetric", "split", "failing"},
       [](const ExampleTest& t) { return t.name == "arithmetic::gcd_is_symmetric"; },
       false},
      {{"--exact", "gcd_is_symmetric"}, [](const ExampleTest&) { return false; }, false},
      {{"no_such_test"}, [](const ExampleTest&) { return false; }, false},
      {{"--skip", "arithmetic", "--skip=process", "--skip", "slowly"},
       [](const ExampleTest& t) { return starts(t, "text::") && !t.slow; },
       false},
      {{"text", "--skip", "split_on", "--skip", "slowly"},
       [](const ExampleTest& t) { return starts(t, "text::") && !t.slow && !has(t, "split_on"); },
       false},
      // With --exact a skip must name the whole test too.
      {{"--skip", "arithmetic", "--exact", "--skip", "text::split_slowly", "--skip", "process"},
       [](const ExampleTest& t) { return !t.slow; },
       false},
      {{"--exclude-should-panic", "--skip", "slowly"},
       [](const ExampleTest& t) { return !t.should_fail && !t.slow; },
       false},
      {{"--ignored"}, [](const ExampleTest& t) { return t.outcome == Outcome::kIgnored; }, true},
      {{"--ignored", "text"},
       [](const ExampleTest& t) { return t.outcome == Outcome::kIgnored; },
       true},
      {{"--ignored", "arithmetic"}, [](const ExampleTest&) { return false; }, true},
      {{"--include-ignored", "text::split", "--skip", "slowly"},
       [](const ExampleTest& t) { return starts(t, "text::split") && !t.slow; },
       true},
      {{"--include-ignored", "--exclude-should-panic", "--skip", "slowly"},
       [](const ExampleTest& t) { return !t.should_fail && !t.slow; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    std::vector<std::string> args = {"--test-threads=1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_example(args);
    // The expected report is built from the table alone, independently of how the example read its
    // arguments.
    Selection s = select(c.selected);
    if (c.runs_ignored) s = running_ignored(s);
    // Derived from the selection, so a filter that matches nothing expects 0: a run without tests
    // has no failure.
    EXPECT_EQ(r.exit_status, count(s, Outcome::kFailed) == 0 ? 0 : 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
}

TEST(SuiteSelection, SelectionCountsInTheMachineFormats) {
  Selection s = select([](const ExampleTest& t) { return !t.should_fail && !t.slow; });
  for (const char* format : {"json", "junit", "terse"}) {
    SCOPED_TRACE(format);
    const auto r = run_example(
        {"--format", format, "--test-threads=1", "--exclude-should-panic", "--skip", "slowly"});
    // Leaving out the should-fail tests does not make the run pass, since tests that fail in other
    // ways are still selected.
    EXPECT_EQ(r.exit_status, 101);
    // As a std::string the comparisons below look at the text; two char pointers would be compared
    // by address.
    const std::string f = format;
    EXPECT_EQ(mask_times(r.out), f == "json"    ? json_report(s)
                                 : f == "junit" ? junit_report(s)
                                                : terse_report(s));
  }
}

// ---- --fail-fast -------------------------------------------------------

TEST(SuiteFailFast, OneWorkerStopsAtTheFirstFailure) {
  // The first failure in name order is the second test. Nothing after it
  // starts, and the tests never started are counted nowhere: the header
  // still announces all of them.
  Selection s = select([](const ExampleTest& t) { return !t.slow; });
  // Taken before the list is cut: 25 tests are announced although only 2 will have results.
  const std::size_t announced = s.tests.size();
  s.tests.resize(2);
  // The expectation rests on a pass followed by a failure at the head of the table. If tests are
  // added or renamed so that this changes, the test stops here rather than with a puzzling
  // difference in the reports.
  ASSERT_EQ(s.tests[1]->outcome, Outcome::kFailed);
  ASSERT_EQ(s.tests[0]->outcome, Outcome::kOk);
  // Only the slow test was filtered out. The 23 tests that never started must not be added to it.
  s.filtered_out = 1;

  const auto pretty = run_example({"--fail-fast", "--test-threads=1", "--skip=slowly"});
  EXPECT_EQ(pretty.exit_status, 101);
  EXPECT_EQ(pretty.err, "");
  // The report is built for the two tests that ran, and then its header is corrected to the
  // announced number.
  std::string want = pretty_report(s);
  const std::string running = "running " + std::to_string(announced) + " tests";
  // 15 is the length of the text searched for. If the header's wording changed, find would return
  // npos and replace would throw instead of patching the wrong place.
  want.replace(want.find("running 2 tests"), 15, running);
  EXPECT_EQ(mask_times(pretty.out), want);

  const auto json =
      run_example({"--fail-fast", "--format=json", "--test-threads=1", "--skip=slowly"});
  EXPECT_EQ(json.exit_status, 101);
  want = json_report(s);
  // 16 characters, counting the space after the number, which the replacement puts back.
  want.replace(want.find("\"test_count\": 2 "), 16,
               "\"test_count\": " + std::to_string(announced) + " ");
  EXPECT_EQ(mask_times(json.out), want);
}

TEST(SuiteFailFast, SeveralWorkersReportFewerResultsThanTests) {
  // How far each worker gets before the first failure is known varies, so the checks are relations
  // between counts and not one fixed report.
  const auto r = run_example({"--fail-fast", "--format=json", "--test-threads=3", "--skip=slowly"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  // Every reported result is the test's own, at least one failed, and the
  // summary counts exactly what was reported.
  std::size_t passed = 0, failed = 0, started = 0;
  const std::regex result(
      "^\\{ \"type\": \"test\", \"name\": \"([^\"]+)\", \"event\": \"(ok|failed)\"");
  for (const auto& line : lines_of(r.out)) {
    // Started events name the event before the test, which keeps them apart from the results
    // matched below.
    if (line.find("\"event\": \"started\", \"name\"") != std::string::npos) ++started;
    std::smatch m;
    if (!std::regex_search(line, m, result)) continue;
    const auto& t = example_test(m[1].str());
    EXPECT_EQ(m[2].str(), t.outcome == Outcome::kOk ? "ok" : "failed") << t.name;
    // The conditional yields one of the two counters itself, and that one is incremented.
    ++(t.outcome == Outcome::kOk ? passed : failed);
  }
  EXPECT_GE(failed, 1U);
  // 25 tests remain without the slow one. Reaching that number would mean that the failure stopped
  // nothing.
  EXPECT_LT(passed + failed, 25U) << r.out;
  // A test already begun when another fails must still be reported, not dropped.
  EXPECT_EQ(started, passed + failed) << r.out;
  // Masking turns the time into T so that the line can be compared whole. The lines keep their
  // line ends, hence the one in the expected text.
  const auto summary = lines_of(mask_times(r.out)).back();
  EXPECT_EQ(summary, "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": " +
                         std::to_string(passed) + ", \"failed\": " + std::to_string(failed) +
                         ", \"ignored\": 0, \"measured\": 0, \"filtered_out\": 1, "
                         "\"exec_time\": T }\n");
}

TEST(SuiteFailFast, PassingRunIsUnaffected) {
  const Selection s = select([](const ExampleTest& t) { return has(t, "gcd"); });
  const auto r = run_example({"--fail-fast", "--test-threads=1", "gcd"});
  // With no failure among the selected tests the option must change neither the status nor the
  // report.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

// ---- listing -----------------------------------------------------------

std::string listing(const Selection& s, bool footer) {
  std::string text;
  for (const auto* t : s.tests) text += std::string(t->name) + ": test\n";
  if (footer) {
    // The blank line separates the footer from the names, if any.
    if (!s.tests.empty()) text += "\n";
    // Only exactly one is singular. One name gives "name: test", a blank line and "1 test, 0
    // benchmarks"; none gives "0 tests, 0 benchmarks" alone.
    text += std::to_string(s.tests.size()) + (s.tests.size() == 1 ? " test" : " tests") +
            ", 0 benchmarks\n";
  }
  return text;
}

TEST(SuiteListing, NamesInOrderWithTheSelectionApplied) {
  // A listing shows the ignored test without being asked to, so no arguments and --include-ignored
  // expect the same names. The slow test needs no skip, as nothing is run.
  const struct {
    std::vector<std::string> args;
    std::function<bool(const ExampleTest&)> selected;
  } cases[] = {
      {{}, [](const ExampleTest&) { return true; }},
      {{"--include-ignored"}, [](const ExampleTest&) { return true; }},
      {{"--ignored"}, [](const ExampleTest& t) { return t.outcome == Outcome::kIgnored; }},
      {{"gcd", "--exact", "arithmetic::gcd_is_symmetric"},
       [](const ExampleTest& t) { return t.name == "arithmetic::gcd_is_symmetric"; }},
      {{"--skip", "arithmetic", "--skip", "process"},
       [](const ExampleTest& t) { return starts(t, "text::"); }},
      {{"--exclude-should-panic"}, [](const ExampleTest& t) { return !t.should_fail; }},
      {{"nothing_matches"}, [](const ExampleTest&) { return false; }},
  };
  for (const auto& c : cases) {
    const Selection s = select(c.selected);
    for (const char* style : {"pretty", "terse", "junit"}) {
      SCOPED_TRACE(join(c.args) + " " + style);
      std::vector<std::string> args = {"--list", "--format", style};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto r = run_example(args);
      // Listing succeeds even where nothing matches.
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
      // The terse style lists bare names; the other two share one text with the footer.
      EXPECT_EQ(r.out, listing(s, style != std::string("terse")));
    }
  }
}

TEST(SuiteListing, JsonDiscoveryNamesEachTestsSource) {
  PROCTOR_NEED_PROGRAM("jq", "jq");
  TempDir dir;
  // The second pass lists the ignored test alone, which shows that the totals follow the
  // selection.
  for (const bool ignored_only : {false, true}) {
    SCOPED_TRACE(ignored_only ? "--ignored" : "all");
    const Selection s = select(
        [&](const ExampleTest& t) { return !ignored_only || t.outcome == Outcome::kIgnored; });
    std::string want = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
    for (const auto* t : s.tests) {
      want += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": " + json_string(t->name) +
              ", \"ignore\": " + (t->outcome == Outcome::kIgnored ? "true" : "false") +
              ", \"source_path\": " + json_string(source_file(t->name)) +
              ", \"start_line\": " + std::to_string(definition_line(t->name)) + " }\n";
    }
    // One ignored test is right in both passes: it is among the full list, and it is the single
    // entry under --ignored, where tests and total are 1 too.
    want += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " +
            std::to_string(s.tests.size()) +
            ", \"benchmarks\": 0, \"total\": " + std::to_string(s.tests.size()) +
            ", \"ignored\": 1 }\n";

    std::vector<std::string> args = {"--list", "--format=json"};
    if (ignored_only) args.emplace_back("--ignored");
    auto spec = example_spec(args);
    // The output goes to a file so that jq can read the very bytes that were compared.
    spec.stdout_mode = StdoutMode::kFile;
    spec.stdout_file = dir.file("list.jsonl");
    const auto r = run_process(spec);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // A file that could not be read gives an empty optional, which is unequal to the text and
    // fails here.
    EXPECT_EQ(read_file(spec.stdout_file), want);

    // Read back field by field.
    const auto parsed = run_shell(
        "jq -r 'select(.event == \"discovered\") | [.name, .ignore, .source_path, .start_line] "
        "| map(tostring) | join(\"|\")' " +
        shell_quote(spec.stdout_file));
    EXPECT_EQ(parsed.exit_status, 0) << parsed.err;
    // One line per test with its four fields joined by bars, the ignore flag and line number as
    // text. A name or path escaped wrongly would come back from jq changed.
    std::string fields;
    for (const auto* t : s.tests) {
      fields += std::string(t->name) + "|" + (t->outcome == Outcome::kIgnored ? "true" : "false") +
                "|" + source_file(t->name) + "|" + std::to_string(definition_line(t->name)) + "\n";
    }
    EXPECT_EQ(parsed.out, fields);
  }
}

}  // namespace
}  // namespace proctor::testing::suite

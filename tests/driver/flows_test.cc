/*
 * Drives `filter_tests`, `run_flow` and `list_flow` against small tables of entries, with a fake
 * environment and a write log standing in for the real ones. A typical case fills a `RunOptions`,
 * builds a `FlowContext` from the environment, the log's output and a terminal probe, makes the
 * call, and then checks the outcome and the text that reached the log. A run that cannot proceed
 * yields an error holding an `IoError` or a `FatalError`, while a failing test is still a good
 * outcome with a failure verdict. The later tests share one table in GoogleTest's dialect and
 * check how the GTEST_ variables select, shard and report it.
 */
#include "driver/flows.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "driver/selection.h"
#include "report/sink_fixture.h"
#include "support/fake_environment.h"
#include "support/process.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;
using testing::read_file;
using testing::ScopedWriteLog;
using testing::TempDir;

// Passed as the terminal probe of the contexts built here, so the expected text does not depend on
// where the tests are run.
bool not_a_terminal() { return false; }

// Keeps the order of the entries, so comparing the result also checks that filtering preserves
// table order. The views point at the names' own text, which here are string literals and outlive
// the result.
std::vector<std::string_view> names(const std::vector<const TestEntry*>& entries) {
  std::vector<std::string_view> result;
  for (const auto* e : entries) result.push_back(e->name);
  return result;
}

TEST(FilterTests, NameFiltersSkipsAndSelection) {
  const TestEntry table[] = {
      {.name = "alpha::one", .benchmark = false, .ignored = false},
      {.name = "alpha::two", .benchmark = false, .ignored = true},
      {.name = "beta::one", .benchmark = true, .ignored = false},
      {.name = "beta::ignored_bench", .benchmark = true, .ignored = true},
  };
  // One row per call: the first six fields become the `RunOptions`, and `kept` is the expected
  // result in table order.
  struct Case {
    std::vector<std::string_view> filters;
    std::vector<std::string_view> skips;
    bool exact;
    IgnoredSelection ignored;
    bool tests, benchmarks;
    std::vector<std::string_view> kept;
  };
  // Under `kExclude` the ignored `alpha::two` is still expected in the result: filtering does not
  // drop it, and a run can then report it as ignored. `kOnly` is the value that narrows the list,
  // to ignored entries alone.
  constexpr auto kExclude = IgnoredSelection::kExclude;
  // Several filters widen the selection: `one` and `two` together keep both alpha tests. Without
  // `exact_match` a pattern may match part of a name; with it the whole name must match, so
  // `alpha` keeps nothing as a filter and removes nothing as a skip. An empty filter string
  // matches every name, just as an empty list of filters does.
  const Case cases[] = {
      {{}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{"one"}, {}, false, kExclude, true, false, {"alpha::one"}},
      {{"one", "two"}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{"alpha::one"}, {}, true, kExclude, true, false, {"alpha::one"}},
      {{"alpha"}, {}, true, kExclude, true, false, {}},
      {{}, {"two"}, false, kExclude, true, false, {"alpha::one"}},
      {{}, {"alpha"}, true, kExclude, true, false, {"alpha::one", "alpha::two"}},
      {{}, {}, false, IgnoredSelection::kOnly, true, false, {"alpha::two"}},
      {{}, {}, false, IgnoredSelection::kInclude, true, false, {"alpha::one", "alpha::two"}},
      {{}, {}, false, kExclude, false, true, {"beta::one", "beta::ignored_bench"}},
      {{},
       {},
       false,
       kExclude,
       true,
       true,
       {"alpha::one", "alpha::two", "beta::one", "beta::ignored_bench"}},
      {{""}, {}, false, kExclude, true, false, {"alpha::one", "alpha::two"}},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.filters = c.filters;
    options.skip_patterns = c.skips;
    options.exact_match = c.exact;
    options.ignored_selection = c.ignored;
    options.select_tests = c.tests;
    options.select_benchmarks = c.benchmarks;
    EXPECT_EQ(names(filter_tests(table, options)), c.kept);
  }
  EXPECT_TRUE(filter_tests(TestTable{}, RunOptions{}).empty());
}

TEST(RunFlow, EmptyTableRunsToASuccessfulVerdict) {
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  // A fixed seed makes the header predictable, since the seed is printed in it.
  options.shuffle_seed = 11;
  const auto outcome = run_flow(options, TestTable{}, context);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value().verdict, Verdict::kSuccess);
  EXPECT_EQ(outcome.value().interrupted_by, 0);
  // Must be an ASSERT: `front()` on an empty vector is undefined, so the test has to stop here if
  // nothing was written.
  ASSERT_GE(fixture.log().calls.size(), 1U);
  EXPECT_EQ(fixture.log().calls.front(), "\nrunning 0 tests (shuffle seed: 11)\n");
}

TEST(RunFlow, FailedHeaderEndsTheRunBeforeTheSummary) {
  ScopedWriteLog fixture;
  // Calls are counted from zero, so the very first write, the header, is the one that fails.
  fixture.log().fail_call = 0;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  const auto outcome = run_flow(RunOptions{}, TestTable{}, context);
  ASSERT_FALSE(outcome);
  // `std::get` throws if the error holds the other alternative, so this line checks the kind of
  // error as well as its value.
  EXPECT_EQ(std::get<IoError>(outcome.error()), IoError::from_errno(EPIPE));
  // The single call is the header's failed attempt; a second would mean the run had gone on to
  // write its summary.
  EXPECT_EQ(fixture.log().calls.size(), 1U);
}

TEST(RunFlow, MalformedThreadCountIsFatal) {
  ScopedWriteLog fixture;
  // The value is rejected even though the table is empty, and before the header is written, as the
  // empty log below shows.
  const FakeEnvironment env{{"PROCTOR_TEST_THREADS", "none"}};
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  const auto outcome = run_flow(RunOptions{}, TestTable{}, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(std::get<FatalError>(outcome.error()).message,
            "PROCTOR_TEST_THREADS is `none`, should be a positive integer.");
  EXPECT_TRUE(fixture.log().calls.empty());
}

TEST(ListFlow, CountsTheKeptEntries) {
  const TestEntry table[] = {{.name = "a", .benchmark = false, .ignored = false},
                             {.name = "b", .benchmark = false, .ignored = true},
                             {.name = "c", .benchmark = true, .ignored = false}};
  ScopedWriteLog fixture;
  // The same value that is fatal to a run does not stop a listing, which starts no tests.
  const FakeEnvironment env{{"PROCTOR_TEST_THREADS", "none"}};
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.list_only = true;
  options.select_benchmarks = true;
  // The ignored `b` is listed and counted like `a`, and each noun agrees with its own number: two
  // tests, one benchmark.
  ASSERT_TRUE(list_flow(options, TestTable(table), context));
  // The lines of a listing are written together, not one call each.
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{"a: test\nb: test\nc: benchmark\n\n2 tests, 1 benchmark\n"}));
}

TEST(ListFlow, MachineListingCountsIgnoredEntries) {
  const TestEntry table[] = {{.name = "a", .ignored = true},
                             {.name = "b", .ignored = true},
                             {.name = "c"},
                             {.name = "d", .benchmark = true, .ignored = true}};
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.list_only = true;
  options.report_format = ReportFormat::kJson;
  options.select_benchmarks = true;
  ASSERT_TRUE(list_flow(options, TestTable(table), context));
  // Joined before searching, so the check does not depend on how the listing is split into writes.
  const std::string all = fixture.log().joined();
  // The ignored count cuts across both kinds: `a`, `b` and the benchmark `d` make 3, while `tests`
  // counts `a`, `b` and `c`, and `total` is 3 + 1.
  EXPECT_NE(all.find("{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, "
                     "\"benchmarks\": 1, \"total\": 4, \"ignored\": 3 }\n"),
            std::string::npos)
      << all;
}

void passing_body() {}
// Calls `iter` once, which is what a benchmark body must do to pass when it is run as a test.
void bench_once(Bencher& timer) {
  timer.iter([] { return 1; });
}
// Returns without touching its timer, which the run reports as a failure of the benchmark.
void bench_without_iter(Bencher&) {}

TEST(RunFlow, InProcessBenchmarksRunAsTestsAfterTheTests) {
  // The benchmark `a_bench` stands first on purpose: the expected output begins with `b_test`, so
  // table order alone would not satisfy it.
  const TestEntry table[] = {
      {.name = "a_bench", .benchmark = true, .bench_body = &bench_once},
      {.name = "b_test", .body = &passing_body},
      {.name = "c_bench", .benchmark = true, .bench_body = &bench_without_iter},
  };
  ScopedWriteLog fixture;
  const FakeEnvironment env;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  RunOptions options;
  options.select_benchmarks = true;
  options.force_in_process = true;
  const auto outcome = run_flow(options, TestTable(table), context);
  // The outcome is good although `c_bench` fails; the failure shows only in the verdict, since
  // errors are kept for runs that could not be carried out.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome.value().verdict, Verdict::kFailure);
  const std::string all = fixture.log().joined();
  EXPECT_NE(all.find("\nrunning 3 tests\ntest b_test ... ok\ntest a_bench ... ok\n"
                     "test c_bench ... FAILED\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("---- c_bench stdout ----\n"
                     "the benchmark returned without calling iter on its timer\n"),
            std::string::npos)
      << all;
  // Benchmarks run as tests count as passed or failed, so `measured` stays 0: `b_test` and
  // `a_bench` pass, `c_bench` fails.
  EXPECT_NE(all.find("2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out"),
            std::string::npos)
      << all;
}

TEST(RunFlow, EntriesLeftOutByTheFiltersAreCounted) {
  const TestEntry table[] = {{.name = "alpha::one"}, {.name = "alpha::two"}, {.name = "beta"}};
  // Both rows keep nothing, for different reasons: `gamma` occurs in no name, while `alpha` occurs
  // in two but equals neither in full. All three entries must then appear as filtered out.
  const struct {
    std::vector<std::string_view> filters;
    bool exact;
    const char* counts;
  } cases[] = {
      {{"gamma"}, false, "0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
      {{"alpha"}, true, "0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
  };
  for (const auto& c : cases) {
    // A new log for each row, so that text from an earlier run cannot satisfy a later search.
    ScopedWriteLog fixture;
    const FakeEnvironment env;
    const FlowContext context{env, fixture.output(), &not_a_terminal};
    RunOptions options;
    options.filters = c.filters;
    options.exact_match = c.exact;
    const auto outcome = run_flow(options, TestTable(table), context);
    ASSERT_TRUE(outcome);
    const std::string all = fixture.log().joined();
    EXPECT_NE(all.find("\nrunning 0 tests\n"), std::string::npos) << all;
    EXPECT_NE(all.find(c.counts), std::string::npos) << all;
  }
}

// A suite in GoogleTest's dialect, in name order: each test with its
// GoogleTest name beside its own.
const TestEntry kGoogleTestTable[] = {
    {.name = "Math::Adds", .foreign_name = "Math.Adds", .body = &passing_body},
    {.name = "Math::DISABLED_Divides",
     .foreign_name = "Math.DISABLED_Divides",
     .ignored = true,
     .body = &passing_body},
    {.name = "Math::Subtracts", .foreign_name = "Math.Subtracts", .body = &passing_body},
    {.name = "Values::Squares[0]",
     .foreign_name = "Values/Squares.Square/0",
     .body = &passing_body},
    {.name = "Values::Squares[1]",
     .foreign_name = "Values/Squares.Square/1",
     .body = &passing_body},
};

// The flag is what makes the flows heed the GTEST_ variables; the same table without it is run as
// a native suite in the last test.
TestSuite google_test_suite() {
  TestSuite suite(kGoogleTestTable);
  suite.google_test = true;
  return suite;
}

// The run of `suite` under `env`, in this process; what it wrote.
std::string run_in_process(const TestSuite& suite, const FakeEnvironment& env,
                           RunOptions options = {}) {
  ScopedWriteLog fixture;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  // Set here whatever the caller passed, so the test bodies run in this process.
  options.force_in_process = true;
  const auto outcome = run_flow(options, suite, context);
  // EXPECT, not ASSERT: GoogleTest's fatal assertions return void and do not compile in a function
  // that returns a string. After a failure the helper still returns whatever was written.
  EXPECT_TRUE(outcome);
  return fixture.log().joined();
}

// The listing counterpart of `run_in_process`: sets `list_only` itself and returns all the text
// written.
std::string listing(const TestSuite& suite, const FakeEnvironment& env, RunOptions options = {}) {
  ScopedWriteLog fixture;
  const FlowContext context{env, fixture.output(), &not_a_terminal};
  options.list_only = true;
  EXPECT_TRUE(list_flow(options, suite, context));
  return fixture.log().joined();
}

TEST(GoogleTestSuite, FilterAppliesOnTopOfTheHarnessSelection) {
  // `google_filter` is matched against GoogleTest names such as `Values/Squares.Square/0`. For
  // `Math.*-Math.Subtracts`, the three Math entries less one leave `Adds` and the ignored
  // `DISABLED_Divides`: 2 running, 1 passed, 1 ignored, and the other 3 of the 5 filtered out. An
  // empty value keeps everything, and `-*` removes everything.
  const struct {
    std::vector<std::string_view> filters;
    const char* google_filter;
    const char* running;
    const char* counts;
  } cases[] = {
      {{},
       "Math.*-Math.Subtracts",
       "running 2 tests\n",
       "1 passed; 0 failed; 1 ignored; 0 measured; 3 filtered out"},
      {{},
       "*.Square/?:Math.Adds",
       "running 3 tests\n",
       "3 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out"},
      {{}, "-*", "running 0 tests\n", "0 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out"},
      {{}, "", "running 5 tests\n", "4 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"},
      // Both must keep a test.
      {{"Math"},
       "*.Square/*:Math.Adds",
       "running 1 test\n",
       "1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out"},
      {{"Values"},
       "Math.*",
       "running 0 tests\n",
       "0 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out"},
      // The harness's own filters still match the harness's names.
      {{"Squares[1]"},
       "*",
       "running 1 test\n",
       "1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out"},
  };
  for (const auto& c : cases) {
    // Adds the filter to the message of any failure in this iteration, including one raised inside
    // `run_in_process`.
    SCOPED_TRACE(std::string("GTEST_FILTER=") + c.google_filter);
    const FakeEnvironment env{{"GTEST_FILTER", c.google_filter}};
    RunOptions options;
    options.filters = c.filters;
    const std::string all = run_in_process(google_test_suite(), env, options);
    EXPECT_NE(all.find(c.running), std::string::npos) << all;
    EXPECT_NE(all.find(c.counts), std::string::npos) << all;
  }
}

TEST(GoogleTestSuite, ListingIsFilteredThenSharded) {
  const TempDir dir;
  const std::string status = dir.file("status");
  // The filter leaves Divides, Subtracts, Squares[0] and Squares[1]. Shard 0 of 2 takes positions
  // 0 and 2 of those, Divides and Squares[0]. Sharding first would have given Subtracts and
  // Squares[1] instead.
  const FakeEnvironment env{{"GTEST_FILTER", "-Math.Adds"},
                            {"GTEST_TOTAL_SHARDS", "2"},
                            {"GTEST_SHARD_INDEX", "0"},
                            {"GTEST_SHARD_STATUS_FILE", status}};
  EXPECT_EQ(listing(google_test_suite(), env),
            "Math::DISABLED_Divides: test\nValues::Squares[0]: test\n\n2 tests, 0 benchmarks\n");
  // An empty file is expected, not an absent one: a listing too must create the status file, and a
  // missing file would not compare equal to an empty string.
  EXPECT_EQ(read_file(status), "");
}

TEST(GoogleTestSuite, RunsItsShardUnderEitherFamilyOfVariables) {
  // Three ways to say shard 1 of 3: one family alone, the total from one and the index from the
  // other, and both families in agreement. Positions 1 and 4 of the five entries belong to that
  // shard.
  const FakeEnvironment google{{"GTEST_TOTAL_SHARDS", "3"}, {"GTEST_SHARD_INDEX", "1"}};
  const FakeEnvironment mixed{{"GTEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}};
  const FakeEnvironment both{{"GTEST_TOTAL_SHARDS", "3"},
                             {"TEST_TOTAL_SHARDS", "3"},
                             {"GTEST_SHARD_INDEX", "1"},
                             {"TEST_SHARD_INDEX", "1"}};
  for (const FakeEnvironment* env : {&google, &mixed, &both}) {
    const std::string all = run_in_process(google_test_suite(), *env);
    EXPECT_NE(all.find("running 2 tests\ntest Math::DISABLED_Divides ... ignored\n"
                       "test Values::Squares[1] ... ok\n"),
              std::string::npos)
        << all;
    // Entries that belong to other shards are counted as filtered out, 3 of the 5 here.
    EXPECT_NE(all.find("1 passed; 0 failed; 1 ignored; 0 measured; 3 filtered out"),
              std::string::npos)
        << all;
  }
}

TEST(GoogleTestSuite, DisagreeingVariablesStopTheRunBeforeItsReport) {
  const TempDir dir;
  // A null `message` leaves the exact wording open; the error must still begin with a GTEST_
  // variable's name.
  const struct {
    FakeEnvironment env;
    const char* message;
  } cases[] = {
      {{{"GTEST_TOTAL_SHARDS", "4"},
        {"GTEST_SHARD_INDEX", "0"},
        {"TEST_TOTAL_SHARDS", "2"},
        {"TEST_SHARD_INDEX", "0"},
        {"GTEST_SHARD_STATUS_FILE", dir.file("status")}},
       "GTEST_TOTAL_SHARDS is `4`, but TEST_TOTAL_SHARDS is `2`; set one of them, or both to the "
       "same value."},
      {{{"GTEST_OUTPUT", "xml:" + dir.file("a.xml")}, {"XML_OUTPUT_FILE", dir.file("b.xml")}},
       nullptr},
      {{{"GTEST_OUTPUT", "json:" + dir.file("a.json")}}, nullptr},
  };
  for (const auto& c : cases) {
    ScopedWriteLog fixture;
    const FlowContext context{c.env, fixture.output(), &not_a_terminal};
    const auto outcome = run_flow(RunOptions{}, google_test_suite(), context);
    ASSERT_FALSE(outcome);
    const std::string message = std::get<FatalError>(outcome.error()).message;
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(message.find("GTEST_"), 0U) << message;
    // An empty log shows that the run stopped before its header.
    EXPECT_TRUE(fixture.log().calls.empty());
  }
  // Nothing was left on disk: no status file, no report.
  for (const char* name : {"status", "a.xml", "b.xml", "a.json"}) {
    // The `struct` keyword is needed because the function `stat` hides the type of the same name.
    struct stat status {};
    EXPECT_NE(::stat(dir.file(name).c_str(), &status), 0) << name;
  }
}

TEST(GoogleTestSuite, OutputPutsTheReportWhereItSays) {
  const TempDir dir;
  // A file by name.
  run_in_process(google_test_suite(),
                 FakeEnvironment{{"GTEST_OUTPUT", "xml:" + dir.file("r.xml")}});
  const auto named = read_file(dir.file("r.xml"));
  ASSERT_TRUE(named.has_value());
  EXPECT_NE(named->find("<testsuites"), std::string::npos) << *named;
  // The report splits the harness's name `Values::Squares[1]` at the `::`; the GoogleTest name is
  // not used.
  EXPECT_NE(named->find("<testcase classname=\"Values\" name=\"Squares[1]\""), std::string::npos)
      << *named;
  // A directory: a file named after the executable, a new one per run.
  const FakeEnvironment env{{"GTEST_OUTPUT", "xml:" + dir.path() + "/"},
                            {"GTEST_FILTER", "Math.Adds"}};
  // Two identical runs on purpose: the second finds `driver_test.xml` already there and must pick
  // `driver_test_1.xml`. The stem is this test executable's own name, so renaming the executable
  // changes both.
  run_in_process(google_test_suite(), env);
  run_in_process(google_test_suite(), env);
  for (const char* name : {"driver_test.xml", "driver_test_1.xml"}) {
    const auto document = read_file(dir.file(name));
    ASSERT_TRUE(document.has_value()) << name;
    EXPECT_NE(document->find("<testsuites"), std::string::npos) << *document;
    EXPECT_NE(document->find("<testcase classname=\"Math\" name=\"Adds\""), std::string::npos)
        << *document;
    // An entry removed by `GTEST_FILTER` is left out of the report altogether.
    EXPECT_EQ(document->find("name=\"Subtracts\""), std::string::npos) << *document;
  }
}

TEST(GoogleTestSuite, AReportFileThatCannotBeWrittenNamesGoogleTestsVariable) {
  const TempDir dir;
  // This directory is not created, so opening a file in it fails with `ENOENT`.
  const std::string missing = dir.file("missing");
  for (const std::string& value : {"xml:" + missing + "/r.xml", "xml:" + missing + "/"}) {
    ScopedWriteLog fixture;
    const FakeEnvironment env{{"GTEST_OUTPUT", value}};
    const FlowContext context{env, fixture.output(), &not_a_terminal};
    const auto outcome = run_flow(RunOptions{}, google_test_suite(), context);
    ASSERT_FALSE(outcome);
    const FatalError& error = std::get<FatalError>(outcome.error());
    // For a directory value the error must name the file worked out from it, not the value as it
    // was set.
    const std::string file =
        value.back() == '/' ? missing + "/driver_test.xml" : missing + "/r.xml";
    EXPECT_EQ(error.message, "failed to write the JUnit report to GTEST_OUTPUT `" + file + "`");
    EXPECT_EQ(error.cause, IoError::from_errno(ENOENT));
    // The report file's failure surfaces before anything is written to the output.
    EXPECT_TRUE(fixture.log().calls.empty());
  }
}

TEST(GoogleTestSuite, ANativeSuiteIgnoresTheVariables) {
  const TempDir dir;
  // Values that would show if they were used: a filter matching no entry, shard settings, and two
  // files to look for afterwards.
  const FakeEnvironment env{{"GTEST_FILTER", "Nothing.Matches"},
                            {"GTEST_OUTPUT", "xml:" + dir.file("r.xml")},
                            {"GTEST_TOTAL_SHARDS", "0"},
                            {"GTEST_SHARD_INDEX", "7"},
                            {"GTEST_SHARD_STATUS_FILE", dir.file("status")}};
  // Same table as `google_test_suite`, with `google_test` left unset.
  const TestSuite native(kGoogleTestTable);
  const std::string all = run_in_process(native, env);
  // All five entries are accounted for, 4 passed and 1 ignored, so neither the filter nor the
  // shards removed any.
  EXPECT_NE(all.find("4 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"),
            std::string::npos)
      << all;
  EXPECT_EQ(listing(native, env),
            "Math::Adds: test\nMath::DISABLED_Divides: test\nMath::Subtracts: test\n"
            "Values::Squares[0]: test\nValues::Squares[1]: test\n\n5 tests, 0 benchmarks\n");
  for (const char* name : {"GTEST_FILTER", "GTEST_OUTPUT", "GTEST_TOTAL_SHARDS",
                           "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
    // Stricter than the output checks: the variables must not even be looked up. It has to come
    // after both the run and the listing to cover the two flows.
    EXPECT_FALSE(env.was_read(name)) << name;
  }
  for (const char* name : {"r.xml", "status"}) {
    struct stat status {};
    EXPECT_NE(::stat(dir.file(name).c_str(), &status), 0) << name;
  }
}

}  // namespace
}  // namespace proctor

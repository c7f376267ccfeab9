// The example suite under the variables a test runner sets: sharding
// (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE) and the
// JUnit document written to XML_OUTPUT_FILE whatever the console format.
#include <dirent.h>
#include <sys/stat.h>

#include <future>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

namespace proctor::testing::suite {
namespace {

/// The entries of a directory, sorted.
std::vector<std::string> entries(const std::string& path) {
  // A directory that cannot be opened gives the same empty list as one with nothing in it, so a
  // caller that expects no entries must know the directory exists.
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The system reports these two in each directory. Dropping them lets an empty directory
      // compare equal to an empty vector.
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, and the callers compare the result with a fixed list.
  return sorted(names);
}

// ---- sharding ------------------------------------------------------------

struct ShardRun {
  // Also the key under which the counts of one split are gathered, so it has to differ between the
  // plain and the shuffled split of 3.
  std::string split;  ///< "N shards", and how they were run
  std::size_t total;
  std::size_t index;
  ProcessResult result;
};

// Starts 1+2+3+5+3+5 = 19 runs side by side, then collects them in starting order, adding up per
// split how often each test was reported. Partition errors show only once a whole split is summed;
// the checks inside the loop concern one shard's own report.
TEST(SuiteSharding, EveryTestRunsInExactlyOneShard) {
  TempDir dir;
  // Every shard of every split at once: the slow test only waits.
  // Shuffling must not move a test between shards, even when each shard
  // draws its own seed from the clock.
  const struct {
    std::size_t total;
    std::vector<std::string> options;
  } splits[] = {
      {1, {}}, {2, {}}, {3, {}}, {5, {}}, {3, {"--shuffle"}}, {5, {"--shuffle"}},
  };
  // Declared after the TempDir and so destroyed before it. The future of std::async waits in its
  // destructor, so when a failed ASSERT leaves early, the directory stays until the remaining runs
  // have ended.
  std::vector<std::future<ShardRun>> runs;
  for (const auto& split : splits) {
    const std::size_t total = split.total;
    const std::string label = std::to_string(total) + " shards " + join(split.options);
    for (std::size_t index = 0; index < total; ++index) {
      // runs.size() is the position this run is about to take, so status-7 belongs to runs[7]. The
      // collecting loop finds the file again by that same number.
      const std::string status = dir.file("status-" + std::to_string(runs.size()));
      std::vector<std::string> args = {"--format=json", "--test-threads=3"};
      args.insert(args.end(), split.options.begin(), split.options.end());
      // The launch policy forces a thread for each run; the default one could defer the work until
      // get() and run the shards one after another. The captures are copies because these locals
      // end with the iteration while the thread goes on.
      runs.push_back(std::async(std::launch::async, [label, total, index, status, args] {
        return ShardRun{label, total, index,
                        run_example(args, {"TEST_TOTAL_SHARDS=" + std::to_string(total),
                                           "TEST_SHARD_INDEX=" + std::to_string(index),
                                           "TEST_SHARD_STATUS_FILE=" + status})};
      }));
    }
  }

  // The name must directly follow the type. Started events put the event there instead, so only
  // results match and no test is counted twice.
  const std::regex result(
      "^\\{ \"type\": \"test\", \"name\": \"([^\"]+)\", \"event\": \"([a-z]+)\"");
  const std::regex summary(
      "\"passed\": ([0-9]+), \"failed\": ([0-9]+), \"ignored\": ([0-9]+), "
      "\"measured\": 0, \"filtered_out\": ([0-9]+)");
  std::map<std::string, std::map<std::string, int>> runs_of_test;  // by split
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Blocks until this shard has ended and may be called once per future. An exception thrown in
    // the thread comes out here.
    const ShardRun run = runs[i].get();
    SCOPED_TRACE("shard " + std::to_string(run.index) + " of " + run.split);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(read_file(dir.file("status-" + std::to_string(i))).has_value()) << "no status file";
    std::size_t reported = 0;
    bool any_failed = false;
    for (const auto& line : lines_of(run.result.out)) {
      std::smatch m;
      if (!std::regex_search(line, m, result)) continue;
      // The expected outcome comes from the table of the example's tests, so a test that ends
      // differently under sharding is noticed as well.
      const auto& t = example_test(m[1].str());
      EXPECT_EQ(m[2].str(), t.outcome == Outcome::kOk       ? "ok"
                            : t.outcome == Outcome::kFailed ? "failed"
                                                            : "ignored")
          << t.name;
      any_failed = any_failed || t.outcome == Outcome::kFailed;
      // A name seen for the first time starts at zero, so the value is the number of shards'
      // results for this test within the split.
      ++runs_of_test[run.split][m[1].str()];
      ++reported;
    }
    // The status depends on the shard's own tests: one that drew no failing test must exit with 0
    // although the suite as a whole fails.
    EXPECT_EQ(run.result.exit_status, any_failed ? 101 : 0);
    // The shard's summary counts its own tests; the rest are filtered out.
    std::smatch m;
    // Calling back() on an empty vector is undefined, hence the check for a run without output.
    // The line needs a name because the match refers into the string it searched.
    const std::string last =
        lines_of(run.result.out).empty() ? "" : lines_of(run.result.out).back();
    ASSERT_TRUE(std::regex_search(last, m, summary)) << run.result.out;
    EXPECT_EQ(std::stoul(m[1]) + std::stoul(m[2]) + std::stoul(m[3]), reported);
    // With 26 tests in 5 shards, shard 0 takes positions 0, 5, 10, 15, 20 and 25, so it reports 6
    // and must give 20 as filtered out.
    EXPECT_EQ(std::stoul(m[4]), example_tests().size() - reported);
    // The header has to announce the number of results that followed. A shuffled shard adds its
    // seed before the closing brace, and the seed's value is left open.
    EXPECT_TRUE(std::regex_search(
        run.result.out,
        std::regex("^\\{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                   std::to_string(reported) + "( \\}|, \"shuffle_seed\": [0-9]+ \\})\n")))
        << run.result.out;
  }
  std::map<std::string, int> once;
  for (const auto& t : example_tests()) once[std::string(t.name)] = 1;
  for (const auto& [split, counts] : runs_of_test) {
    // Comparing whole maps finds both kinds of mistake: a test that no shard ran is a missing key,
    // and one that two shards ran has the count 2.
    EXPECT_EQ(counts, once) << "over " << split;
  }
  // A split whose shards reported nothing would have no key at all, and the loop above would pass
  // over it in silence.
  EXPECT_EQ(runs_of_test.size(), std::size(splits));
}

TEST(SuiteSharding, AListingShowsTheShareOfItsShard) {
  // The terse listing of every shard of a split, put together, is the
  // whole listing, each entry once, each in the shard that would run it.
  const auto whole = run_example({"--list", "--format=terse"});
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const std::vector<std::string> all = lines_of(whole.out);
  // Positions in this list serve as test numbers below, so the list must hold one line per test
  // before shares are cut from it.
  ASSERT_EQ(all.size(), example_tests().size());
  for (const std::size_t total : {std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
    std::vector<std::string> together;
    for (std::size_t index = 0; index < total; ++index) {
      SCOPED_TRACE(std::to_string(index) + " of " + std::to_string(total));
      const auto r =
          run_example({"--list", "--format=terse"}, {"TEST_TOTAL_SHARDS=" + std::to_string(total),
                                                     "TEST_SHARD_INDEX=" + std::to_string(index)});
      EXPECT_EQ(r.exit_status, 0) << r.err;
      std::vector<std::string> share;
      // Tests are dealt out in turn, as cards are. For 5 shards, index 1 takes positions 1, 6, 11,
      // 16 and 21 of 26; the shares are then 6, 5, 5, 5 and 5 long.
      for (std::size_t k = index; k < all.size(); k += total) share.push_back(all[k]);
      EXPECT_EQ(lines_of(r.out), share);
      for (const auto& line : lines_of(r.out)) together.push_back(line);
    }
    // The joined list is grouped by shard, so both sides are sorted first. Sorting keeps
    // duplicates, and an entry listed by two shards still makes the lists differ.
    EXPECT_EQ(sorted(together), sorted(all)) << "over " << total << " shards";
  }
}

TEST(SuiteSharding, OneShardOfOneIsTheWholeReport) {
  TempDir dir;
  // The table's counterpart of --skip=slowly below; the two must leave out the same test or the
  // reports cannot match.
  const Selection s = select([](const ExampleTest& t) { return !t.slow; });
  const auto r = run_example({"--test-threads=1", "--skip=slowly"},
                             {"TEST_TOTAL_SHARDS=1", "TEST_SHARD_INDEX=0",
                              "TEST_SHARD_STATUS_FILE=" + dir.file("status")});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
  EXPECT_TRUE(read_file(dir.file("status")).has_value());
}

TEST(SuiteSharding, MalformedSettingsAreFatalBeforeAnyOutput) {
  TempDir dir;
  // The total must be at least 1 and the index lie between 0 and total - 1, so index 2 of 2 is
  // already refused. A variable set to nothing counts as malformed, not as unset, and setting just
  // one of the pair is an error too.
  const struct {
    std::vector<std::string> env;
    // The message without the "fatal error: " in front and the line end, which the check adds.
    std::string err;
  } cases[] = {
      {{"TEST_TOTAL_SHARDS=x", "TEST_SHARD_INDEX=0"},
       "TEST_TOTAL_SHARDS is `x`, should be a positive integer."},
      {{"TEST_TOTAL_SHARDS=", "TEST_SHARD_INDEX=0"},
       "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
      {{"TEST_TOTAL_SHARDS=0", "TEST_SHARD_INDEX=0"},
       "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{"TEST_TOTAL_SHARDS=-2", "TEST_SHARD_INDEX=0"},
       "TEST_TOTAL_SHARDS is `-2`, should be a positive integer."},
      {{"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=x"},
       "TEST_SHARD_INDEX is `x`, should be a non-negative integer."},
      {{"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=1x"},
       "TEST_SHARD_INDEX is `1x`, should be a non-negative integer."},
      {{"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=-1"},
       "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
      {{"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=2"},
       "TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS, which is `2`."},
      {{"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=7"},
       "TEST_SHARD_INDEX is `7`, should be less than TEST_TOTAL_SHARDS, which is `3`."},
      {{"TEST_TOTAL_SHARDS=2"},
       "TEST_TOTAL_SHARDS is `2`, but TEST_SHARD_INDEX is unset; set both or neither."},
      {{"TEST_SHARD_INDEX=0"},
       "TEST_SHARD_INDEX is `0`, but TEST_TOTAL_SHARDS is unset; set both or neither."},
      {{"TEST_TOTAL_SHARDS=1", "TEST_SHARD_INDEX=0",
        "TEST_SHARD_STATUS_FILE=" + dir.file("missing/status")},
       "Failed to touch the shard status file `" + dir.file("missing/status") +
           "` (TEST_SHARD_STATUS_FILE): no_such_file_or_directory: No such file or directory "
           "(os error 2)"},
  };
  for (const auto& c : cases) {
    // Listings are included because they are sharded as well: a bad setting must stop them just as
    // it stops a run.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--format", "pretty"},
                                                 {"--format", "json"},
                                                 {"--format", "junit"},
                                                 {"--list"},
                                                 {"--list", "--format", "terse"}}) {
      SCOPED_TRACE(join(c.env) + " " + join(args));
      std::vector<std::string> all = args;
      all.emplace_back("--skip=slowly");
      const auto r = run_example(all, c.env);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_status, 101);
      // Not even a header or the opening of a document may appear, so the settings have to be
      // checked before a reporter writes.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "fatal error: " + c.err + "\n");
    }
  }
}

// ---- XML_OUTPUT_FILE ---------------------------------------------------

TEST(SuiteXmlOutputFile, JunitDocumentWhateverTheConsoleFormat) {
  // The document is checked against the expected text in any case; by
  // its readers only where they are installed, and the test then says
  // which one it went without.
  const auto no_xmllint = missing_program("xmllint", "libxml2-utils");
  // Holds the reason when the module is missing and nothing when it is there, so the negated test
  // further down means that the reader can be used.
  const auto no_junitparser = missing_python_module("junitparser", "python3-junitparser");
  TempDir dir;
  const Selection s = select([](const ExampleTest& t) { return !t.slow; });
  const struct {
    const char* format;
    std::string console;
  } cases[] = {
      {"pretty", pretty_report(s)},
      {"terse", terse_report(s)},
      {"json", json_report(s)},
      {"junit", junit_report(s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = dir.file(std::string(c.format) + ".xml");
    // An earlier file is replaced whole.
    write_file(path, std::string(10000, 'x'));
    const auto r = run_example({"--format", c.format, "--test-threads=1", "--skip=slowly"},
                               {"XML_OUTPUT_FILE=" + path});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    // Console and document are compared separately: the variable adds a report and must leave the
    // chosen console format as it was.
    EXPECT_EQ(mask_times(r.out), c.console);
    const auto document = read_file(path);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(mask_times(*document), junit_report(s));
    // The same document, times and all, when the console shows it too.
    if (c.format == std::string("junit")) {
      EXPECT_EQ(*document, r.out);
    }

    if (!no_xmllint) {
      const auto lint = run_shell("xmllint --noout " + shell_quote(path));
      EXPECT_EQ(lint.exit_status, 0) << lint.err;
    }
    if (!no_junitparser) {
      const auto read = run_shell(
          "/usr/bin/python3 -c 'import sys\n"
          "from junitparser import JUnitXml\n"
          "suite = next(iter(JUnitXml.fromfile(sys.argv[1])))\n"
          "print(suite.tests, suite.failures, suite.skipped, len(list(suite)))' " +
          shell_quote(path));
      EXPECT_EQ(read.exit_status, 0) << read.err;
      // Tests, failures and skipped as the suite element declares them, then the test cases
      // actually found in it. Of 25, 16 fail and 1 is ignored, which leaves 8 that pass.
      EXPECT_EQ(read.out, "25 16 1 25\n");
    }
  }
  std::string unread;
  for (const auto* reason : {&no_xmllint, &no_junitparser}) {
    // The pointer leads to an optional: one star asks whether there is a reason, two read it. Two
    // reasons are joined as "a; b".
    if (*reason) unread += (unread.empty() ? "" : "; ") + **reason;
  }
  // Skipping comes last so that the text comparisons have run by then; a failure recorded earlier
  // still fails the test.
  if (!unread.empty())
    GTEST_SKIP() << "the document's text was checked, not its readers: " << unread;
}

TEST(SuiteXmlOutputFile, SeveralWorkersAndAPassingRun) {
  TempDir dir;
  const Selection s =
      select([](const ExampleTest& t) { return t.name.find("gcd") != std::string_view::npos; });
  const std::string path = dir.file("report.xml");
  const auto r = run_example({"--test-threads=3", "gcd"}, {"XML_OUTPUT_FILE=" + path});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const auto document = read_file(path);
  ASSERT_TRUE(document.has_value());
  // Three workers finish in no fixed order, so the test cases cannot be compared with the
  // name-ordered document as one text.
  expect_junit_in_any_order(*document, s);
  // The report must be the only entry: a helper file left beside it would show here.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"report.xml"});
}

TEST(SuiteXmlOutputFile, UnwritableLocationFailsBeforeAnyTestAndLeavesNothing) {
  TempDir dir;
  // A directory where the report should go. It is also the one entry that may exist after each
  // run.
  ASSERT_EQ(mkdir(dir.file("taken").c_str(), 0755), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("missing/report.xml"),
       "no_such_file_or_directory: No such file or directory (os error 2)"},
      {dir.file("taken"), "is_a_directory: Is a directory (os error 21)"},
      {dir.file("taken/"), "is_a_directory: Is a directory (os error 21)"},
      {"/proc/version", "no_such_file_or_directory: No such file or directory (os error 2)"},
      {"", "no_such_file_or_directory: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    for (const char* format : {"pretty", "junit"}) {
      SCOPED_TRACE(c.path + " " + format);
      // --nocapture: a test that ran would show in the output.
      auto spec = example_spec({"--format", format, "--test-threads=1", "--nocapture", "text::"},
                               {"XML_OUTPUT_FILE=" + c.path});
      // A file created under a relative name would land in the directory that is inspected below,
      // not wherever the test was started.
      spec.cwd = dir.path();
      const auto r = run_process(spec);
      // Nothing ran, and no report was begun.
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "fatal error: failed to write the JUnit report to XML_OUTPUT_FILE `" +
                           c.path + "`: " + c.error + "\n");
      EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"});
      // Catches a file created inside the directory that was given as the report's path.
      EXPECT_EQ(entries(dir.file("taken")), std::vector<std::string>{});
    }
  }
}

TEST(SuiteXmlOutputFile, RunWithNothingToRunFindsOutAtTheEnd) {
  // No test would spend time on it: the report comes first, as that of an
  // executable without tests does.
  TempDir dir;
  const std::string path = dir.file("missing/report.xml");
  const auto r =
      run_example({"--test-threads=1", "no_test_has_this_name"}, {"XML_OUTPUT_FILE=" + path});
  // The run itself has no failure; the status comes from the report that could not be written.
  EXPECT_EQ(r.exit_status, 101);
  Selection none = select([](const ExampleTest&) { return false; });
  // Unlike a run with tests to do, which stops with empty output, this one prints its complete
  // report before the error.
  EXPECT_EQ(mask_times(r.out), pretty_report(none));
  EXPECT_EQ(r.err, "fatal error: failed to write the JUnit report to XML_OUTPUT_FILE `" + path +
                       "`: no_such_file_or_directory: No such file or directory (os error 2)\n");
  // The missing parent directory must not have been created on the way.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace proctor::testing::suite

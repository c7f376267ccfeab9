// GoogleTest's variables as a process meets them: a suite in GoogleTest's
// dialect and a native one, started with a controlled argv and environment.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor {
namespace {

using testing::ChildProcess;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;
using testing::TempDir;

// Returns the names sorted, since readdir gives them in no set order and the tests compare whole
// lists. A directory that cannot be opened yields an empty list, the same result as an empty one.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The entries for the directory itself and its parent are dropped, so that a directory without
    // files compares equal to an empty vector.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Here `args` is the whole argv, program name included, and is independent of `program`, the file
// that is started. That lets a test run the probe under a made-up argv[0].
ProcessResult run_probe(const char* program, std::vector<std::string> args,
                        std::vector<std::string> env, const std::string& cwd = "") {
  ChildProcess spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.env = std::move(env);
  spec.cwd = cwd;
  return run_process(spec);
}

// Puts the probe's own path in front as argv[0], so callers pass just the arguments that follow
// it, unlike with run_probe.
ProcessResult run_google(std::vector<std::string> args, std::vector<std::string> env,
                         const std::string& cwd = "") {
  std::vector<std::string> argv = {GOOGLE_TEST_PROBE};
  for (auto& arg : args) argv.push_back(std::move(arg));
  return run_probe(GOOGLE_TEST_PROBE, std::move(argv), std::move(env), cwd);
}

// The filter drops Math.Adds and leaves Divides, Subtracts, Squares[0] and Squares[1] at positions
// 0 to 3. Shard 1 of 2 takes positions 1 and 3, which are Subtracts and Squares[1]. Sharding
// before filtering would have picked Divides and Squares[0] instead, so the expected lines also
// fix the order of the two steps.
TEST(GoogleTestProcess, FilterAndShardsSelectTheTests) {
  const TempDir dir;
  const auto r =
      run_google({"--test-threads=1"},
                 {"GTEST_FILTER=-Math.Adds", "GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_INDEX=1",
                  "GTEST_SHARD_STATUS_FILE=" + dir.file("status")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nrunning 2 tests\ntest Math::Subtracts ... ok\n"
                       "test Values::Squares[1] ... ok\n"),
            std::string::npos)
      << r.out;
  // One test dropped by the filter and two left to the other shard make 3. The ignored test sits
  // at position 0, in the other shard, hence 0 ignored.
  EXPECT_NE(r.out.find("2 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"),
            std::string::npos)
      << r.out;
  // read_file gives an optional, so this holds for a file that exists and is empty, and fails for
  // one that was not created.
  EXPECT_EQ(read_file(dir.file("status")), "");

  // The pattern is written against `Values/Squares.Square/0`, yet the listing prints the entry's
  // own name, `Values::Squares[0]`.
  const auto listed = run_google({"--list"}, {"GTEST_FILTER=*.Square/*"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "Values::Squares[0]: test\nValues::Squares[1]: test\n\n2 tests, 0 benchmarks\n");
}

TEST(GoogleTestProcess, ReportInADirectoryIsNamedAfterTheExecutableAsStarted) {
  const TempDir dir;
  // The directory must exist, as that of XML_OUTPUT_FILE must.
  const auto missing =
      run_probe(GOOGLE_TEST_PROBE, {"/some/where/renamed_test", "--test-threads=2"},
                {"GTEST_OUTPUT=xml:reports/", "GTEST_FILTER=Math.*"}, dir.path());
  EXPECT_EQ(missing.exit_status, 101);
  // Empty output shows that the report file is tried before the run prints its first line, so a
  // bad path costs no test time.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "fatal error: failed to write the JUnit report to GTEST_OUTPUT "
            "`reports/renamed_test.xml`: no_such_file_or_directory: No such file or directory "
            "(os error 2)\n");
  // The failed run must not have created `reports` itself.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
  ASSERT_EQ(::mkdir(dir.file("reports").c_str(), 0755), 0);
  // Both runs use the same argv[0] and the same directory. The second has to pick a new name,
  // `renamed_test_1.xml`, and not overwrite the first report.
  for (int run = 0; run < 2; ++run) {
    const auto r = run_probe(GOOGLE_TEST_PROBE, {"/some/where/renamed_test", "--test-threads=2"},
                             {"GTEST_OUTPUT=xml:reports/", "GTEST_FILTER=Math.*"}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
  EXPECT_EQ(entries(dir.file("reports")),
            (std::vector<std::string>{"renamed_test.xml", "renamed_test_1.xml"}));
  for (const char* name : {"renamed_test.xml", "renamed_test_1.xml"}) {
    const auto document = read_file(dir.file("reports/") + name);
    ASSERT_TRUE(document.has_value());
    // `Math.*` keeps three of the five tests, and the ignored Divides is the one counted as
    // skipped.
    EXPECT_NE(document->find("tests=\"3\" skipped=\"1\""), std::string::npos) << *document;
  }
  // "xml" alone: test_detail.xml in the working directory.
  const auto r = run_google({"--format=terse"}, {"GTEST_OUTPUT=xml"}, dir.path());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto detail = read_file(dir.file("test_detail.xml"));
  ASSERT_TRUE(detail.has_value());
  // Without a filter the report covers the whole table of five, again with Divides skipped.
  EXPECT_NE(detail->find("tests=\"5\" skipped=\"1\""), std::string::npos) << *detail;
}

TEST(GoogleTestProcess, ConflictsAndMalformedValuesStopBeforeAnyOutput) {
  const TempDir dir;
  // Each environment holds a single fault, so the message cannot depend on which check comes
  // first. In the first case, for example, both indices are 0 and just the totals differ.
  const struct {
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{"GTEST_TOTAL_SHARDS=4", "GTEST_SHARD_INDEX=0", "TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=0"},
       "fatal error: GTEST_TOTAL_SHARDS is `4`, but TEST_TOTAL_SHARDS is `2`; set one of them, or "
       "both to the same value.\n"},
      {{"GTEST_SHARD_STATUS_FILE=a", "TEST_SHARD_STATUS_FILE=b"},
       "fatal error: GTEST_SHARD_STATUS_FILE is `a`, but TEST_SHARD_STATUS_FILE is `b`; set one "
       "of them, or both to the same value.\n"},
      {{"GTEST_OUTPUT=xml:a.xml", "XML_OUTPUT_FILE=b.xml"},
       "fatal error: GTEST_OUTPUT is `xml:a.xml`, but XML_OUTPUT_FILE is `b.xml`; set one of "
       "them, or both to the same value.\n"},
      {{"GTEST_OUTPUT=json:a.json"},
       "fatal error: GTEST_OUTPUT is `json:a.json`, should be `xml`, `xml:FILE` or "
       "`xml:DIRECTORY/`: the XML report is the only one written to a file.\n"},
      {{"GTEST_TOTAL_SHARDS=3", "GTEST_SHARD_INDEX=3"},
       "fatal error: GTEST_SHARD_INDEX is `3`, should be less than GTEST_TOTAL_SHARDS, which is "
       "`3`.\n"},
      {{"GTEST_OUTPUT=xml:missing/r.xml"},
       "fatal error: failed to write the JUnit report to GTEST_OUTPUT `missing/r.xml`: "
       "no_such_file_or_directory: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // The relative paths in the cases resolve against this empty directory, so a file created too
    // early would show up in the check of its entries below.
    const auto r = run_google({}, c.env, dir.path());
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
  }
}

TEST(GoogleTestProcess, ANativeSuiteIgnoresThem) {
  const TempDir dir;
  // In GoogleTest's dialect these would stop or empty the run: the filter matches no test,
  // `json:x` is malformed, and index 9 is not below 4.
  const std::vector<std::string> env = {"GTEST_FILTER=None.Such", "GTEST_OUTPUT=json:x",
                                        "GTEST_TOTAL_SHARDS=4", "GTEST_SHARD_INDEX=9",
                                        "GTEST_SHARD_STATUS_FILE=status"};
  const auto r = run_probe(NATIVE_PROBE, {NATIVE_PROBE, "--test-threads=1"}, env, dir.path());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Four passed, one ignored and none filtered out account for the full table, so neither the
  // filter nor the shards took effect.
  EXPECT_NE(r.out.find("4 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"),
            std::string::npos)
      << r.out;
  const auto listed = run_probe(NATIVE_PROBE, {NATIVE_PROBE, "--list"}, env, dir.path());
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\n5 tests, 0 benchmarks\n"), std::string::npos) << listed.out;
  // Neither the run nor the listing may leave a `status` or `x` file behind.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace proctor

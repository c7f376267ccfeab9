// GoogleTest's filter patterns, and the GoogleTest variables read beside
// the test runner's own.
#include "driver/gtest_variables.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/process.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A pattern has to cover the name from its first byte to its last. `*` stands for any run of
// bytes, the empty one included, and `?` for exactly one byte, so `*?` needs at least one.
TEST(GoogleTestPattern, MatchesWholeNamesWithWildcards) {
  // In the backtracking cases a greedy first match is not enough. For `a*b*c` against `abbbcbc`,
  // ending at the first `c` would leave `bc` over, so the second `*` has to stretch on to the
  // final `c`. Against `abcb` no choice works, because the name does not end in `c`.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"Suite.Name", "Suite.Name", true},
      {"Suite.Name", "Suite.Names", false},
      {"Suite.Name", "ASuite.Name", false},
      {"Suite.Nam", "Suite.Name", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "Suite.Name", true},
      {"**", "x", true},
      {"Suite.*", "Suite.Name", true},
      {"Suite.*", "Suite.", true},
      {"Suite.*", "Suite", false},
      {"Suite.*", "Other.Name", false},
      {"*.Name", "Suite.Name", true},
      {"*.Name", "Suite.Named", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"Suite.Na?e", "Suite.Name", true},
      {"Suite.Na?e", "Suite.Nae", false},
      {"???", "abc", true},
      {"*?", "", false},
      {"*?", "a", true},
      // '.' and '/' are bytes like any other, not separators.
      {"Suite?Name", "Suite.Name", true},
      {"Suite.Name", "SuiteXName", false},
      {"Prefix/Suite.Name/*", "Prefix/Suite.Name/3", true},
      {"Prefix/Suite.Name/*", "Prefix/Suite.Other/3", false},
      {"*/Suite.*", "Prefix/Suite.Name/3", true},
      {"Suite/?.Name", "Suite/0.Name", true},
      {"Suite/?.Name", "Suite/10.Name", false},
      // A pattern longer than the name.
      {"Suite.Name.More", "Suite.Name", false},
      {"Suite.Name*", "Suite.Name", true},
      {"Suite.Name?", "Suite.Name", false},
      // Backtracking: the first place a '*' could end is not always the one.
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abbbcbc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcb", false},
      {"a*bc", "abbc", true},
      {"*ab", "aab", true},
      {"*aab", "aaab", true},
      {"a*a*a", "aa", false},
      {"a*a*a", "aaa", true},
      {"*a*b", "xaxbxb", true},
      {"*Name", "Name.Name", true},
      {"*.*.*", "a.b", false},
      {"*.*.*", "a..", true},
  };
  for (const auto& c : cases) {
    // The pattern and the name are both quoted, since either may be empty.
    SCOPED_TRACE(std::string("`") + c.pattern + "` against `" + c.name + "`");
    EXPECT_EQ(google_test_pattern_matches(c.pattern, c.name), c.matches);
  }
}

// The text before the first `-` lists patterns of which one must match, and the text after it
// lists patterns of which none may. With nothing before the `-`, every name qualifies at first, so
// `-A.*` means all but A, while an empty part after it, as in `A.*-`, excludes nothing.
TEST(GoogleTestFilter, PositiveAndNegativeLists) {
  // For `*-A.x-B.x:B.*` the negative patterns are `A.x-B.x` and `B.*`. The first fits no name, so
  // A.x stays, and the second removes both B tests. `A::x` splits into `A`, an empty pattern and
  // `x`, none of which covers a whole name.
  const struct {
    const char* filter;
    std::vector<const char*> passing;
  } cases[] = {
      {"*", {"A.x", "A.y", "B.x", "B.long", "C/D.x/0"}},
      {"", {"A.x", "A.y", "B.x", "B.long", "C/D.x/0"}},
      {"A.*", {"A.x", "A.y"}},
      {"A.*:B.x", {"A.x", "A.y", "B.x"}},
      {"B.x:A.*", {"A.x", "A.y", "B.x"}},
      {"*.x", {"A.x", "B.x"}},
      {"A.x:", {"A.x"}},
      {"-A.*", {"B.x", "B.long", "C/D.x/0"}},
      {"-A.*:B.long", {"B.x", "C/D.x/0"}},
      {"*-*.x", {"A.y", "B.long", "C/D.x/0"}},
      {"A.*:B.*-*.x", {"A.y", "B.long"}},
      {"-*", {}},
      {"A.*-", {"A.x", "A.y"}},
      // Only the first '-' separates; a later one is part of a pattern.
      {"-A.x-B.x", {"A.x", "A.y", "B.x", "B.long", "C/D.x/0"}},
      {"*-A.x-B.x:B.*", {"A.x", "A.y", "C/D.x/0"}},
      // ':' only separates patterns: no pattern can hold one.
      {"A::x", {}},
      {"A::x:*", {"A.x", "A.y", "B.x", "B.long", "C/D.x/0"}},
      {"C/*", {"C/D.x/0"}},
      {"B.?", {"B.x"}},
      {"Z.*", {}},
  };
  // The names are tried in this order, so each expected list follows it whatever the order of the
  // patterns: `B.x:A.*` still gives the A names first.
  const char* const names[] = {"A.x", "A.y", "B.x", "B.long", "C/D.x/0"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GTEST_FILTER=") + c.filter);
    std::vector<const char*> passing;
    for (const char* name : names) {
      if (google_test_filter_matches(c.filter, name)) passing.push_back(name);
    }
    EXPECT_EQ(passing, c.passing);
  }
}

// An entry with a foreign name is matched by that name alone, and one without by its own name. The
// last entry has no foreign name and covers the second case.
TEST(GoogleTestFilter, MatchesTheGoogleTestNameWhenThereIsOne) {
  const TestEntry table[] = {
      {.name = "Suite::Name", .foreign_name = "Suite.Name"},
      {.name = "Suite::Other", .foreign_name = "Suite.Other"},
      {.name = "Prefix::Suite::Name[3]", .foreign_name = "Prefix/Suite.Name/3"},
      {.name = "native::Suite.Name"},
  };
  // The filter works on pointers to entries and keeps their order, so the results below can be
  // compared as sequences.
  std::vector<const TestEntry*> all;
  for (const auto& entry : table) all.push_back(&entry);
  // Results are shown by the entries' own names, which differ from the names the patterns are
  // matched against.
  const auto names = [](const std::vector<const TestEntry*>& entries) {
    std::vector<std::string_view> result;
    for (const auto* entry : entries) result.push_back(entry->name);
    return result;
  };
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(names(keep_google_test_matches(all, "Suite.Name")), Names{"Suite::Name"});
  // The name "Suite::Name" is not looked at; "Suite.Name" is.
  EXPECT_EQ(names(keep_google_test_matches(all, "Suite?Name")), Names{"Suite::Name"});
  // Two wildcards would fit the `::` of the entry's own name, but `Suite.Name` has a single byte
  // between the words. The empty result shows that the own name is not tried as a fallback.
  EXPECT_EQ(names(keep_google_test_matches(all, "Suite??Name")), Names{});
  // Both surrounding wildcards matter: the second hit has text before and after, as
  // `Prefix/Suite.Name/3`, and the third is matched by its own name.
  EXPECT_EQ(names(keep_google_test_matches(all, "*Suite.Name*")),
            (Names{"Suite::Name", "Prefix::Suite::Name[3]", "native::Suite.Name"}));
  EXPECT_EQ(names(keep_google_test_matches(all, "native*")), Names{"native::Suite.Name"});
  // The excluding pattern is anchored at the start, so it removes `Suite.Name` and `Suite.Other`
  // but not names that merely contain `Suite.`.
  EXPECT_EQ(names(keep_google_test_matches(all, "-Suite.*")),
            (Names{"Prefix::Suite::Name[3]", "native::Suite.Name"}));
}

using Text = std::optional<std::string>;

// An empty optional leaves the variable unset, while an empty string sets it to nothing. The tests
// depend on that difference: an empty TEST_TOTAL_SHARDS, for one, counts as set and disagrees with
// a `4`.
FakeEnvironment environment(std::initializer_list<std::pair<const char*, Text>> variables) {
  FakeEnvironment env;
  for (const auto& [name, value] : variables) {
    if (value) env.set(name, *value);
  }
  return env;
}

// Reads the settings as a suite in GoogleTest's dialect does, by passing `google` along. The
// executable name has to be set before the call, because `xml:reports/` is compared with
// XML_OUTPUT_FILE as `reports/unit_test.xml`.
Checked<void> read(const FakeEnvironment& env, RunnerSettings& runner, GoogleTestSettings& google,
                   SettingsUse use = SettingsUse::kRun) {
  google.executable = "unit_test";
  return read_runner_settings(runner, env, true, use, 1, &google);
}

// The total and the index are settled separately, so each may come from either family: a total of
// 4 from GTEST_TOTAL_SHARDS and an index of 3 from TEST_SHARD_INDEX give shard {3, 4}, index
// first.
TEST(GoogleTestVariables, ShardingVariablesStandForTheirCounterparts) {
  const Text unset;
  // The last case sets both families with different spellings. `04` and `4`, and `+1` and `1`,
  // agree because the values are compared as numbers.
  const struct {
    Text google_total, google_index, total, index;
    Shard shard;
  } cases[] = {
      {"4", "1", unset, unset, {1, 4}}, {unset, unset, "4", "2", {2, 4}},
      {"4", unset, unset, "3", {3, 4}}, {unset, "0", "2", unset, {0, 2}},
      {"4", "1", "4", "1", {1, 4}},     {"04", "+1", "4", "1", {1, 4}},
  };
  for (const auto& c : cases) {
    const auto env = environment({{"GTEST_TOTAL_SHARDS", c.google_total},
                                  {"GTEST_SHARD_INDEX", c.google_index},
                                  {"TEST_TOTAL_SHARDS", c.total},
                                  {"TEST_SHARD_INDEX", c.index}});
    RunnerSettings runner;
    GoogleTestSettings google;
    ASSERT_TRUE(read(env, runner, google));
    ASSERT_TRUE(runner.shard.has_value());
    EXPECT_EQ(*runner.shard, c.shard);
  }
}

// A message names the variable that the value really came from, even when the pair is mixed: an
// index of 5 from GTEST_SHARD_INDEX is held against a total of 4 from TEST_TOTAL_SHARDS, and both
// names appear.
TEST(GoogleTestVariables, MalformedOrDisagreeingShardsAreFatal) {
  const Text unset;
  // A value that is set in both families but malformed in one, such as `4` and `four`, is reported
  // as a disagreement, not as a bad number. An unprintable byte is shown escaped, so the byte 1
  // appears as `\x01`.
  const struct {
    Text google_total, google_index, total, index;
    const char* message;
  } cases[] = {
      {unset, unset, "4", unset,
       "TEST_TOTAL_SHARDS is `4`, but TEST_SHARD_INDEX is unset; set both or neither."},
      {"4", unset, unset, unset,
       "GTEST_TOTAL_SHARDS is `4`, but GTEST_SHARD_INDEX is unset; set both or neither."},
      {unset, "1", unset, unset,
       "GTEST_SHARD_INDEX is `1`, but GTEST_TOTAL_SHARDS is unset; set both or neither."},
      {"0", "0", unset, unset, "GTEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {"x\x01", "0", unset, unset, "GTEST_TOTAL_SHARDS is `x\\x01`, should be a positive integer."},
      {"4", "-1", unset, unset, "GTEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
      {"4", "4", unset, unset,
       "GTEST_SHARD_INDEX is `4`, should be less than GTEST_TOTAL_SHARDS, which is `4`."},
      {unset, "5", "4", unset,
       "GTEST_SHARD_INDEX is `5`, should be less than TEST_TOTAL_SHARDS, which is `4`."},
      {"4", "1", "2", "1",
       "GTEST_TOTAL_SHARDS is `4`, but TEST_TOTAL_SHARDS is `2`; set one of them, or both to the "
       "same value."},
      {"4", "1", "4", "2",
       "GTEST_SHARD_INDEX is `1`, but TEST_SHARD_INDEX is `2`; set one of them, or both to the "
       "same value."},
      {"4", "0", "four", "0",
       "GTEST_TOTAL_SHARDS is `4`, but TEST_TOTAL_SHARDS is `four`; set one of them, or both to "
       "the same value."},
      {"4", "1", "", "1",
       "GTEST_TOTAL_SHARDS is `4`, but TEST_TOTAL_SHARDS is ``; set one of them, or both to the "
       "same value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto env = environment({{"GTEST_TOTAL_SHARDS", c.google_total},
                                  {"GTEST_SHARD_INDEX", c.google_index},
                                  {"TEST_TOTAL_SHARDS", c.total},
                                  {"TEST_SHARD_INDEX", c.index}});
    RunnerSettings runner;
    GoogleTestSettings google;
    const auto read_back = read(env, runner, google);
    // An assertion and not an expectation, because error() on the next line needs a failed result.
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().message, c.message);
  }
}

// Either variable alone supplies the path, and both together must be identical text. The shard
// numbers differ here: they would accept `1` and `01` as equal.
TEST(GoogleTestVariables, ShardStatusFile) {
  const Text unset;
  const struct {
    Text google, own;
    Text file;
    const char* message;
  } cases[] = {
      {"g", unset, "g", nullptr},
      {unset, "t", "t", nullptr},
      {"same", "same", "same", nullptr},
      {unset, unset, unset, nullptr},
      {"a", "b", unset,
       "GTEST_SHARD_STATUS_FILE is `a`, but TEST_SHARD_STATUS_FILE is `b`; set one of them, or "
       "both to the same value."},
      // Paths are compared as text, never as numbers.
      {"1", "01", unset,
       "GTEST_SHARD_STATUS_FILE is `1`, but TEST_SHARD_STATUS_FILE is `01`; set one of them, or "
       "both to the same value."},
  };
  for (const auto& c : cases) {
    const auto env =
        environment({{"GTEST_SHARD_STATUS_FILE", c.google}, {"TEST_SHARD_STATUS_FILE", c.own}});
    // A listing must give the same result as a run, errors included, so each case is read both
    // ways with fresh settings.
    for (const auto use : {SettingsUse::kRun, SettingsUse::kList}) {
      RunnerSettings runner;
      GoogleTestSettings google;
      const auto read_back = read(env, runner, google, use);
      if (c.message != nullptr) {
        ASSERT_FALSE(read_back);
        EXPECT_EQ(read_back.error().message, c.message);
        // After an error there is no path to compare, so the remaining checks are for readable
        // cases.
        continue;
      }
      ASSERT_TRUE(read_back);
      EXPECT_EQ(runner.shard_status_file, c.file);
    }
  }
}

// A plain `xml` means `test_detail.xml`, and otherwise the target is everything after the first
// colon, so `xml:xml:odd` names the file `xml:odd`. A trailing slash makes it a directory: the
// file stays unset and the directory is handed on, as its file name is not settled yet.
TEST(GoogleTestVariables, OutputNamesTheReportFile) {
  const Text unset;
  // The flag is true just where the path itself came from GTEST_OUTPUT. If XML_OUTPUT_FILE agrees,
  // that variable wins: `xml:reports/` beside `reports/unit_test.xml` yields the fixed file, no
  // directory and a false flag. An empty GTEST_OUTPUT counts as unset and cannot disagree.
  const struct {
    Text output, xml_output_file;
    Text file;
    Text directory;
    bool named_by_output;
  } cases[] = {
      {"xml", unset, "test_detail.xml", unset, true},
      {"xml:out.xml", unset, "out.xml", unset, true},
      {"xml:/tmp/some dir/r.xml", unset, "/tmp/some dir/r.xml", unset, true},
      {"xml:xml:odd", unset, "xml:odd", unset, true},
      {"xml:reports/", unset, unset, "reports/", false},
      {"xml:/", unset, unset, "/", false},
      {"", unset, unset, unset, false},
      {unset, "runner.xml", "runner.xml", unset, false},
      // Agreeing with the runner's own variable, whose name the file keeps.
      {"xml:runner.xml", "runner.xml", "runner.xml", unset, false},
      {"xml", "test_detail.xml", "test_detail.xml", unset, false},
      {"xml:reports/", "reports/unit_test.xml", "reports/unit_test.xml", unset, false},
      {"", "runner.xml", "runner.xml", unset, false},
  };
  for (const auto& c : cases) {
    // Spells out an unset variable, which would otherwise look the same as an empty one in the
    // trace.
    SCOPED_TRACE(c.output.value_or("(unset)") + " / " + c.xml_output_file.value_or("(unset)"));
    const auto env =
        environment({{"GTEST_OUTPUT", c.output}, {"XML_OUTPUT_FILE", c.xml_output_file}});
    RunnerSettings runner;
    GoogleTestSettings google;
    ASSERT_TRUE(read(env, runner, google));
    EXPECT_EQ(runner.xml_output_file, c.file);
    EXPECT_EQ(google.report_directory, c.directory);
    EXPECT_EQ(google.report_named_by_output, c.named_by_output);
  }
}

// The value must be exactly `xml`, or `xml:` with something after it. Case, a leading blank and a
// trailing newline all count. The newline shows up in the message as `\x0a`.
TEST(GoogleTestVariables, OutputErrors) {
  const Text unset;
  // Starts with the backtick that closes the quoted value, so that each case can append it
  // directly to the text of its own value.
  const char* const kMalformed =
      "`, should be `xml`, `xml:FILE` or `xml:DIRECTORY/`: the XML report is the only one "
      "written to a file.";
  // Disagreement is judged on the text of the paths, without resolving them: `./a.xml` and `a.xml`
  // name the same file but are rejected. The message quotes GTEST_OUTPUT as it was given, so a
  // plain `xml` is not replaced by `test_detail.xml`.
  const struct {
    Text output, xml_output_file;
    std::string message;
  } cases[] = {
      {"json", unset, std::string("GTEST_OUTPUT is `json") + kMalformed},
      {"json:out.json", unset, std::string("GTEST_OUTPUT is `json:out.json") + kMalformed},
      {"xml:", unset, std::string("GTEST_OUTPUT is `xml:") + kMalformed},
      {"XML:out.xml", unset, std::string("GTEST_OUTPUT is `XML:out.xml") + kMalformed},
      {"xmlout.xml", unset, std::string("GTEST_OUTPUT is `xmlout.xml") + kMalformed},
      {"xml=out.xml", unset, std::string("GTEST_OUTPUT is `xml=out.xml") + kMalformed},
      {" xml", unset, std::string("GTEST_OUTPUT is ` xml") + kMalformed},
      {"xml\n", unset, std::string("GTEST_OUTPUT is `xml\\x0a") + kMalformed},
      // Malformed is reported before any disagreement.
      {"json:a", "a", std::string("GTEST_OUTPUT is `json:a") + kMalformed},
      {"xml:a.xml", "b.xml",
       "GTEST_OUTPUT is `xml:a.xml`, but XML_OUTPUT_FILE is `b.xml`; set one of them, or both to "
       "the same value."},
      {"xml", "b.xml",
       "GTEST_OUTPUT is `xml`, but XML_OUTPUT_FILE is `b.xml`; set one of them, or both to the "
       "same value."},
      {"xml:reports/", "reports/other.xml",
       "GTEST_OUTPUT is `xml:reports/`, but XML_OUTPUT_FILE is `reports/other.xml`; set one of "
       "them, or both to the same value."},
      {"xml:./a.xml", "a.xml",
       "GTEST_OUTPUT is `xml:./a.xml`, but XML_OUTPUT_FILE is `a.xml`; set one of them, or both "
       "to the same value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto env =
        environment({{"GTEST_OUTPUT", c.output}, {"XML_OUTPUT_FILE", c.xml_output_file}});
    RunnerSettings runner;
    GoogleTestSettings google;
    const auto read_back = read(env, runner, google);
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().message, c.message);
    // These are errors in the values alone, with no failed system call behind them to attach as a
    // cause.
    EXPECT_FALSE(read_back.error().cause.has_value());
    // A listing writes no report: the variable is not even looked at.
    RunnerSettings listing;
    GoogleTestSettings listing_google;
    // Carries just GTEST_OUTPUT, in a new environment, so that the record of reads below cannot
    // include those of the run above.
    FakeEnvironment list_env = environment({{"GTEST_OUTPUT", c.output}});
    EXPECT_TRUE(read(list_env, listing, listing_google, SettingsUse::kList));
    EXPECT_FALSE(list_env.was_read("GTEST_OUTPUT"));
  }
}

// The filter is handed over as written, negative part included. Splitting it into patterns is left
// to the matching functions, and a listing needs it as much as a run does.
TEST(GoogleTestVariables, FilterIsReadForRunsAndListings) {
  for (const auto use : {SettingsUse::kRun, SettingsUse::kList}) {
    const FakeEnvironment env{{"GTEST_FILTER", "A.*-A.b"}};
    RunnerSettings runner;
    GoogleTestSettings google;
    ASSERT_TRUE(read(env, runner, google, use));
    EXPECT_EQ(google.filter, std::optional<std::string_view>("A.*-A.b"));
  }
}

// The values are chosen so that reading them would show: a total of 0 and an output of `json` are
// fatal, and the shard would clash with the runner's own 1 of 2.
TEST(GoogleTestVariables, NativeSuitesNeverReadThem) {
  const FakeEnvironment env{
      {"GTEST_FILTER", "x"},      {"GTEST_OUTPUT", "json"},         {"GTEST_TOTAL_SHARDS", "0"},
      {"GTEST_SHARD_INDEX", "9"}, {"GTEST_SHARD_STATUS_FILE", "s"}, {"TEST_TOTAL_SHARDS", "2"},
      {"TEST_SHARD_INDEX", "1"}};
  for (const auto use : {SettingsUse::kRun, SettingsUse::kList}) {
    RunnerSettings runner;
    // Leaving out the GoogleTest settings is what marks the suite as native.
    ASSERT_TRUE(read_runner_settings(runner, env, true, use, 1));
    EXPECT_EQ(runner.shard, (Shard{1, 2}));
    EXPECT_FALSE(runner.shard_status_file.has_value());
  }
  // The environment is shared by both passes of the loop above, so this covers the run and the
  // listing together.
  for (const char* name : {"GTEST_FILTER", "GTEST_OUTPUT", "GTEST_TOTAL_SHARDS",
                           "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
    EXPECT_FALSE(env.was_read(name)) << name;
  }
}

// A name is reserved by creating the file empty, which is why the next call finds it taken and
// moves on: `unit_test.xml`, then `unit_test_1.xml`. With `unit_test_2.xml` already there, the
// third call gets `unit_test_3.xml`.
TEST(ReserveReportFile, EachCallGetsANewFile) {
  const TempDir dir;
  // The directory is passed with its trailing slash, the form in which GTEST_OUTPUT gives it.
  const std::string directory = dir.path() + "/";
  EXPECT_EQ(reserve_report_file(directory, "unit_test"), dir.file("unit_test.xml"));
  EXPECT_EQ(reserve_report_file(directory, "unit_test"), dir.file("unit_test_1.xml"));
  // A report of an earlier run stays where it is.
  write_file(dir.file("unit_test_2.xml"), "<earlier/>");
  EXPECT_EQ(reserve_report_file(directory, "unit_test"), dir.file("unit_test_3.xml"));
  EXPECT_EQ(read_file(dir.file("unit_test_2.xml")), "<earlier/>");
  // The reserved files exist and are empty. A missing file would give an empty optional, which is
  // not equal to an empty string.
  EXPECT_EQ(read_file(dir.file("unit_test.xml")), "");
  EXPECT_EQ(read_file(dir.file("unit_test_3.xml")), "");
  // The numbering belongs to the base name, so another executable's first report gets no suffix.
  EXPECT_EQ(reserve_report_file(directory, "other"), dir.file("other.xml"));
}

// Where no file can be created, the call must not search on through the numbers. It returns the
// first name, and the failure comes out when the report is written to that path.
TEST(ReserveReportFile, AMissingDirectoryGetsTheFirstNameAndNothingElse) {
  const TempDir dir;
  const std::string missing = dir.file("missing") + "/";
  EXPECT_EQ(reserve_report_file(missing, "unit_test"), missing + "unit_test.xml");
  struct stat status {};
  // A failing stat shows that the directory was not created along the way.
  EXPECT_NE(::stat(dir.file("missing").c_str(), &status), 0);
}

}  // namespace
}  // namespace proctor

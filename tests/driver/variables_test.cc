// The table of the variables the harness reads, the snapshot taken from
// it, and the page of the documentation that shows it.
#include "base/variables.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/process.h"

namespace proctor {
namespace {

using testing::FakeEnvironment;

TEST(Variables, RowsFollowTheEnumerationWithUniqueNames) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    const VariableInfo& row = kVariables[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<std::size_t>(row.id), i);
    EXPECT_EQ(&variable_info(row.id), &row);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    for (const char* text : {row.name, row.meaning, row.unset, row.honoured_by}) {
      EXPECT_NE(std::string(text), "");
      EXPECT_EQ(std::string(text).find('|'), std::string::npos) << "breaks the table";
    }
  }
}

TEST(EnvironmentSnapshot, KeepsTheFirstValuesAndPassesOtherNamesOn) {
  FakeEnvironment source{{"TEST_TIMEOUT", "60"}, {"TERM", "\xff"}, {"OTHER", "1"}};
  const EnvironmentSnapshot snapshot(source);
  EXPECT_EQ(snapshot.raw(Variable::kRunTimeout), std::optional<std::string_view>("60"));
  EXPECT_EQ(snapshot.raw("TEST_TIMEOUT"), std::optional<std::string_view>("60"));
  // Not UTF-8: present, but unset.
  EXPECT_EQ(snapshot.raw(Variable::kTerm), std::optional<std::string_view>("\xff"));
  EXPECT_EQ(snapshot.get(Variable::kTerm), std::nullopt);
  EXPECT_EQ(snapshot.get("TERM"), std::nullopt);
  EXPECT_EQ(snapshot.raw(Variable::kHome), std::nullopt);
  // A variable is read once: one that appears after it was read is not
  // seen.
  source.set("HOME", "/home");
  EXPECT_EQ(snapshot.get("HOME"), std::nullopt);
  EXPECT_TRUE(source.was_read("HOME"));
  // Nothing is read before it is asked for.
  EXPECT_FALSE(source.was_read("TEST_TMPDIR"));
  source.set("TEST_TMPDIR", "/tmp/t");
  EXPECT_EQ(snapshot.get(Variable::kTmpdir), std::optional<std::string_view>("/tmp/t"));
  // A name outside the table is the source's.
  source.set("OTHER", "2");
  EXPECT_EQ(snapshot.get("OTHER"), std::optional<std::string_view>("2"));
}

// Over the process environment the snapshot finds what getenv finds: the
// first of two entries with the same name, empty values, and never a
// longer name that starts with a table name.
TEST(EnvironmentSnapshot, OverTheProcessEnvironmentItMatchesGetenv) {
  const int status = testing::in_child([] {
    static char entries[][40] = {
        "TEST_TIMEOUT_EXTRA=no", "TEST_TIMEOUTS=no", "TEST_TIMEOUT=7", "TEST_TIMEOUT=8", "TERM=",
        "XML_OUTPUT_FILEX=no",   "HOME=/h",          "=odd",           "TEST_TMPDIR",
    };
    static char* table[std::size(entries) + 1];
    for (std::size_t i = 0; i < std::size(entries); ++i) table[i] = entries[i];
    table[std::size(entries)] = nullptr;
    environ = table;
    const ProcessEnvironment process;
    const EnvironmentSnapshot snapshot(process);
    int mismatches = 0;
    for (const VariableInfo& row : kVariables) {
      const char* expected = std::getenv(row.name);
      const auto got = snapshot.raw(row.id);
      if (expected == nullptr ? got.has_value() : got != std::string_view(expected)) ++mismatches;
    }
    if (snapshot.raw(Variable::kRunTimeout) != std::optional<std::string_view>("7")) ++mismatches;
    if (snapshot.raw(Variable::kTerm) != std::optional<std::string_view>("")) ++mismatches;
    if (!snapshot.may_have_prefix({"XML_"}) || snapshot.may_have_prefix({"TESTBRIDGE_"})) {
      ++mismatches;
    }
    return mismatches;
  });
  EXPECT_EQ(status, 0);
}

// docs/environment.md shows the table as it is, between two markers.
TEST(Variables, TheDocumentationShowsTheTable) {
  std::ifstream file(std::string(PROCTOR_SOURCE_DIR) + "/docs/environment.md");
  ASSERT_TRUE(file) << "docs/environment.md is missing";
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string page = buffer.str();
  const std::string begin = "<!-- variables: begin -->\n";
  const std::string end = "<!-- variables: end -->\n";
  const std::size_t from = page.find(begin);
  const std::size_t to = page.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string table = "| Variable | Meaning | When unset | Honoured by |\n|---|---|---|---|\n";
  for (const VariableInfo& row : kVariables) {
    table += std::string("| `") + row.name + "` | " + row.meaning + " | " + row.unset + " | " +
             row.honoured_by + " |\n";
  }
  EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), table)
      << "docs/environment.md must show exactly this table:\n"
      << table;
}

}  // namespace
}  // namespace proctor

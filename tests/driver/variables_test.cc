// The table of the variables the harness reads, and the page of the
// documentation that shows it.
#include "base/variables.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace proctor {
namespace {

TEST(Variables, RowsFollowTheEnumerationWithUniqueNames) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    const VariableInfo& row = kVariables[i];
    SCOPED_TRACE(row.name);
    // The identifier doubles as the index of its row, so adding or moving an enumerator means
    // changing the table at the same place.
    EXPECT_EQ(static_cast<std::size_t>(row.id), i);
    // Addresses are compared, so the lookup must return the row in the table itself and not an
    // equal copy.
    EXPECT_EQ(&variable_info(row.id), &row);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    for (const char* text : {row.name, row.meaning, row.unset, row.honoured_by}) {
      EXPECT_NE(std::string(text), "");
      // A vertical bar would end the cell early in the Markdown table built from these texts.
      EXPECT_EQ(std::string(text).find('|'), std::string::npos) << "breaks the table";
    }
  }
}

// docs/environment.md shows the table as it is, between two markers.
TEST(Variables, TheDocumentationShowsTheTable) {
  std::ifstream file(std::string(PROCTOR_SOURCE_DIR) + "/docs/environment.md");
  ASSERT_TRUE(file) << "docs/environment.md is missing";
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string page = buffer.str();
  // Each marker includes its newline, so the text between them starts at the table's header and
  // ends with the newline of its last row.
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
  // The comparison is exact, down to spaces and row order; a changed row needs the same change in
  // the page.
  EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), table)
      << "docs/environment.md must show exactly this table:\n"
      << table;
}

}  // namespace
}  // namespace proctor

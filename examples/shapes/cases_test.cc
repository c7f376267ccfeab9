// Parameterised tests: one test per element of a range, an array or a
// vector made by a function, the element shown with a failure when it can
// be printed.
#include <array>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <proctor/proctor.h>

namespace cases {

long parse_int(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

struct Row {
  const char* text;
  long value;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << '{' << '"' << row.text << "\", " << row.value << '}';
}

constexpr Row kRows[] = {{"1", 1}, {"0x10", 16}, {"-3", -3}};

PROCTOR_TEST_CASES(parses_numbers, row, kRows) {
  PROCTOR_ASSERT_EQ(parse_int(row.text), row.value);
}

std::vector<int> squares() {
  std::vector<int> v;
  for (int i = 0; i < 12; ++i) v.push_back(i * i);
  return v;
}

PROCTOR_TEST_CASES(squares_are_not_negative, square, squares(), PROCTOR_TIMEOUT(1)) {
  PROCTOR_ASSERT_GE(square, 0);
}

// Without a stream operator: a failure shows its fields ("case: {2}").
struct Opaque {
  int id;
};

constexpr std::array<Opaque, 2> kOpaque = {{{1}, {2}}};

PROCTOR_TEST_CASES(opaque_elements, element, kOpaque) {
  PROCTOR_SECTION("first half") { PROCTOR_ASSERT_LT(element.id, 3); }
  PROCTOR_SECTION("second half") { PROCTOR_ASSERT_GT(element.id, 0); }
}

namespace failing {

constexpr Row kWrong[] = {{"12", 12}, {"0x10", 10}};

PROCTOR_TEST_CASES(rows_that_disagree, row, kWrong) {
  PROCTOR_EXPECT_EQ(parse_int(row.text), row.value);
}

PROCTOR_TEST_CASES(odd_ids, element, kOpaque) {
  PROCTOR_SECTION("odd") { PROCTOR_ASSERT_EQ(element.id % 2, 1); }
}

// The range is evaluated when the tests are collected; one that throws
// leaves one test under the plain name, which fails with what it threw.
std::vector<Row> rows_from_a_file() {
  std::ifstream in("/nonexistent/rows.txt");
  if (!in) throw std::runtime_error("no such file: rows.txt");
  return {};
}

PROCTOR_TEST_CASES(range_throws, row, rows_from_a_file()) { PROCTOR_ASSERT(row.value > 0); }

PROCTOR_TEST_CASES(ignored_cases, word, (std::array<const char*, 2>{"a", "b"}), PROCTOR_IGNORE) {
  PROCTOR_FAIL(word);
}

}  // namespace failing

}  // namespace cases

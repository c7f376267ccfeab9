/*
 * Pins how a benchmark's figures become printable numbers: a double is rounded to a whole count of
 * nanoseconds held within the range of uint64, and a count is written in decimal with a comma
 * between groups of three digits. Each test walks a table of cases under a trace that names the
 * failing row.
 */
#include "report/bench_figures.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace proctor {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(BenchFigures, WholeNanoseconds) {
  const struct {
    double ns;
    // Halves go up, so 2.5 gives 3. 0.49999999999999994 must give 0, though adding 0.5 to it in
    // double arithmetic yields 1.0.
    std::uint64_t expected;
  } cases[] = {
      {0.0, 0},
      {0.283, 0},
      {0.49999999999999994, 0},
      {0.5, 1},
      {1.5, 2},
      {2.5, 3},
      {999.4999, 999},
      {1234567.5, 1234568},
      {-0.7, 0},
      {-1e300, 0},
      {std::nan(""), 0},
      {9007199254740993.0, 9007199254740992u},
      {18446744073709549568.0, 18446744073709549568u},
      {18446744073709551616.0, kMax},
      {1e30, kMax},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(whole_nanoseconds(c.ns), c.expected);
  }
}

TEST(BenchFigures, GroupedDecimal) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {1000000000, "1,000,000,000"},
      {kMax, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Appended after what the text already holds.
    Text out;
    out += "x=";
    append_grouped_decimal(out, c.value);
    EXPECT_EQ(out.view().substr(0, 2), "x=");
    EXPECT_EQ(out.view().substr(2), c.text);
  }
}

}  // namespace
}  // namespace proctor

/*
 * Converts benchmark figures from double to integer counts and prints such counts in digit groups.
 */
#include "report/bench_figures.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace proctor {

std::uint64_t whole_nanoseconds(double ns) {
  // Written as a negation so NaN, for which every comparison is false, returns here too.
  if (!(ns > 0)) return 0;
  const double rounded = std::round(ns);
  // 2^64, the first double past the largest count.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

void append_grouped_decimal(Text& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto count = static_cast<std::size_t>(result.ptr - digits);
  for (std::size_t i = 0; i < count; ++i) {
    // With 1234567, count is 7 and commas precede indexes 1 and 4.
    if (i != 0 && (count - i) % 3 == 0) out += ',';
    out += digits[i];
  }
}

}  // namespace proctor

#pragma once

#include <cstdint>

#include "base/text.h"

namespace proctor {

/// `ns` rounded to the nearest whole nanosecond, halves away from zero; 0
/// for a negative value or NaN, and the largest 64-bit count for a value
/// beyond it. Benchmark figures are reported in whole nanoseconds.
std::uint64_t whole_nanoseconds(double ns);

/// Appends `value` in decimal with a comma between groups of three digits,
/// counted from the right: 1234567 gives "1,234,567", 999 gives "999".
void append_grouped_decimal(Text& out, std::uint64_t value);

}  // namespace proctor

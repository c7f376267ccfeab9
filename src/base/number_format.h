#pragma once

#include <cstdint>

#include "base/text.h"

namespace proctor {

/// Appends `value` in plain decimal.
void append_decimal(Text& out, std::uint64_t value);

/// Appends `seconds` with exactly two digits after the point: the
/// two-decimal value nearest to the exact value of the double, ties to the
/// even last digit (0.125 gives "0.12", 0.375 gives "0.38").
void append_seconds_two_decimals(Text& out, double seconds);

/// Appends `seconds` as the shortest decimal text that reads back as the
/// same double, in plain positional notation without an exponent: 2 gives
/// "2", 0.25 gives "0.25", 0.000003 gives "0.000003".
void append_seconds_shortest(Text& out, double seconds);

}  // namespace proctor

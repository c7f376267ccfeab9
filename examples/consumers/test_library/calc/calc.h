#pragma once

#include <optional>
#include <string_view>

namespace calc {

/// The value of a decimal number without sign ("042" is 42); nothing for
/// an empty text, any other character, or a value past int's range.
std::optional<int> parse_number(std::string_view text);

/// The sum of numbers separated by '+' ("1+2+39" is 42); nothing when a
/// term is not a number or the sum leaves int's range.
std::optional<int> sum(std::string_view expression);

}  // namespace calc

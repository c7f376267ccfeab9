/*
 * Adds up '+'-separated decimal terms, refusing bad text and overflow before any arithmetic is
 * done.
 */
#include "calc.h"

#include <limits>

namespace calc {

std::optional<int> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Before a final 8 the limit is 214748363, so 2147483648 is refused and 2147483647 still fits.
    if (value > (std::numeric_limits<int>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int> sum(std::string_view expression) {
  int total = 0;
  for (;;) {
    const auto plus = expression.find('+');
    const auto term = parse_number(expression.substr(0, plus));
    if (!term || *term > std::numeric_limits<int>::max() - total) return std::nullopt;
    total += *term;
    // A trailing '+' leaves an empty term, which parse_number refuses.
    if (plus == std::string_view::npos) return total;
    expression.remove_prefix(plus + 1);
  }
}

}  // namespace calc

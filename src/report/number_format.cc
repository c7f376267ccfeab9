#include "report/number_format.h"

#include <charconv>

namespace proctor {

void append_decimal(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

std::string format_seconds_two_decimals(double seconds) {
  // std::to_chars with a precision rounds the exact binary value correctly,
  // breaking ties to even, and never depends on the locale.
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

}  // namespace proctor

namespace proctor {

std::string format_seconds_shortest(double seconds) {
  // Fixed notation without a precision is the shortest round-trip form;
  // the largest double needs 309 digits before the point.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace proctor

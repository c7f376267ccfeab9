#include "report/number_format.h"

#include <charconv>

namespace proctor {

void append_decimal(Text& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

namespace {

// The largest double needs 309 digits before the point in fixed notation.
constexpr std::size_t kFixedDoubleMax = 400;

}  // namespace

void append_seconds_two_decimals(Text& out, double seconds) {
  // With a precision, std::to_chars rounds the exact binary value correctly,
  // ties to even, and never depends on the locale.
  char text[kFixedDoubleMax];
  const auto result =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
  out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

void append_seconds_shortest(Text& out, double seconds) {
  // Fixed notation without a precision is the shortest round-trip form.
  char text[kFixedDoubleMax];
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  out.append(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

}  // namespace proctor

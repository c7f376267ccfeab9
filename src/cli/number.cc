/*
 * Checks and converts decimal text to 64 bits one digit at a time, and gives each failure kind its
 * fixed wording.
 */
#include "cli/number.h"

namespace proctor {

ParsedNumber parse_unsigned(std::string_view text) {
  if (text.empty()) return {0, NumberError::kEmpty};
  std::string_view digits = text;
  // A lone sign has no digits; it counts as an invalid digit, not as empty.
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {0, NumberError::kInvalidDigit};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Both steps need the check: for 18446744073709551616 the multiplication still fits, giving
    // 18446744073709551610, and adding the last digit 6 overflows. Text after that digit is not
    // looked at.
    if (__builtin_mul_overflow(value, 10U, &value) ||
        __builtin_add_overflow(value, digit, &value)) {
      return {0, NumberError::kTooLarge};
    }
  }
  return {value, NumberError::kNone};
}

std::string_view number_error_text(NumberError error) {
  switch (error) {
    case NumberError::kNone: return "";
    case NumberError::kEmpty: return "cannot parse integer from empty string";
    case NumberError::kInvalidDigit: return "invalid digit found in string";
    case NumberError::kTooLarge: return "number too large to fit in target type";
  }
  return "";
}

}  // namespace proctor

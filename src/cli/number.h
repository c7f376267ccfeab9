#pragma once

#include <cstdint>
#include <string_view>

namespace proctor {

/// Why a text is not an unsigned number.
enum class NumberError : unsigned char { kNone, kEmpty, kInvalidDigit, kTooLarge };

struct ParsedNumber {
  std::uint64_t value = 0;
  NumberError error = NumberError::kNone;
  bool ok() const { return error == NumberError::kNone; }
};

/// The number rule shared by the command line and the environment: an
/// optional single leading "+", then one or more ASCII digits and nothing
/// else, at most 18446744073709551615. Characters are taken left to right and
/// the first problem met decides the error.
ParsedNumber parse_unsigned(std::string_view text);

/// The reason text of an error: "cannot parse integer from empty string",
/// "invalid digit found in string", "number too large to fit in target type".
std::string_view number_error_text(NumberError error);

}  // namespace proctor

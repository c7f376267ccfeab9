#pragma once

#include <cstddef>
#include <string_view>

namespace proctor {

/// Strict UTF-8 validity: no overlong forms, no surrogates (U+D800 to
/// U+DFFF), nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

/// The length in bytes of the character that `lead` starts, for the first
/// byte of a character in valid UTF-8: 1 below 0x80, 2 for 0xC2 to 0xDF, 3
/// for 0xE0 to 0xEF, 4 for 0xF0 to 0xF4. Callers validate the text first.
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace proctor

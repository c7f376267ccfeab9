#pragma once

#include <string_view>

namespace proctor {

/// Strict UTF-8 validity: no overlong forms, no surrogates (U+D800 to
/// U+DFFF), nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

}  // namespace proctor

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace proctor {

/// The widest a wrapped option description line gets, in bytes.
inline constexpr std::size_t kDescriptionWidth = 54;

/// Reflows an option description: trims it, splits it into source lines at
/// newlines (dropping a CR before one), splits each line into words at
/// Unicode White_Space and fills lines of at most `width` bytes greedily,
/// joining words with one space. A word longer than `width` stands alone and
/// is never broken. Source lines without words vanish, and no output line
/// holds words of two source lines. Bytes that are not valid UTF-8 count as
/// word characters.
std::vector<std::string> wrap_description(std::string_view description, std::size_t width);

/// One option row of the help: the name column padded to 24 bytes (or
/// followed by a newline and 24 spaces when it is wider) and the description
/// wrapped to kDescriptionWidth, continuation lines indented by 24 spaces.
/// `short_column` says whether the table reserves the short-name column,
/// i.e. whether any of its rows has a short name. No trailing newline.
std::string render_option_row(const OptionRow& row, bool short_column);

/// The whole help text for `program` (the first process argument exactly as
/// received), with the option list rendered from `rows`. Ends with exactly
/// one newline.
std::string render_help(std::string_view program, std::span<const OptionRow> rows);

/// `render_help(program, option_table())`, with everything after the
/// program name laid out while compiling.
std::string help_text(std::string_view program);

}  // namespace proctor

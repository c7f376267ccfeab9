#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace proctor {

/// Reflows an option description: trims it, splits it into source lines at
/// newlines (dropping a CR before one), splits each line into words at
/// Unicode White_Space and fills lines of at most `width` bytes greedily. A
/// word longer than `width` stands alone. Source lines without words vanish.
std::vector<std::string> wrap_description(std::string_view description, std::size_t width);

/// The whole help text for `program` (the first process argument exactly as
/// received), with the option list rendered from `rows`.
std::string render_help(std::string_view program, std::span<const OptionSpec> rows);

}  // namespace proctor

#include "cli/help.h"

namespace proctor {

std::vector<std::string> wrap_description(std::string_view, std::size_t) { return {}; }

std::string render_help(std::string_view program, std::span<const OptionSpec>) {
  return "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n";
}

}  // namespace proctor

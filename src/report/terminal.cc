/*
 * Offers no terminal capabilities: loading yields no `Terminal`, and the colour calls return
 * false, leaving their string untouched.
 */
#include "report/terminal.h"

namespace proctor {

std::optional<Terminal> Terminal::load(const Environment&) { return std::nullopt; }
std::uint32_t Terminal::color_count() const { return 0; }
Result<bool> Terminal::set_text_color(TerminalColor, std::string&) const { return false; }
Result<bool> Terminal::reset_style(std::string&) const { return false; }

}  // namespace proctor

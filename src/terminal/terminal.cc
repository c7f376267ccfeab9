#include "terminal/terminal.h"

#include "terminal/tparm.h"

namespace proctor {

void Terminal::load(const Environment& env, std::optional<Terminal>& terminal) {
  // The description is loaded where the terminal keeps it.
  terminal.emplace();
  if (load_terminal_description(env, terminal->description_)) {
    terminal->count_colors();
  } else {
    terminal.reset();
  }
}

// Defined here rather than defaulted in the class, so that a
// value-initialised terminal (emplace()) is not cleared byte by byte
// before its members are initialised.
Terminal::Terminal() = default;

Terminal::Terminal(TerminalDescription description) : description_(std::move(description)) {
  count_colors();
}

void Terminal::count_colors() {
  const auto colors = description_.number(NumberCapability::kMaxColors);
  color_count_ = 0;
  if (colors && description_.string(StringCapability::kSetForeground) &&
      description_.string(StringCapability::kSetBackground)) {
    color_count_ = static_cast<std::uint32_t>(*colors);
  }
}

std::uint32_t Terminal::color_count() const { return color_count_; }

Result<bool> Terminal::set_text_color(TerminalColor color, std::string& out) const {
  if (color >= color_count_ && color >= 8 && color <= 15) color -= 8;
  const auto setaf = description_.string(StringCapability::kSetForeground);
  if (color >= color_count_ || !setaf) return false;
  // color < color_count_, which came from a non-negative 32-bit number.
  const auto value = static_cast<std::int32_t>(color);
  // The common forms are written out rather than interpreted: a coloured
  // report starts measurably sooner.
  if (expand_known_setaf(*setaf, value, out)) return true;
  const TparmParams params = {value, 0, 0, 0, 0, 0, 0, 0, 0};
  if (auto expanded = expand_parameterized(*setaf, params, out); !expanded) {
    return expanded.error();
  }
  return true;
}

Result<bool> Terminal::reset_style(std::string& out) const {
  for (const StringCapability capability :
       {StringCapability::kExitAttributeMode, StringCapability::kSetAttributes,
        StringCapability::kOrigPair}) {
    const auto text = description_.string(capability);
    if (!text) continue;
    if (auto expanded = expand_parameterized(*text, TparmParams{}, out); !expanded) {
      return expanded.error();
    }
    return true;
  }
  return false;
}

}  // namespace proctor

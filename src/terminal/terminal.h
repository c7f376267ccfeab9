#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "terminal/terminfo.h"

namespace proctor {

/// A colour number in the terminal's numbering of the basic colours.
using TerminalColor = std::uint32_t;
inline constexpr TerminalColor COLOR_RED = 1;
inline constexpr TerminalColor COLOR_GREEN = 2;

/// A loaded terminal description together with its usable colour count; the
/// colour-capable half of ConsoleOutput.
class Terminal {
 public:
  /// Finds and loads the description named by TERM (with the built-in
  /// fallback where it applies) into `terminal`, built in place there; a
  /// description is too large to move about cheaply. Leaves `terminal`
  /// empty when the output must stay plain. Never reports why loading
  /// failed.
  static void load(const Environment& env, std::optional<Terminal>& terminal);

  /// "colors" when both "setaf" and "setab" are present, else 0.
  std::uint32_t color_count() const;

  /// Appends the foreground sequence for `color` (bright colours fall back
  /// to their basic colour) to `out`. True when a sequence was appended; an
  /// invalid-data error when the capability cannot be expanded.
  Result<bool> set_text_color(TerminalColor color, std::string& out) const;

  /// Appends the sequence that turns colours and attributes off ("sgr0",
  /// else "sgr" with nine zero parameters, else "op"). True when one was
  /// appended.
  Result<bool> reset_style(std::string& out) const;

  /// A terminal for an already loaded description.
  explicit Terminal(TerminalDescription description);

  /// A terminal without a description: no colours and no sequences.
  Terminal();

 private:
  // Sets color_count_ from the description.
  void count_colors();

  TerminalDescription description_;
  std::uint32_t color_count_ = 0;
};

}  // namespace proctor

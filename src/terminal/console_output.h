#pragma once

#include <optional>
#include <string_view>

#include "base/environment.h"
#include "base/output.h"
#include "base/result.h"
#include "terminal/terminal.h"

namespace proctor {

/// Standard output as the report sinks see it: plain, or a colour-capable
/// terminal with a loaded description. Owned by exactly one sink.
///
/// The description is looked up the first time colour is actually asked
/// for, not when the output is opened: finding and loading it has no
/// visible effect other than the colour, so a report that never colours
/// (JSON, JUnit, listings, colour off) never touches the terminfo database.
class ConsoleOutput {
 public:
  /// Opens `out`, in the terminal kind when a description loads for `env`
  /// (`env` must outlive the output). Never fails and writes nothing.
  static ConsoleOutput open(const Environment& env, Output& out = standard_output());

  /// An output whose kind is already decided: the terminal kind with a
  /// description, the plain kind without one.
  ConsoleOutput(Output& out, std::optional<Terminal> terminal)
      : out_(&out), env_(nullptr), terminal_(std::move(terminal)) {}

  /// The loaded description; null for the plain kind.
  const Terminal* terminal();

  /// Writes every byte of `text`, then flushes.
  Result<void> write_text(std::string_view text);

  /// Writes `word`, wrapped in the colour sequence and the reset sequence
  /// when `color_flag` is set and this is a terminal, then flushes. The
  /// reset is written even when the terminal had no colour sequence.
  Result<void> write_colored(std::string_view word, TerminalColor color, bool color_flag);

  /// Hands `bytes` to standard output in one write, without flushing: the
  /// line buffer delivers them when a newline is written.
  Result<void> write_unflushed(std::string_view bytes);

  /// Terminal operations; on the plain kind they write nothing and give
  /// false.
  Result<bool> set_text_color(TerminalColor color);
  Result<bool> reset_style();

 private:
  // Expands one of the terminal's sequences with `expand` and writes it;
  // false without writing on the plain kind or when there is none.
  template <typename Expand>
  Result<bool> write_sequence(Expand expand);

  ConsoleOutput(Output& out, const Environment& env) : out_(&out), env_(&env) {}

  Output* out_;
  const Environment* env_;  ///< set while the description is still to be looked up
  std::optional<Terminal> terminal_;
};

}  // namespace proctor

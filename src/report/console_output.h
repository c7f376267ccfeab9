#pragma once

#include <optional>
#include <string_view>

#include "report/environment.h"
#include "report/output.h"
#include "report/result.h"
#include "report/terminal.h"

namespace proctor {

/// Standard output as the report sinks see it: plain, or a colour-capable
/// terminal with a loaded description. Owned by exactly one sink.
class ConsoleOutput {
 public:
  /// Opens `out`, in the terminal kind when a description loads for `env`.
  /// Never fails and writes nothing.
  static ConsoleOutput open(const Environment& env, Output& out = standard_output());

  ConsoleOutput(Output& out, std::optional<Terminal> terminal)
      : out_(&out), terminal_(std::move(terminal)) {}

  bool is_terminal() const { return terminal_.has_value(); }
  const Terminal* terminal() const { return terminal_ ? &*terminal_ : nullptr; }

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
  Output* out_;
  std::optional<Terminal> terminal_;
};

}  // namespace proctor

#include "terminal/console_output.h"

#include <string>

namespace proctor {

ConsoleOutput ConsoleOutput::open(const Environment& env, Output& out) {
  return ConsoleOutput(out, env);
}

const Terminal* ConsoleOutput::terminal() {
  if (env_ != nullptr) {
    Terminal::load(*env_, terminal_);
    env_ = nullptr;
  }
  return terminal_ ? &*terminal_ : nullptr;
}

Result<void> ConsoleOutput::write_text(std::string_view text) {
  if (auto written = out_->write(text); !written) return written;
  return out_->flush();
}

Result<void> ConsoleOutput::write_unflushed(std::string_view bytes) { return out_->write(bytes); }

template <typename Expand>
Result<bool> ConsoleOutput::write_sequence(Expand expand) {
  const Terminal* term = terminal();
  if (term == nullptr) return false;
  std::string sequence;
  auto expanded = expand(*term, sequence);
  if (!expanded) return expanded;
  if (auto written = out_->write(sequence); !written) return written.error();
  return expanded;
}

Result<bool> ConsoleOutput::set_text_color(TerminalColor color) {
  return write_sequence([color](const Terminal& term, std::string& sequence) {
    return term.set_text_color(color, sequence);
  });
}

Result<bool> ConsoleOutput::reset_style() {
  return write_sequence(
      [](const Terminal& term, std::string& sequence) { return term.reset_style(sequence); });
}

Result<void> ConsoleOutput::write_colored(std::string_view word, TerminalColor color,
                                          bool color_flag) {
  if (!color_flag || terminal() == nullptr) return write_text(word);
  // The three pieces collect in the output buffer and leave in one write at
  // the flush. When a step fails, what the earlier steps wrote still goes
  // out before the error is returned, as if each had been written at once.
  auto fail = [this](const IoError& error) -> Result<void> {
    if (auto flushed = out_->flush(); !flushed) return flushed;
    return error;
  };
  if (auto set = set_text_color(color); !set) return fail(set.error());
  if (auto written = out_->write(word); !written) return written;
  if (auto reset = reset_style(); !reset) return fail(reset.error());
  return out_->flush();
}

}  // namespace proctor

/*
 * Keeps captured output up to the space room() reports and counts the bytes beyond it, so that
 * take can end the text with a truncation note.
 */
#include "runner/captured_output.h"

#include <utility>

namespace proctor {

void CapturedOutput::append(std::string_view bytes) {
  // With room for 3 bytes, "hello" keeps "hel" and adds 2 to left_out_.
  const std::size_t kept = bytes.size() < room() ? bytes.size() : room();
  kept_.append(bytes.data(), kept);
  left_out_ += bytes.size() - kept;
}

std::string CapturedOutput::take() {
  std::string output = std::exchange(kept_, std::string());
  if (left_out_ > 0 || overflowed_) {
    if (!output.empty() && output.back() != '\n') output += '\n';
    output += "[output truncated: ";
    if (overflowed_) output += "more than ";
    output += std::to_string(left_out_) + " bytes left out]\n";
    left_out_ = 0;
    overflowed_ = false;
  }
  return output;
}

void CapturedOutput::discard() {
  std::string().swap(kept_);
  left_out_ = 0;
  overflowed_ = false;
}

}  // namespace proctor

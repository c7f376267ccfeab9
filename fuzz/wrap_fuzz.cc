// Checks the description wrapper against a straightforward model: decode the
// text as UTF-8 (each maximal ill-formed subpart is one non-space unit),
// split at newlines and White_Space, and fill lines greedily. Also renders a
// row from the same text to exercise the layout.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help.h"

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Unit {
  std::size_t length;
  bool space;
};

// The next decoded unit at `at`: a well-formed character, or the longest
// prefix of one that is ill-formed, which counts as a word character.
Unit next_unit(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, is_white_space(lead)};
  std::size_t needed = 0;
  unsigned char low = 0x80, high = 0xBF;
  std::uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2, value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3, value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (at + i >= text.size()) return {i, false};
    const unsigned char next = byte(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return {i, false};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {needed + 1, is_white_space(value)};
}

std::vector<std::string> model_wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view source = text.substr(line_start, line_end - line_start);

    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    std::size_t at = 0;
    while (at < source.size()) {
      const Unit unit = next_unit(source, at);
      if (unit.space) {
        if (at > word_start) words.push_back(source.substr(word_start, at - word_start));
        word_start = at + unit.length;
      }
      at += unit.length;
    }
    if (at > word_start) words.push_back(source.substr(word_start, at - word_start));

    std::string current;
    for (const auto word : words) {
      if (!current.empty() && current.size() + 1 + word.size() <= width) {
        current += ' ';
        current += word;
        continue;
      }
      if (!current.empty()) lines.push_back(current);
      current = std::string(word);
    }
    if (!current.empty()) lines.push_back(current);
    line_start = line_end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the width; small widths make breaks frequent.
  const std::size_t width = data[0] % 4 == 0 ? proctor::kDescriptionWidth : data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (proctor::wrap_description(text, width) != model_wrap(text, width)) std::abort();

  const proctor::OptionRow row{proctor::OptionId::kSkip,  'x', "", "", text, proctor::Arity::kFlag,
                               proctor::Occurrence::kOnce};
  const std::string rendered = proctor::render_option_row(row, true);
  if (rendered.compare(0, 7, "    -x ") != 0) std::abort();
  return 0;
}

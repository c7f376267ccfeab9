// Fuzzes the compiled terminfo decoder and the terminal built on it.
//
// The input is a compiled entry. Besides the sanitizers, the target checks:
//   - the decoder agrees with a plain model of the format written here
//     section by section: same acceptance, same colors and kept strings;
//   - what it keeps is sane: UTF-8 names, no NUL inside a kept string,
//     colors never negative;
//   - decoding into a filled description replaces all of it, or, when the
//     entry is invalid, none of it;
//   - the terminal built on an accepted entry can be asked for every colour
//     and the reset, and a failed expansion leaves its output untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "terminal/terminal.h"
#include "terminal/terminfo.h"

namespace {

using proctor::NumberCapability;
using proctor::StringCapability;
using proctor::TerminalDescription;

void require(bool condition) {
  if (!condition) std::abort();
}

// The model: reads the file front to back, one section after the other.
struct ModelEntry {
  std::string names;
  std::optional<std::int32_t> colors;
  std::vector<std::optional<std::string>> strings;  // indexed by capability
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool take(std::size_t count, std::string_view& out) {
    if (bytes_.size() - at_ < count) return false;
    out = bytes_.substr(at_, count);
    at_ += count;
    return true;
  }
  bool skip(std::size_t count) {
    std::string_view ignored;
    return take(count, ignored);
  }
  bool signed_word(std::size_t size, std::int64_t& out) {
    std::string_view raw;
    if (!take(size, raw)) return false;
    std::uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
      value = value * 256 + static_cast<unsigned char>(raw[i - 1]);
    }
    const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    out = static_cast<std::int64_t>(value & (sign - 1)) - static_cast<std::int64_t>(value & sign);
    return true;
  }
  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::optional<ModelEntry> model_decode(std::string_view bytes) {
  Reader reader(bytes);
  std::int64_t header[6];
  for (auto& word : header) {
    if (!reader.signed_word(2, word)) return std::nullopt;
  }
  const std::size_t number_size = header[0] == 0432 ? 2 : header[0] == 01036 ? 4 : 0;
  if (number_size == 0) return std::nullopt;
  std::size_t sizes[5];
  for (std::size_t i = 0; i < 5; ++i) {
    if (header[i + 1] < -1) return std::nullopt;
    sizes[i] = header[i + 1] == -1 ? 0 : static_cast<std::size_t>(header[i + 1]);
  }
  if (sizes[0] == 0 || sizes[1] > 44 || sizes[2] > 39 || sizes[3] > 414) return std::nullopt;

  ModelEntry entry;
  std::string_view names;
  if (!reader.take(sizes[0], names)) return std::nullopt;
  if (names.back() != '\0') return std::nullopt;
  entry.names = names.substr(0, names.size() - 1);
  if (!proctor::is_valid_utf8(entry.names)) return std::nullopt;
  if (!reader.skip(sizes[1])) return std::nullopt;
  const bool rest = sizes[2] + sizes[3] + sizes[4] != 0;
  if (rest && reader.position() % 2 == 1 && !reader.skip(1)) return std::nullopt;
  for (std::size_t i = 0; i < sizes[2]; ++i) {
    std::int64_t value = 0;
    if (!reader.signed_word(number_size, value)) return std::nullopt;
    if (i == 13 && value >= 0) entry.colors = static_cast<std::int32_t>(value);
  }
  std::vector<std::int64_t> offsets(sizes[3]);
  for (auto& offset : offsets) {
    if (!reader.signed_word(2, offset)) return std::nullopt;
  }
  std::string_view table;
  if (!reader.take(sizes[4], table)) return std::nullopt;
  for (const std::int64_t offset : offsets) {
    if (offset == -1) {
      entry.strings.emplace_back();
    } else if (offset == -2) {
      entry.strings.emplace_back(std::string());
    } else {
      if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
      const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
      if (end == std::string_view::npos) return std::nullopt;
      entry.strings.emplace_back(std::string(
          table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset))));
    }
  }
  return entry;
}

std::optional<std::string_view> model_string(const ModelEntry& entry, std::size_t index) {
  if (index >= entry.strings.size() || !entry.strings[index]) return std::nullopt;
  return std::string_view(*entry.strings[index]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Decoded over a description that is already filled: a failure must
  // leave it as it was, a success must leave nothing of it.
  TerminalDescription description = TerminalDescription::builtin_cygwin();
  auto decoded = description.decode(bytes);
  const auto model = model_decode(bytes);
  require(decoded.has_value() == model.has_value());
  if (!decoded) {
    require(decoded.error().kind() == proctor::IoError::Kind::kInvalidData);
    const TerminalDescription cygwin = TerminalDescription::builtin_cygwin();
    require(description.names() == cygwin.names());
    require(description.number(NumberCapability::kMaxColors) ==
            cygwin.number(NumberCapability::kMaxColors));
    for (const auto capability :
         {StringCapability::kSetForeground, StringCapability::kSetBackground,
          StringCapability::kExitAttributeMode, StringCapability::kSetAttributes,
          StringCapability::kOrigPair}) {
      require(description.string(capability) == cygwin.string(capability));
    }
    return 0;
  }

  require(description.names() == model->names);
  require(proctor::is_valid_utf8(description.names()));
  require(description.number(NumberCapability::kMaxColors) == model->colors);
  const std::pair<StringCapability, std::size_t> kept[] = {
      {StringCapability::kSetForeground, 359},    {StringCapability::kSetBackground, 360},
      {StringCapability::kExitAttributeMode, 39}, {StringCapability::kSetAttributes, 131},
      {StringCapability::kOrigPair, 297},
  };
  for (const auto& [capability, index] : kept) {
    const auto text = description.string(capability);
    require(text == model_string(*model, index));
    require(!text || text->find('\0') == std::string_view::npos);
  }

  const proctor::Terminal terminal(description);
  for (proctor::TerminalColor color = 0; color < 20; ++color) {
    std::string out = "prefix";
    auto set = terminal.set_text_color(color, out);
    if (!set || !set.value()) require(out == "prefix");
  }
  std::string out = "prefix";
  auto reset = terminal.reset_style(out);
  if (!reset || !reset.value()) require(out == "prefix");
  return 0;
}

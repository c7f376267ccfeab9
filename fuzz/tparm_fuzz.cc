// Fuzzes the parameterized-string expander.
//
// Input layout: the first 36 bytes are the nine parameters (32-bit little
// endian each; shorter inputs are padded with zeros), the rest is the
// capability string. Besides the sanitizers, the target checks:
//   - a failed expansion leaves the output as it was and is invalid data;
//   - expanding twice gives the same bytes (no state survives a call);
//   - a malformed string is malformed whatever the parameters: when either
//     the given parameters or all zeros meet a syntax error, the other
//     expansion fails too (only the stack errors depend on the values);
//   - a string without '%' expands to itself;
//   - the output stays within what the field widths allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/tparm.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_stack_error(const proctor::IoError& error) {
  const std::string_view message = error.message();
  return message == "pop from an empty parameter stack" || message == "parameter stack overflow";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  proctor::TparmParams params{};
  std::size_t at = 0;
  for (auto& param : params) {
    std::uint32_t value = 0;
    for (std::size_t byte = 0; byte < 4; ++byte, ++at) {
      if (at < size) value |= std::uint32_t{data[at]} << (8 * byte);
    }
    param = static_cast<std::int32_t>(value);
  }
  const std::string_view capability =
      at < size ? std::string_view(reinterpret_cast<const char*>(data) + at, size - at)
                : std::string_view();

  std::string out = "kept";
  auto expanded = proctor::expand_parameterized(capability, params, out);
  std::string again;
  auto repeated = proctor::expand_parameterized(capability, params, again);
  require(expanded.has_value() == repeated.has_value());
  if (!expanded) {
    require(out == "kept");
    require(expanded.error().kind() == proctor::IoError::Kind::kInvalidData);
    require(expanded.error() == repeated.error());
  } else {
    require(out.substr(0, 4) == "kept");
    require(out.substr(4) == again);
    // Each byte of the string yields at most one byte, or a field of at
    // most 10000 plus sign and prefix.
    require(again.size() <= capability.size() * 10003);
  }

  std::string zeros_out;
  auto zeros = proctor::expand_parameterized(capability, proctor::TparmParams{}, zeros_out);
  if (!expanded && !is_stack_error(expanded.error())) require(!zeros);
  if (!zeros && !is_stack_error(zeros.error())) require(!expanded);

  if (capability.find('%') == std::string_view::npos) require(expanded && again == capability);
  return 0;
}

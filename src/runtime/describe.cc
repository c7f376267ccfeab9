// The non-template half of value printing for assertion messages.

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "proctor/detail/failure.h"
#include "runtime/check_text.h"

namespace proctor::detail {

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The escape of an ASCII byte inside a quoted text, or null when it stands
// for itself. `quote` is the delimiter that needs escaping.
const char* ascii_escape(unsigned char byte, char quote) {
  switch (byte) {
    case '\0': return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: break;
  }
  if (byte == static_cast<unsigned char>(quote)) return quote == '"' ? "\\\"" : "\\'";
  return nullptr;
}

void append_ascii(std::string& out, unsigned char byte, char quote) {
  if (const char* escape = ascii_escape(byte, quote)) {
    out += escape;
  } else if (byte < 0x20 || byte == 0x7F) {
    append_hex_byte(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
}

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of `text`, or 0 (overlong forms, surrogates and values past
// U+10FFFF are not well formed).
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (byte(i) & 0xC0) == 0x80;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) > 0x9F) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

template <class T>
Text to_chars_text(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(Chars{buffer, static_cast<std::size_t>(result.ptr - buffer)});
}

}  // namespace

std::string describe_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      append_ascii(out, byte, '"');
      ++i;
    } else if (const std::size_t length = utf8_sequence_length(text.substr(i))) {
      out.append(text, i, length);
      i += length;
    } else {
      append_hex_byte(out, byte);
      ++i;
    }
  }
  out += '"';
  return out;
}

std::string describe_wide_string(std::u32string_view text) {
  std::string out = "\"";
  for (const char32_t unit : text) {
    if (unit < 0x80) {
      append_ascii(out, static_cast<unsigned char>(unit), '"');
      continue;
    }
    char buffer[16];
    // The buffer holds the longest code unit; nothing is cut.
    (void)std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(unit));
    out += buffer;
  }
  out += '"';
  return out;
}

Text describe_byte_character(unsigned char c) {
  std::string out = "'";
  if (c < 0x80) {
    append_ascii(out, c, '\'');
  } else {
    append_hex_byte(out, c);
  }
  out += '\'';
  return text_of(out);
}

Text describe_code_point(char32_t c) {
  if (c < 0x80) return describe_byte_character(static_cast<unsigned char>(c));
  char buffer[16];
  // The buffer holds the longest code point; nothing is cut.
  (void)std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

Text describe_signed(long long value) { return text_of(std::to_string(value)); }

Text describe_unsigned(unsigned long long value) { return text_of(std::to_string(value)); }

// The shortest text that reads back as the same value.
Text describe_floating(float value) { return to_chars_text(value); }
Text describe_floating(double value) { return to_chars_text(value); }
Text describe_floating(long double value) { return to_chars_text(value); }

Text describe_address(std::uintptr_t address) {
  char buffer[2 + 2 * sizeof address + 1];
  // Sized for every hexadecimal digit of an address; nothing is cut.
  (void)std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(address));
  return buffer;
}

Text describe_object_bytes(const void* object, std::size_t size) {
  constexpr std::size_t kWhole = 132;
  constexpr std::size_t kEnds = 64;
  const auto* bytes = static_cast<const unsigned char*>(object);
  std::string text = std::to_string(size) + "-byte object <";
  // Bytes in pairs: "01-00 2A-00", each pair starting at an even offset.
  const auto append = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i != from) text += i % 2 == 0 ? ' ' : '-';
      text += kUpperHexDigits[bytes[i] >> 4];
      text += kUpperHexDigits[bytes[i] & 0xF];
    }
  };
  if (size <= kWhole) {
    append(0, size);
  } else {
    append(0, kEnds);
    text += " ... ";
    append((size - kEnds + 1) / 2 * 2, size);
  }
  text += '>';
  return text_of(std::move(text));
}

}  // namespace proctor::detail

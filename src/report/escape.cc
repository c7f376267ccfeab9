#include "report/escape.h"

#include <cstddef>
#include <cstdint>

namespace proctor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of UTF-8 decoding from a byte of 0x80 or above. A valid sequence
// gives its scalar value and length. An ill-formed one gives the length of
// its maximal subpart: the lead byte and the continuation bytes that were
// acceptable so far (at least one byte), which is the unit that one U+FFFD
// replaces.
struct Utf8Step {
  std::uint32_t scalar;
  std::size_t length;
  bool valid;
};

Utf8Step decode_step(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  // The range of the second byte depends on the lead byte; this is what
  // rules out overlong forms, surrogates and values above U+10FFFF.
  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;
  std::uint32_t scalar = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, scalar = lead & 0x1Fu;
  } else if (lead == 0xE0) {
    continuation = 2, low = 0xA0, scalar = lead & 0x0Fu;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2, scalar = lead & 0x0Fu;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F, scalar = lead & 0x0Fu;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90, scalar = lead & 0x07u;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3, scalar = lead & 0x07u;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F, scalar = lead & 0x07u;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (p + i == end) return {0, i, false};
    const unsigned char byte = p[i];
    if (byte < low || byte > high) return {0, i, false};
    scalar = (scalar << 6) | (byte & 0x3Fu);
    low = 0x80, high = 0xBF;
  }
  return {scalar, continuation + 1, true};
}

// Copies the multi-byte character at `p` to `out`, or U+FFFD for an
// ill-formed subpart or a character XML 1.0 forbids when `xml` is set;
// returns the number of bytes consumed.
std::size_t append_non_ascii(Text& out, const unsigned char* p, const unsigned char* end,
                             bool xml) {
  const Utf8Step step = decode_step(p, end);
  const bool keep = step.valid && !(xml && (step.scalar == 0xFFFE || step.scalar == 0xFFFF));
  if (keep) {
    out.append(std::string_view(reinterpret_cast<const char*>(p), step.length));
  } else {
    out.append(kReplacement);
  }
  return step.length;
}

// Runs of bytes that need no attention are appended whole; `special` tells
// which ASCII bytes do.
template <typename Special, typename Handle>
void escape(Text& out, std::string_view text, bool xml, Special special, Handle handle) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80 && !special(*p)) ++p;
    if (p != run) {
      out.append(
          std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
    }
    if (p == end) break;
    if (*p >= 0x80) {
      p += append_non_ascii(out, p, end, xml);
    } else {
      p += handle(p, end);
    }
  }
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void append_json_escaped(Text& out, std::string_view text) {
  escape(
      out, text, false, [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; },
      [&out](const unsigned char* p, const unsigned char*) -> std::size_t {
        switch (*p) {
          case '"': out.append("\\\""); break;
          case '\\': out.append("\\\\"); break;
          case '\b': out.append("\\b"); break;
          case '\f': out.append("\\f"); break;
          case '\n': out.append("\\n"); break;
          case '\r': out.append("\\r"); break;
          case '\t': out.append("\\t"); break;
          default:
            out.append("\\u00");
            out.append(kHexDigits[*p >> 4]);
            out.append(kHexDigits[*p & 0xF]);
            break;
        }
        return 1;
      });
}

void append_xml_attribute_escaped(Text& out, std::string_view text) {
  escape(
      out, text, true,
      [](unsigned char c) {
        return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
      },
      [&out](const unsigned char* p, const unsigned char*) -> std::size_t {
        switch (*p) {
          case '&': out.append("&amp;"); break;
          case '<': out.append("&lt;"); break;
          case '>': out.append("&gt;"); break;
          case '"': out.append("&quot;"); break;
          case '\'': out.append("&apos;"); break;
          case '\t': out.append("&#9;"); break;
          case '\n': out.append("&#10;"); break;
          case '\r': out.append("&#13;"); break;
          default: out.append(kReplacement); break;
        }
        return 1;
      });
}

void append_cdata_escaped(Text& out, std::string_view text) {
  escape(
      out, text, true,
      [](unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == ']'; },
      [&out](const unsigned char* p, const unsigned char* end) -> std::size_t {
        // A reader turns a carriage return inside CDATA into a newline, as
        // at every line end; a character reference between two sections
        // keeps it.
        if (*p == '\r') {
          out.append("]]>&#13;<![CDATA[");
          return 1;
        }
        if (*p != ']') {
          out.append(kReplacement);
          return 1;
        }
        // The section ends after "]]" and a new one opens before ">", so
        // no "]]>" survives inside.
        if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
          out.append("]]]]><![CDATA[>");
          return 3;
        }
        out.append(']');
        return 1;
      });
}

}  // namespace proctor

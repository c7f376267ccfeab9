/*
 * Runs tables of input and expected output through three escapers: for JSON strings, XML attribute
 * values and CDATA sections. Every table goes through expect_all, which appends to a fresh Text
 * and compares the whole result. The two UTF-8 tables are shared by the three formats, while the
 * tables inside the tests hold what each syntax must escape, replace or leave alone. Expected text
 * is written out by hand, with REPL spliced in by literal concatenation.
 */
#include "report/escape.h"

#include <string>

#include <gtest/gtest.h>

namespace proctor {
namespace {

// U+FFFD in UTF-8.
#define REPL "\xEF\xBF\xBD"

using Escaper = void (*)(Text&, std::string_view);

// A case with a NUL byte needs an explicit length, as in std::string("\0", 1), because conversion
// from a bare literal stops at the first NUL.
struct Case {
  std::string input;
  std::string expected;
};

void expect_all(Escaper escape, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All cases fail at the same source line, so the trace is what tells which input was at fault.
    SCOPED_TRACE(::testing::PrintToString(c.input));
    Text out;
    out += "<";  // what is already there stays
    escape(out, c.input);
    // Comparing the whole view catches an escaper that clears or overwrites earlier text. For
    // empty input the result must be "<" alone.
    EXPECT_EQ(out.view(), "<" + c.expected);
  }
}

// Ill-formed UTF-8 and the U+FFFD count a careful decoder gives: one per
// maximal subpart. The same for every escaper, since all three share it.
const std::vector<Case> kInvalidUtf8 = {
    {"\x80", REPL},  // lone continuation byte
    {"a\xBF"
     "b",
     "a" REPL "b"},
    {"\xC0\xAF", REPL REPL},  // overlong lead, never valid
    {"\xC1\xBF", REPL REPL},
    {"\xE0\x80\xAF", REPL REPL REPL},           // E0 needs A0..BF next
    {"\xED\xA0\x80", REPL REPL REPL},           // a surrogate
    {"\xF0\x80\x80\x80", REPL REPL REPL REPL},  // overlong four-byte form
    {"\xF4\x90\x80\x80", REPL REPL REPL REPL},  // above U+10FFFF
    {"\xF5\x80", REPL REPL},
    {"\xFF", REPL},
    {"\xE2\x82", REPL},  // truncated at the end: one
    {"\xF0\x9F\x98", REPL},
    {"\xE2\x82"
     "x",
     REPL "x"},  // truncated before ASCII
    {"\xF0\x9F\x98\xE2\x82\xAC", REPL "\xE2\x82\xAC"},
    {"\xC3", REPL},
    {"\xC3\xC3\xA9", REPL "\xC3\xA9"},
};

// Well-formed text outside ASCII passes unchanged.
const std::vector<Case> kValidUtf8 = {
    {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // été
    {"\xE2\x82\xAC", "\xE2\x82\xAC"},            // €
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // U+1F600
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},    // U+10FFFF
    {"\xED\x9F\xBF", "\xED\x9F\xBF"},            // U+D7FF
    {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},            // U+FFFD itself
};

TEST(JsonEscape, QuotesBackslashesAndControlCharacters) {
  expect_all(append_json_escaped, {
                                      {"", ""},
                                      {"plain text 123", "plain text 123"},
                                      {"say \"hi\"", "say \\\"hi\\\""},
                                      {"C:\\dir\\", "C:\\\\dir\\\\"},
                                      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
                                      {"\b\f", "\\b\\f"},
                                      {std::string("\0", 1), "\\u0000"},
                                      {"\x01\x1b[31m\x1f", "\\u0001\\u001b[31m\\u001f"},
                                      {"\x7f/<>'&", "\x7f/<>'&"},  // none of these needs escaping
                                      {"]]>", "]]>"},
                                  });
}

TEST(JsonEscape, Utf8) {
  expect_all(append_json_escaped, kValidUtf8);
  expect_all(append_json_escaped, kInvalidUtf8);
  // U+FFFE and U+FFFF are fine in JSON.
  expect_all(append_json_escaped, {{"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"}});
}

// Each round turns 5 bytes into 9, so 1000 bytes must yield exactly 1800; a piece lost or doubled
// while the text grows breaks the comparison.
TEST(JsonEscape, LongTextSpillsWithoutLoss) {
  std::string input, expected;
  for (int i = 0; i < 200; ++i) {
    input += "ab\"\n\x80";
    expected += "ab\\\"\\n" REPL;
  }
  expect_all(append_json_escaped, {{input, expected}});
}

// XML parsers turn literal tabs and line ends in attribute values into spaces, so these are
// written as character references. An ampersand is escaped even where the input already looks like
// an entity.
TEST(XmlAttributeEscape, MarkupCharactersAndWhitespace) {
  expect_all(append_xml_attribute_escaped,
             {
                 {"", ""},
                 {"a::b_c 1", "a::b_c 1"},
                 {"<tag attr=\"v\" other='w'>&amp;",
                  "&lt;tag attr=&quot;v&quot; other=&apos;w&apos;&gt;&amp;amp;"},
                 {"line 1\nline 2\ttab\rcr", "line 1&#10;line 2&#9;tab&#13;cr"},
                 {"]]>", "]]&gt;"},
             });
}

// XML 1.0 cannot carry these characters even as references, so each becomes one U+FFFD. U+FFFE is
// three bytes of valid UTF-8 but still gives a single replacement.
TEST(XmlAttributeEscape, CharactersXmlForbids) {
  expect_all(append_xml_attribute_escaped,
             {
                 {std::string("a\0b", 3), "a" REPL "b"},
                 {"\x01\x08\x0b\x0c\x0e\x1f", REPL REPL REPL REPL REPL REPL},
                 {"\x1b[31mred\x1b[0m", REPL "[31mred" REPL "[0m"},
                 {"\xEF\xBF\xBE|\xEF\xBF\xBF", REPL "|" REPL},  // U+FFFE, U+FFFF
                 {"\x7f\xC2\x85", "\x7f\xC2\x85"},              // DEL and NEL are allowed
             });
  expect_all(append_xml_attribute_escaped, kValidUtf8);
  expect_all(append_xml_attribute_escaped, kInvalidUtf8);
}

// CDATA has no escapes, so an end marker is divided between two sections: "]]" stays in the first,
// which is closed, and ">" opens the next. The results are fragments that rely on the caller's
// enclosing section.
TEST(CdataEscape, SplitsEveryEndMarker) {
  expect_all(append_cdata_escaped, {
                                       {"", ""},
                                       {"<a href=\"x\">&amp;</a>", "<a href=\"x\">&amp;</a>"},
                                       {"]]>", "]]]]><![CDATA[>"},
                                       {"x]]>y]]>z", "x]]]]><![CDATA[>y]]]]><![CDATA[>z"},
                                       {"]]]>", "]]]]]><![CDATA[>"},
                                       {"]]>]]>", "]]]]><![CDATA[>]]]]><![CDATA[>"},
                                       {"]] >", "]] >"},
                                       {"]>", "]>"},
                                       {"]]", "]]"},
                                       {"]", "]"},
                                   });
}

// A parser would normalise a raw carriage return to a newline, and references are not read inside
// CDATA, so the section is closed around &#13;. In the last case, dropping the control character
// instead of replacing it would form an end marker.
TEST(CdataEscape, CharactersXmlForbids) {
  expect_all(append_cdata_escaped, {
                                       {"tab\there\nnew\r\n", "tab\there\nnew]]>&#13;<![CDATA[\n"},
                                       {"\r", "]]>&#13;<![CDATA["},
                                       {std::string("\0\x01\x1b\x1f", 4), REPL REPL REPL REPL},
                                       {"\xEF\xBF\xBE\xEF\xBF\xBF", REPL REPL},
                                       {"]]\x01>", "]]" REPL ">"},
                                   });
  expect_all(append_cdata_escaped, kValidUtf8);
  expect_all(append_cdata_escaped, kInvalidUtf8);
}

}  // namespace
}  // namespace proctor

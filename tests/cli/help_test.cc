/*
 * Checks the help text from the inside out: wrapping one description, laying out one option row,
 * joining rows between the usage line and the closing paragraphs, and finally the complete text.
 * The wrapping tests are tables of input and expected lines run through expect_wraps. The row and
 * join tests use small OptionRow values written here, so changes to the real options do not affect
 * them; the last test alone reads option_table().
 */
#include "cli/help.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace proctor {
namespace {

using Lines = std::vector<std::string>;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The width comes last and has a default, so a row names it only when it needs a narrower line.
struct WrapCase {
  const char* name;
  std::string description;
  Lines expected;
  std::size_t width = kDescriptionWidth;
};

void expect_wraps(const std::vector<WrapCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list of lines is compared, so a stray empty line or a trailing space fails the
    // case. Input made only of whitespace must give no lines at all, not one empty line.
    EXPECT_EQ(wrap_description(c.description, c.width), c.expected);
  }
}

// LF is what ends a source line. CR is ordinary whitespace, so in "first line\r\nsecond line" it
// is trimmed from the end of the first line.
TEST(WrapDescription, TrimsAndSeparatesWords) {
  expect_wraps({
      {"plain", "Run only ignored tests", {"Run only ignored tests"}},
      {"leading and trailing whitespace", "  \t\n one two \r\n\t ", {"one two"}},
      {"run of mixed whitespace is one separator", "a  \t\v\f b\r c", {"a b c"}},
      {"CR before LF", "first line\r\nsecond line", {"first line", "second line"}},
      {"CR LF blank lines", "a\r\n\r\n\r\nb", {"a", "b"}},
      {"empty", "", {}},
      {"all ASCII whitespace", " \t\r\n \n\v\f ", {}},
      {"all Unicode whitespace", "\xC2\xA0\n\xE3\x80\x80 \xE2\x80\xA9", {}},
  });
}

// The literals are cut in two after a hex escape because such an escape swallows every hex digit
// that follows: "\x85b" would be read as one escape and not as a byte and the letter b. A Unicode
// separator comes out as one plain space.
TEST(WrapDescription, UnicodeWhiteSpaceSeparatesWords) {
  expect_wraps({
      {"U+0085",
       "a\xC2\x85"
       "b",
       {"a b"}},
      {"U+00A0",
       "alpha\xC2\xA0"
       "beta",
       {"alpha beta"}},
      {"U+1680",
       "a\xE1\x9A\x80"
       "b",
       {"a b"}},
      {"U+2000",
       "a\xE2\x80\x80"
       "b",
       {"a b"}},
      {"U+200A",
       "a\xE2\x80\x8A"
       "b",
       {"a b"}},
      {"U+2028 separates words but not lines",
       "a\xE2\x80\xA8"
       "b",
       {"a b"}},
      {"U+2029",
       "a\xE2\x80\xA9"
       "b",
       {"a b"}},
      {"U+202F",
       "a\xE2\x80\xAF"
       "b",
       {"a b"}},
      {"U+205F",
       "a\xE2\x81\x9F"
       "b",
       {"a b"}},
      {"U+3000",
       "alpha\xE3\x80\x80"
       "beta",
       {"alpha beta"}},
      {"run of Unicode and ASCII whitespace", "a \xC2\xA0\t\xE3\x80\x80 b", {"a b"}},
      {"trimmed Unicode whitespace", "\xE3\x80\x80 word\xC2\xA0", {"word"}},
      // Neighbours of the White_Space characters that are not themselves
      // White_Space stay inside the word.
      {"U+00A1",
       "a\xC2\xA1"
       "b",
       {"a\xC2\xA1"
        "b"}},
      {"U+200B",
       "a\xE2\x80\x8B"
       "b",
       {"a\xE2\x80\x8B"
        "b"}},
      {"U+2030",
       "a\xE2\x80\xB0"
       "b",
       {"a\xE2\x80\xB0"
        "b"}},
      {"U+205E",
       "a\xE2\x81\x9E"
       "b",
       {"a\xE2\x81\x9E"
        "b"}},
      {"U+3001",
       "a\xE3\x80\x81"
       "b",
       {"a\xE3\x80\x81"
        "b"}},
      {"U+1681",
       "a\xE1\x9A\x81"
       "b",
       {"a\xE1\x9A\x81"
        "b"}},
      {"multi-byte letters count as word bytes",
       "\xC3\xA9t\xC3\xA9 hiver",
       {"\xC3\xA9t\xC3\xA9 hiver"}},
  });
}

// Bytes that do not form a complete character are kept as they are and never separate words. In
// the third case E2 80 is cut short and stays with the a, while the complete E2 80 80 after it is
// U+2000 and ends the word.
TEST(WrapDescription, InvalidBytesAreWordCharacters) {
  expect_wraps({
      {"lone lead byte", "a\xC2 b", {"a\xC2 b"}},
      {"truncated space at the end", "a\xE2\x80", {"a\xE2\x80"}},
      {"truncated sequence before a space",
       "a\xE2\x80\xE2\x80\x80"
       "b",
       {"a\xE2\x80 b"}},
      {"stray continuation bytes", "\x80\xA0 \xBF", {"\x80\xA0 \xBF"}},
  });
}

// The default width is 54 bytes. The 26 and 27 byte words with a space make 54 and share a line;
// 26, 1 and 28 make 55, so the second word moves down. A word longer than the width is not cut but
// gets a line of its own.
TEST(WrapDescription, FillsLinesGreedily) {
  const std::string x54 = repeat('x', 54);
  const std::string x55 = repeat('x', 55);
  const std::string a26 = repeat('a', 26);
  const std::string b27 = repeat('b', 27);
  const std::string b28 = repeat('b', 28);
  // With width 7, "aaa bbb" and "ccc ddd" fill their lines exactly and leave "e" alone; nothing is
  // moved down to even out the lengths. With width 6, the last case needs 4 + 1 + 2 = 7 bytes and
  // breaks, although it is only four characters long.
  expect_wraps({
      {"word exactly filling a line", x54, {x54}},
      {"word exactly filling a line after another", "a " + x54 + " b", {"a", x54, "b"}},
      {"line of exactly 54 bytes", a26 + " " + b27, {a26 + " " + b27}},
      {"line of 55 bytes breaks", a26 + " " + b28, {a26, b28}},
      {"over-long word alone", x55, {x55}},
      {"over-long word between others", "before " + x55 + " after", {"before", x55, "after"}},
      {"over-long word after a full line",
       a26 + " " + b27 + " " + x55 + " c",
       {a26 + " " + b27, x55, "c"}},
      {"greedy, not balanced", "aaa bbb ccc ddd e", {"aaa bbb", "ccc ddd", "e"}, 7},
      {"width counts bytes, not characters",
       "\xC3\xA9\xC3\xA9 \xC3\xA9",
       {"\xC3\xA9\xC3\xA9", "\xC3\xA9"},
       6},
  });
}

// A line break in the source is kept even when the next words would fit. In the last case the
// second output line has 35 bytes, and "is 0.5 seconds" would bring it to 50 of 54, yet it starts
// a new line.
TEST(WrapDescription, KeepsSourceLinesApart) {
  expect_wraps({
      {"short lines stay separate", "a\nb", {"a", "b"}},
      {"empty lines vanish", "one\n\n\n two \n   \nthree", {"one", "two", "three"}},
      {"indented continuation lines",
       "Header:\n    x = 1;\n    y = 2;",
       {"Header:", "x = 1;", "y = 2;"}},
      {"long source line wraps, next starts fresh",
       "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn "
       "time\nis 0.5 seconds",
       {"Durations must be specified in milliseconds, e.g.", "`500,2000` means that the warn time",
        "is 0.5 seconds"}},
  });
}

constexpr Arity kFlag = Arity::kFlag;
constexpr Arity kValue = Arity::kValue;
constexpr Occurrence kOnce = Occurrence::kOnce;

// short_column tells whether room for a short name is kept in rows that have none: "--list" then
// starts after eight spaces instead of four.
struct RowCase {
  const char* name;
  OptionRow row;
  bool short_column;
  std::string expected;
};

TEST(RenderOptionRow, LaysOutTheNameColumn) {
  // The name column is 24 bytes wide, so descriptions that wrap or move down start after this many
  // spaces.
  const std::string indent = repeat(' ', 24);
  // A description stays on the first line only while the name part is shorter than 24 bytes.
  // "--abc 123456789" after eight spaces takes 23 and leaves one space of padding; one more digit
  // makes 24 and pushes the description down. A flag counts one space after its name, so eight
  // spaces, "--abcdefghijklm" and that space also reach 24.
  const std::vector<RowCase> cases = {
      {"short only flag",
       {OptionId::kQuiet, 'x', "", "", "Desc", kFlag, kOnce},
       true,
       "    -x                  Desc"},
      {"short only value",
       {OptionId::kUnstableOptions, 'Z', "", "opts", "Desc", kValue, kOnce},
       true,
       "    -Z opts             Desc"},
      {"long only, short column kept",
       {OptionId::kList, '\0', "list", "", "Desc", kFlag, kOnce},
       true,
       "        --list          Desc"},
      {"long only, no short column",
       {OptionId::kList, '\0', "list", "", "Desc", kFlag, kOnce},
       false,
       "    --list              Desc"},
      {"short and long",
       {OptionId::kHelp, 'h', "help", "", "Desc", kFlag, kOnce},
       true,
       "    -h, --help          Desc"},
      {"short and long value",
       {OptionId::kSkip, 's', "skip", "F", "Desc", kValue, kOnce},
       true,
       "    -s, --skip F        Desc"},
      {"long value",
       {OptionId::kLogfile, '\0', "logfile", "PATH", "Desc", kValue, kOnce},
       true,
       "        --logfile PATH  Desc"},
      {"flag shows no hint",
       {OptionId::kList, '\0', "list", "HINT", "Desc", kFlag, kOnce},
       true,
       "        --list          Desc"},
      {"column of 23 bytes",
       {OptionId::kSkip, '\0', "abc", "123456789", "Desc", kValue, kOnce},
       true,
       "        --abc 123456789 Desc"},
      {"column of 24 bytes",
       {OptionId::kSkip, '\0', "abc", "1234567890", "Desc", kValue, kOnce},
       true,
       "        --abc 1234567890\n" + indent + "Desc"},
      {"column of 25 bytes",
       {OptionId::kSkip, '\0', "abc", "12345678901", "Desc", kValue, kOnce},
       true,
       "        --abc 12345678901\n" + indent + "Desc"},
      {"flag column of 24 bytes keeps its trailing space",
       {OptionId::kList, '\0', "abcdefghijklm", "", "Desc", kFlag, kOnce},
       true,
       "        --abcdefghijklm \n" + indent + "Desc"},
      {"flag column of 23 bytes",
       {OptionId::kList, '\0', "abcdefghijkl", "", "Desc", kFlag, kOnce},
       true,
       "        --abcdefghijkl  Desc"},
      {"no description",
       {OptionId::kList, '\0', "list", "", "  \n ", kFlag, kOnce},
       true,
       "        --list          "},
      {"wrapped description",
       {OptionId::kList, '\0', "list", "",
        "Skip tests whose names contain FILTER (this flag can be used multiple times)\n\n"
        "  Second paragraph",
        kFlag, kOnce},
       true,
       "        --list          Skip tests whose names contain FILTER (this flag can\n" + indent +
           "be used multiple times)\n" + indent + "Second paragraph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_option_row(c.row, c.short_column), c.expected);
  }
}

constexpr std::string_view kUsageTail = " [OPTIONS] [FILTERS...]\n\nOptions:\n";
// Only the start of the closing paragraphs, so their later wording can change without touching
// these tests. The first newline ends the last row and the other two leave blank lines.
constexpr std::string_view kFirstParagraph =
    "\n\n\nThe FILTER string is tested against the name of all tests";

// The short column is decided for all rows together: one row with a short name indents the others
// as well, and without any such row they all move four places to the left.
TEST(RenderHelp, JoinsRowsBetweenUsageAndParagraphs) {
  const OptionRow with_short[] = {
      {OptionId::kList, '\0', "list", "", "List", kFlag, kOnce},
      {OptionId::kHelp, 'h', "help", "", "Help", kFlag, kOnce},
  };
  const OptionRow without_short[] = {
      {OptionId::kList, '\0', "list", "", "List", kFlag, kOnce},
      {OptionId::kSkip, '\0', "skip", "F", "Skip", kValue, kOnce},
  };
  struct Case {
    const char* name;
    std::string program;
    // The span only points at the arrays above, which must stay alive while the cases run.
    std::span<const OptionRow> rows;
    std::string expected_start;
  };
  const std::vector<Case> cases = {
      {"a short name keeps the column", "prog", with_short,
       "Usage: prog" + std::string(kUsageTail) +
           "        --list          List\n"
           "    -h, --help          Help" +
           std::string(kFirstParagraph)},
      {"no short names drops the column", "./bin/a b", without_short,
       "Usage: ./bin/a b" + std::string(kUsageTail) +
           "    --list              List\n"
           "    --skip F            Skip" +
           std::string(kFirstParagraph)},
      {"no rows", "", {}, "Usage: " + std::string(kUsageTail) + std::string(kFirstParagraph)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string help = render_help(c.program, c.rows);
    // Only the start is compared. The checks after it make sure that the text ends in exactly one
    // newline, and the size check must come first because the last one looks at the second byte
    // from the end.
    EXPECT_EQ(help.substr(0, c.expected_start.size()), c.expected_start);
    ASSERT_GE(help.size(), 2U);
    EXPECT_EQ(help.back(), '\n');
    EXPECT_NE(help[help.size() - 2], '\n');
  }
}

// help_text and render_help must agree byte for byte on the real options. The program names
// include an empty one and one with a space and a non-ASCII letter, since the name is copied into
// the usage line as given.
TEST(HelpText, CompiledLayoutMatchesTheRuntimeRendering) {
  for (const char* program : {"", "proctor", "./bin/proctor", "/a path/with \xc3\xa9"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(help_text(program), render_help(program, option_table()));
  }
}

}  // namespace
}  // namespace proctor

#include "cli/help.h"

#include <array>

namespace proctor {

namespace {

constexpr std::size_t kNameColumn = 24;
constexpr std::string_view kContinuation = "\n                        ";

constexpr std::string_view kUsageStart = "Usage: ";
constexpr std::string_view kUsageEnd = " [OPTIONS] [FILTERS...]\n\nOptions:\n";

// Everything after the last option row: its line end, two empty lines, the
// explanatory paragraphs and the test-marker section. The markers are C++
// macros, so they are laid out by hand rather than through the wrapper.
constexpr std::string_view kTrailer =
    "\n"
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters."
    "\n\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1)."
    "\n\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel."
    "\n\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default."
    "\n\n"
    "Test Attributes:\n"
    "\n"
    "    `PROCTOR_TEST(name)`         - Marks a function as a test to be run;\n"
    "                                   it takes no arguments.\n"
    "    `PROCTOR_BENCH(name, timer)` - Marks a function as a benchmark; it takes\n"
    "                                   one argument, the benchmark timer.\n"
    "    `PROCTOR_SHOULD_FAIL`        - Used with `PROCTOR_TEST`: the test passes\n"
    "                                   only if its code fails at run time, by a\n"
    "                                   failed assertion or an explicit abort of\n"
    "                                   the test. An expected message may be\n"
    "                                   given, which the failure message must\n"
    "                                   contain:\n"
    "                                   `PROCTOR_SHOULD_FAIL(\"expected message\")`.\n"
    "    `PROCTOR_IGNORE`             - Used with `PROCTOR_TEST`: the test is left\n"
    "                                   out of normal runs; running with --ignored\n"
    "                                   or --include-ignored runs it.\n";

// The byte length of the White_Space character that starts at `at`, or 0.
// Every such character outside ASCII begins with a byte that cannot continue
// a UTF-8 sequence, so matching raw bytes at any position finds exactly the
// characters a decoder would, and invalid bytes never match.
constexpr std::size_t whitespace_length(std::string_view text, std::size_t at) {
  const auto byte = [text, at](std::size_t offset) -> unsigned char {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
  };
  const unsigned char lead = byte(0);
  if (lead == 0x20 || (lead >= 0x09 && lead <= 0x0D)) return 1;
  if (lead == 0xC2) {
    const unsigned char second = byte(1);
    return second == 0x85 || second == 0xA0 ? 2 : 0;  // U+0085, U+00A0
  }
  if (lead == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
  if (lead == 0xE2) {
    const unsigned char second = byte(1);
    const unsigned char third = byte(2);
    if (second == 0x80) {
      // U+2000 to U+200A, U+2028, U+2029, U+202F
      const bool space =
          (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF;
      return space ? 3 : 0;
    }
    return second == 0x81 && third == 0x9F ? 3 : 0;  // U+205F
  }
  if (lead == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

// Calls emit(word, starts_line) for every word in output order. Trimming the
// description and dropping a CR before a newline need no code of their own:
// both only remove whitespace, which never reaches a line anyway.
template <typename Emit>
constexpr void fill_lines(std::string_view description, std::size_t width, Emit&& emit) {
  std::size_t line_length = 0;  // 0 while no output line is open
  std::size_t at = 0;
  while (at < description.size()) {
    if (description[at] == '\n') {
      line_length = 0;
      ++at;
      continue;
    }
    if (const std::size_t space = whitespace_length(description, at); space != 0) {
      at += space;
      continue;
    }
    const std::size_t start = at;
    while (at < description.size() && whitespace_length(description, at) == 0) ++at;
    const std::string_view word = description.substr(start, at - start);
    if (line_length != 0 && line_length + 1 + word.size() <= width) {
      emit(word, false);
      line_length += 1 + word.size();
    } else {
      emit(word, true);
      line_length = word.size();
    }
  }
}

template <typename Text>
constexpr void append_row(Text& out, const OptionRow& row, bool short_column) {
  const std::size_t row_start = out.size();
  out.append("    ");
  if (row.short_name != '\0') {
    out.append('-');
    out.append(row.short_name);
    out.append(row.long_name.empty() ? " " : ", ");
  } else if (short_column) {
    out.append("    ");
  }
  if (!row.long_name.empty()) {
    out.append("--");
    out.append(row.long_name);
    out.append(' ');
  }
  if (row.arity == Arity::kValue) out.append(row.hint);

  const std::size_t used = out.size() - row_start;
  if (used < kNameColumn) {
    out.append_spaces(kNameColumn - used);
  } else {
    out.append(kContinuation);
  }

  bool first = true;
  fill_lines(row.description, kDescriptionWidth,
             [&out, &first](std::string_view word, bool starts_line) {
               if (!starts_line) {
                 out.append(' ');
               } else if (!first) {
                 out.append(kContinuation);
               }
               first = false;
               out.append(word);
             });
}

constexpr bool has_short_names(std::span<const OptionRow> rows) {
  for (const auto& row : rows) {
    if (row.short_name != '\0') return true;
  }
  return false;
}

// Everything of the help after the program name.
template <typename Text>
constexpr void append_after_program(Text& out, std::span<const OptionRow> rows) {
  out.append(kUsageEnd);
  const bool short_column = has_short_names(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out.append('\n');
    append_row(out, rows[i], short_column);
  }
  out.append(kTrailer);
}

// The three targets the layout writes to: a length count, a fixed array
// filled while compiling, and a std::string at run time.
class LengthCount {
 public:
  constexpr void append(std::string_view text) { size_ += text.size(); }
  constexpr void append(char) { ++size_; }
  constexpr void append_spaces(std::size_t count) { size_ += count; }
  constexpr std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

template <std::size_t N>
class FixedText {
 public:
  constexpr void append(std::string_view text) {
    for (const char c : text) bytes_[size_++] = c;
  }
  constexpr void append(char c) { bytes_[size_++] = c; }
  constexpr void append_spaces(std::size_t count) {
    while (count-- > 0) bytes_[size_++] = ' ';
  }
  constexpr std::size_t size() const { return size_; }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, N> bytes_{};
  std::size_t size_ = 0;
};

class StringText {
 public:
  explicit StringText(std::string& text) : text_(text) {}
  void append(std::string_view text) { text_ += text; }
  void append(char c) { text_ += c; }
  void append_spaces(std::size_t count) { text_.append(count, ' '); }
  std::size_t size() const { return text_.size(); }

 private:
  std::string& text_;
};

// The help of this executable's own option table, laid out by the compiler:
// asking for help costs a copy, not a reflow.
constexpr std::size_t kCompiledSize = [] {
  LengthCount count;
  append_after_program(count, option_table());
  return count.size();
}();

constexpr FixedText<kCompiledSize> kCompiledHelp = [] {
  FixedText<kCompiledSize> text;
  append_after_program(text, option_table());
  return text;
}();

}  // namespace

std::vector<std::string> wrap_description(std::string_view description, std::size_t width) {
  std::vector<std::string> lines;
  fill_lines(description, width, [&lines](std::string_view word, bool starts_line) {
    if (starts_line) {
      lines.emplace_back(word);
    } else {
      lines.back() += ' ';
      lines.back() += word;
    }
  });
  return lines;
}

std::string render_option_row(const OptionRow& row, bool short_column) {
  std::string out;
  StringText text(out);
  append_row(text, row, short_column);
  return out;
}

std::string render_help(std::string_view program, std::span<const OptionRow> rows) {
  LengthCount count;
  append_after_program(count, rows);
  std::string out;
  out.reserve(kUsageStart.size() + program.size() + count.size());
  out += kUsageStart;
  out += program;
  StringText text(out);
  append_after_program(text, rows);
  return out;
}

std::string help_text(std::string_view program) {
  const std::string_view body = kCompiledHelp.view();
  std::string out;
  out.reserve(kUsageStart.size() + program.size() + body.size());
  out += kUsageStart;
  out += program;
  out += body;
  return out;
}

}  // namespace proctor

// Terminal colour seen from outside: which runs colour the result word,
// with which bytes, and which terminal description the process finds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "support/process.h"
#include "support/tools.h"
#include "terminal/terminfo_entries.h"

namespace proctor::testing {
namespace {

// Entries with the colour strings of real terminals, and ones that tell the
// directories apart by their sgr0.
constexpr char kEntries[] =
    "xterm-256color|xterm with 256 colors,\n"
    "\tcolors#256, sgr0=\\E(B\\E[m,\n"
    "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m,\n"
    "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m,\n"
    "mono|no colours,\n\tsgr0=\\E[m, bold=\\E[1m,\n"
    "two|two colours,\n\tcolors#2, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n"
    "broken|a setaf that pops from an empty stack,\n"
    "\tcolors#8, setaf=\\E[3%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n";

// The marker becomes the entry's sgr0, so it is printed right after the coloured word and shows
// which database was read. With 8 colours green (2) is on offer, and setaf turns it into
// "\x1b[32m". A comma inside the marker would end the string early in terminfo source.
std::string marked_entry(const std::string& marker) {
  return "marked|entry marked by its sgr0,\n"
         "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=" +
         marker + ",\n";
}

// `ok` is the result word together with the escape bytes expected around it. The time is already
// written as "Ts", the form that run() gives the real output, so the two compare byte for byte.
std::string report_with_ok(const std::string& ok) {
  return "\nrunning 0 tests\n"
         "\ntest result: " +
         ok + ". 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in Ts\n\n";
}

const std::string kPlainReport = report_with_ok("ok");
// Traced from the xterm-256color entry: setaf gets colour 2, which is below 8, so its first branch
// prints "3" and "2" and gives "\x1b[32m". The tail "\x1b(B\x1b[m" is that entry's sgr0.
const std::string kXtermReport = report_with_ok("\x1b[32mok\x1b(B\x1b[m");

// A pseudo-terminal turns each "\n" of the output into "\r\n".
std::string as_on_terminal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each test gets a fresh object, hence its own scratch directory and its own compiled copy of
// kEntries. Tests reach the entries by passing database() in TERMINFO_DIRS.
class ColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tic is the ncurses compiler for terminfo source. The check has to come before the first
    // compile_entries call below.
    PROCTOR_NEED_PROGRAM(PROCTOR_TIC, "ncurses-bin");
    compile_entries(database(), kEntries, scratch_.path());
  }

  // Gives just the path; SetUp puts the compiled entries there.
  std::string database() const { return scratch_.file("db"); }

  // A database holding only the entry "marked", told apart by `marker`.
  std::string marked_database(const std::string& name, const std::string& marker) {
    // Each call within a test needs its own `name`: the entry is called "marked" every time, so
    // two calls with one name would write to the same place.
    const std::string db = scratch_.file(name);
    compile_entries(db, marked_entry(marker), scratch_.path());
    return db;
  }

  // Runs the program with `args` after its path and returns the result with the time masked,
  // whatever the mode. The default sends stdout to a file, which is no terminal, so colour in such
  // a run has to come from an option.
  ProcessResult run(std::vector<std::string> args, std::vector<std::string> env,
                    StdoutMode mode = StdoutMode::kFile) {
    ChildProcess spec;
    spec.args = {proctor_path()};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = std::move(env);
    spec.stdout_mode = mode;
    spec.stdout_file = scratch_.file("stdout");
    ProcessResult result = run_process(spec);
    if (mode == StdoutMode::kFile) result.out = read_file(spec.stdout_file).value_or("<none>");
    result.out = mask_finished_time(result.out);
    return result;
  }

  TempDir scratch_;
};

// Standard output is a file here, so the colour is due to the option and not to a terminal. With
// no tests to run, the pretty and terse reports are the same bytes.
TEST_F(ColorTest, AlwaysColoursTheResultWordInAFile) {
  for (const auto& format : {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
    SCOPED_TRACE(format.empty() ? "pretty" : "terse");
    std::vector<std::string> args = {"--color", "always"};
    args.insert(args.end(), format.begin(), format.end());
    const auto r = run(args, {"TERM=xterm-256color", "TERMINFO_DIRS=" + database()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kXtermReport);
  }
}

TEST_F(ColorTest, WhatTheDescriptionOffers) {
  struct Case {
    std::string term;
    std::string expected;
  };
  // Colour and reset are judged separately: "mono" and "two" get no green but still print their
  // sgr0, "\x1b[m", after the word. kEntries has no entry called "unknown", and then the reset is
  // missing too.
  const std::vector<Case> cases = {
      // Without setaf the reset still follows the word.
      {"mono", report_with_ok("ok\x1b[m")},
      // Green is colour 2, beyond two colours.
      {"two", report_with_ok("ok\x1b[m")},
      {"xterm-256color", kXtermReport},
      {"unknown", kPlainReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const auto r = run({"--color=always"}, {"TERM=" + c.term, "TERMINFO_DIRS=" + database()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

// The rows share one terminal description, so a difference in colour comes from the options,
// PROCTOR_NOCAPTURE or the kind of stdout.
TEST_F(ColorTest, AutoColoursOnlyATerminalWithCapture) {
  const std::string term = "TERM=xterm-256color";
  const std::string dirs = "TERMINFO_DIRS=" + database();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    StdoutMode mode;
    std::string expected;
  };
  // Under auto, colour needs both a terminal and capture: PROCTOR_NOCAPTURE=0 leaves capture on,
  // while 1 turns it off and the report goes plain. The last row fails both conditions, a pipe
  // without capture, and is still coloured because of --color=always.
  const std::vector<Case> cases = {
      {"terminal", {}, {term, dirs}, StdoutMode::kTerminal, as_on_terminal(kXtermReport)},
      {"explicit auto",
       {"--color=auto"},
       {term, dirs},
       StdoutMode::kTerminal,
       as_on_terminal(kXtermReport)},
      {"PROCTOR_NOCAPTURE=0",
       {},
       {term, dirs, "PROCTOR_NOCAPTURE=0"},
       StdoutMode::kTerminal,
       as_on_terminal(kXtermReport)},
      {"PROCTOR_NOCAPTURE=1",
       {},
       {term, dirs, "PROCTOR_NOCAPTURE=1"},
       StdoutMode::kTerminal,
       as_on_terminal(kPlainReport)},
      {"--no-capture",
       {"--no-capture"},
       {term, dirs},
       StdoutMode::kTerminal,
       as_on_terminal(kPlainReport)},
      {"--nocapture",
       {"--nocapture"},
       {term, dirs},
       StdoutMode::kTerminal,
       as_on_terminal(kPlainReport)},
      {"never",
       {"--color=never"},
       {term, dirs},
       StdoutMode::kTerminal,
       as_on_terminal(kPlainReport)},
      {"file", {}, {term, dirs}, StdoutMode::kFile, kPlainReport},
      {"pipe", {}, {term, dirs}, StdoutMode::kPipe, kPlainReport},
      {"always with --no-capture",
       {"--color=always", "--no-capture"},
       {term, dirs},
       StdoutMode::kPipe,
       kXtermReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args, c.env, c.mode);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

TEST_F(ColorTest, ListingNeverColours) {
  for (const auto& color : {"--color=always", "--color=auto"}) {
    SCOPED_TRACE(color);
    // A terminal with a usable description is where auto colours a run, as the test above shows,
    // so the plain text here is due to --list.
    const auto r = run({"--list", color}, {"TERM=xterm-256color", "TERMINFO_DIRS=" + database()},
                       StdoutMode::kTerminal);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, as_on_terminal("0 tests, 0 benchmarks\n"));
  }
}

// Every database here holds the same entry name with a different sgr0, so the text after "ok"
// names the directory that won: "\x1b[32mok<second>" means `second` was read.
TEST_F(ColorTest, SearchOrder) {
  const std::string first = marked_database("first", "<first>");
  const std::string second = marked_database("second", "<second>");
  const std::string home = scratch_.file("home");
  // HOME names the parent directory, and the search adds ".terminfo" to it. TERMINFO and
  // TERMINFO_DIRS name the databases themselves.
  compile_entries(home + "/.terminfo", marked_entry("<home>"), scratch_.path());
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string marker;  // empty: plain
  };
  // The second row lists `second` before `first`, so the order within the variable has to decide.
  // The fourth has a usable entry under HOME but still expects plain output: setting TERMINFO_DIRS
  // takes the home directory out of the search.
  const std::vector<Case> cases = {
      {"TERMINFO first",
       {"TERMINFO=" + first, "TERMINFO_DIRS=" + second, "HOME=" + home},
       "<first>"},
      {"TERMINFO_DIRS in order",
       {"TERMINFO_DIRS=" + second + ":" + first, "HOME=" + home},
       "<second>"},
      {"missing directories skipped",
       {"TERMINFO=" + scratch_.file("none"), "TERMINFO_DIRS=" + scratch_.file("none") + ":" + first,
        "HOME=" + home},
       "<first>"},
      {"TERMINFO_DIRS excludes home",
       {"TERMINFO_DIRS=" + scratch_.file("none"), "HOME=" + home},
       ""},
      {"home without TERMINFO_DIRS", {"HOME=" + home}, "<home>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("TERM=marked");
    const auto r = run({"--color=always"}, env);
    EXPECT_EQ(r.exit_status, 0);
    // An empty marker means that no entry was found, which leaves out the reset as well as the
    // colour.
    EXPECT_EQ(r.out, c.marker.empty() ? kPlainReport : report_with_ok("\x1b[32mok" + c.marker));
  }
}

TEST_F(ColorTest, CorruptFirstCandidateMeansPlain) {
  const std::string good = marked_database("good", "<good>");
  const std::string bad = scratch_.file("bad");
  compile_entries(bad, marked_entry("<bad>"), scratch_.path());
  // ncurses files a compiled entry in a subdirectory named after its first letter, hence
  // "m/marked".
  const std::string bad_entry = bad + "/m/marked";
  std::string bytes = read_file(bad_entry).value_or("");
  // Stops the test if the entry was not found at the expected path; read_file's fallback would
  // then be an empty string with no first byte to change.
  ASSERT_GT(bytes.size(), 2u);
  // A compiled entry starts with a magic number, and changing its first byte makes the file
  // unrecognisable while it still exists.
  bytes[0] = 'X';
  write_file(bad_entry, bytes);
  const auto r = run({"--color=always"}, {"TERM=marked", "TERMINFO_DIRS=" + bad + ":" + good});
  EXPECT_EQ(r.exit_status, 0);
  // If the search went on past the corrupt file, "<good>" would show up after a green word here.
  EXPECT_EQ(r.out, kPlainReport);
  // With mintty the fallback takes over.
  const auto mintty = run({"--color=always"}, {"TERM=marked", "TERMINFO_DIRS=" + bad + ":" + good,
                                               "MSYSCON=mintty.exe"});
  // The reset "\x1b[0m" belongs to neither database, which proves that the colours come from the
  // fallback and not from `good`.
  EXPECT_EQ(mintty.out, report_with_ok("\x1b[32mok\x1b[0m"));
}

// The fallback and a real entry print the same green and differ in the reset: "\x1b[0m" against
// xterm's "\x1b(B\x1b[m". The last row relies on this to show that a found entry is preferred.
TEST_F(ColorTest, MinttyFallback) {
  const std::string none = "TERMINFO_DIRS=" + scratch_.file("none");
  const std::string cygwin = report_with_ok("\x1b[32mok\x1b[0m");
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string expected;
  };
  // The fallback needs MSYSCON to be mintty.exe and TERM to be set to valid UTF-8, though TERM may
  // be empty or name no entry. The byte 0xff cannot occur in UTF-8 and has the same effect as
  // leaving TERM unset.
  const std::vector<Case> cases = {
      {"unknown TERM", {"TERM=unknown", "MSYSCON=mintty.exe", none}, cygwin},
      {"empty TERM", {"TERM=", "MSYSCON=mintty.exe", none}, cygwin},
      {"TERM with a slash", {"TERM=../x", "MSYSCON=mintty.exe", none}, cygwin},
      {"TERM unset", {"MSYSCON=mintty.exe", none}, kPlainReport},
      {"TERM not UTF-8", {"TERM=\xff", "MSYSCON=mintty.exe", none}, kPlainReport},
      {"other MSYSCON", {"TERM=unknown", "MSYSCON=conhost.exe", none}, kPlainReport},
      {"found entry wins",
       {"TERM=xterm-256color", "MSYSCON=mintty.exe", "TERMINFO_DIRS=" + database()},
       kXtermReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run({"--color=always"}, c.env);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

// The setaf of "broken" uses %d without pushing a parameter through %p1 first, so expanding it
// pops from an empty stack.
TEST_F(ColorTest, MalformedSetafIsAnError) {
  const auto r = run({"--color=always"}, {"TERM=broken", "TERMINFO_DIRS=" + database()});
  EXPECT_EQ(r.exit_status, 101);
  // The report stops just before the result word: the text ahead of it has already been written
  // when the colour string fails, and it must not be lost.
  EXPECT_EQ(r.out, "\nrunning 0 tests\n\ntest result: ");
  EXPECT_NE(r.err.find("pop from an empty parameter stack"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace proctor::testing

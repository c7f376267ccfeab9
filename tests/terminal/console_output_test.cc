/*
 * Runs ConsoleOutput over an Output whose write function is a recorder, and compares the exact
 * calls with a table of cases. Each case pairs a terminal, or none, with a colour flag. The
 * terminals come from hand-built entries passed through TerminalDescription::decode.
 */
#include "terminal/console_output.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "terminal/terminfo_entries.h"

namespace proctor {
namespace {

using testing::RawEntry;

// The bytes handed to write(2), one string per call.
std::vector<std::string>* g_writes = nullptr;

// Needs g_writes to point at a vector before anything is written. Returning the full size reports
// a complete write.
ssize_t record_write(int, const void* data, size_t size) {
  g_writes->emplace_back(static_cast<const char*>(data), size);
  return static_cast<ssize_t>(size);
}

// A terminal whose setaf and sgr0 are given.
std::optional<Terminal> terminal_with(const std::string& setaf, const std::string& sgr0) {
  RawEntry entry;
  entry.set_number(testing::kColorsIndex, 8);
  entry.set_string(testing::kSetafIndex, setaf);
  entry.set_string(testing::kSetabIndex, "\x1b[4%p1%dm");
  entry.set_string(testing::kSgr0Index, sgr0);
  TerminalDescription description;
  EXPECT_TRUE(description.decode(entry.bytes()));
  return Terminal(std::move(description));
}

TEST(ConsoleOutputTest, ColouredWordsReachTheDescriptorEvenWhenAStepFails) {
  struct Case {
    std::string name;
    std::optional<Terminal> terminal;
    bool color_flag;
    std::vector<std::string> writes;  // the write(2) calls, in order
    bool fails;
  };
  // COLOR_GREEN is 2, so "\x1b[3%p1%dm" expands to "\x1b[32m". "%z" gets through decode, which
  // terminal_with expects to succeed, and fails only when it is expanded.
  const std::vector<Case> cases = {
      {"coloured",
       terminal_with("\x1b[3%p1%dm", "\x1b[m"),
       true,
       {"before|\x1b[32mok\x1b[m"},
       false},
      {"colour off", terminal_with("\x1b[3%p1%dm", "\x1b[m"), false, {"before|ok"}, false},
      {"plain output", std::nullopt, true, {"before|ok"}, false},
      // What was written before the failing step still goes out before the
      // error is returned.
      {"bad setaf", terminal_with("%z", "\x1b[m"), true, {"before|"}, true},
      {"bad sgr0", terminal_with("\x1b[3%p1%dm", "%z"), true, {"before|\x1b[32mok"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> writes;
    g_writes = &writes;
    Output out(1, &record_write);
    ConsoleOutput console(out, c.terminal);
    // Leaves the text buffered, which is why the cases expect it in the same write as the word
    // that follows.
    ASSERT_TRUE(console.write_unflushed("before|"));
    const Result<void> written = console.write_colored("ok", COLOR_GREEN, c.color_flag);
    EXPECT_EQ(!written, c.fails);
    if (!written) {
      EXPECT_EQ(written.error().kind(), IoError::Kind::kInvalidData);
    }
    // Compared while `out` is still alive, so the bytes must have been sent by write_colored and
    // not by a later flush.
    EXPECT_EQ(writes, c.writes);
    g_writes = nullptr;
  }
}

}  // namespace
}  // namespace proctor

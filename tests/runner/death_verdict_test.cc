/*
 * Checks how the end of a death test's child process is judged and how its output is kept and
 * quoted, without starting any process. The first test builds ChildEnd values by hand from a table
 * and passes them to judge_death, where an empty verdict means the death is accepted. The other
 * tests feed ChildOutput through append, then look at it through describe, which shortens long
 * text, and contains, which searches more than describe shows.
 */
#include "runtime/death_verdict.h"

#include <signal.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace proctor {
namespace {

// waitpid(2) statuses.
constexpr int exited(int code) { return code << 8; }
// Linux keeps the exit code in bits 8 to 15 and the ending signal in the low seven: exited(3) is
// 0x300, killed(SIGSEGV) is 11.
constexpr int killed(int signal) { return signal; }

// Leaves thrown untouched, so a caller passing kThrew has to fill it in.
ChildEnd child_end(StatementEnd said, Result<int> status, std::string_view output) {
  ChildEnd end;
  end.said = said;
  end.status = std::move(status);
  end.output.append(output);
  return end;
}

TEST(JudgeDeath, HowTheChildEndedDecides) {
  const struct Case {
    const char* name;
    StatementEnd said;
    Result<int> status;
    const char* output;
    const char* text;
    bool failures;
    std::string wrong;
  } cases[] = {
      {"dies as expected", StatementEnd::kUnknown, killed(SIGABRT), "bye\n", "bye", false, ""},
      {"exits non-zero", StatementEnd::kUnknown, exited(3), "", "", false, ""},
      {"no text asked", StatementEnd::kUnknown, killed(SIGSEGV), "anything", "", false, ""},
      {"returned", StatementEnd::kReturned, exited(0), "", "", false, "the statement returned"},
      // What the child said wins over a status that looks like a death.
      {"returned then killed", StatementEnd::kReturned, killed(SIGKILL), "", "", false,
       "the statement returned"},
      {"threw", StatementEnd::kThrew, exited(0), "", "", false,
       "the statement threw std::runtime_error: no"},
      {"check failed", StatementEnd::kFailedCheck, exited(0), "", "", true,
       "a check failed in the statement"},
      {"no descriptors", StatementEnd::kNoDescriptors, exited(127), "", "", false,
       "its process could not set up its standard descriptors"},
      {"exit 0 is no death", StatementEnd::kUnknown, exited(0), "", "", false,
       "it exited with status 0"},
      {"wrong output", StatementEnd::kUnknown, exited(2), "bang", "boom", false,
       "it died (exited with status 2) and its output was: \"bang\""},
      {"died after a failed check", StatementEnd::kUnknown, killed(SIGSEGV), "", "", true,
       "it died (killed by signal 11 (SIGSEGV)) after a check failed"},
      {"status unknown", StatementEnd::kUnknown, IoError::from_errno(ECHILD), "", "", false,
       "how its process ended is unknown: waitpid: No child processes"},
  };
  for (const Case& c : cases) {
    ChildEnd end = child_end(c.said, c.status, c.output);
    // Only one row throws, so its text is set here instead of in a column of its own.
    if (c.said == StatementEnd::kThrew) end.thrown = "std::runtime_error: no";
    EXPECT_EQ(judge_death(end, c.text, c.failures), c.wrong) << c.name;
  }
}

// Of 2000 bytes the first 256 and the last 768 are shown, which leaves 976 out. The tail is 68 of
// the b's and all 700 c's.
TEST(ChildOutput, LongOutputShowsItsStartAndEndAndCountsTheRest) {
  ChildOutput output;
  output.append(std::string(300, 'a'));
  output.append(std::string(1000, 'b'));
  output.append(std::string(700, 'c'));
  EXPECT_EQ(output.describe(), "\"" + std::string(256, 'a') + "\" ... (976 bytes left out) ... \"" +
                                   std::string(68, 'b') + std::string(700, 'c') + "\"");
  // Nothing was left out of what is searched: it runs across the parts.
  EXPECT_TRUE(output.contains("abbb"));
  EXPECT_TRUE(output.contains("bc"));
  // This pair could only turn up if the kept parts were joined in the wrong order.
  EXPECT_FALSE(output.contains("ca"));
}

TEST(ChildOutput, CutsBetweenCharacters) {
  // 1100 bytes of two-byte characters, the cuts falling inside one.
  std::string text;
  for (int i = 0; i < 550; ++i) text += "\xc3\xa9";
  ChildOutput output;
  // The single "x" puts each character's first byte at an odd offset. A cut at 256 would split the
  // character at 255, so the start stops at 255 bytes. The last 768 of the 1101 bytes begin at
  // 333, a first byte, and 333 - 255 gives the 78 left out.
  output.append("x" + text);
  const std::string shown = output.describe();
  // The start ends before a character's second byte, the end starts at a
  // first byte.
  EXPECT_EQ(shown.substr(0, 257), "\"x" + text.substr(0, 254) + "\"");
  EXPECT_EQ(shown.substr(257), " ... (78 bytes left out) ... \"" + text.substr(332) + "\"");
}

TEST(ChildOutput, WhatIsLeftOutOfAHugeOutputIsNotSearched) {
  ChildOutput output;
  output.append(std::string(ChildOutput::kKeptPart, 'h'));
  output.append("needle");
  // Three more parts push the needle, which sits right behind the first part, out of the kept end.
  output.append(std::string(3 * ChildOutput::kKeptPart, 't'));
  EXPECT_FALSE(output.contains("needle"));
  // The kept end moves along with later output, while the start stays as it was.
  output.append("pin");
  EXPECT_TRUE(output.contains("pin"));
  EXPECT_TRUE(output.contains("hhh"));
}

}  // namespace
}  // namespace proctor

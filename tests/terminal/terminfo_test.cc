/*
 * Checks how terminfo entries travel from raw bytes to terminal colour sequences. Entries are
 * compiled by tic or built as RawEntry, then go through decode_entry, read_entry_file or
 * find_entry into a TerminalDescription, which Terminal turns into colour and reset strings. Later
 * tests build on earlier stages: decoding first, then reading files, then searching directories,
 * then the choice made for TERM, then the terminal operations. Most tests are tables of cases,
 * with describe() folding a load result into one comparable string. The searching tests tell
 * entries apart by a marker stored as setaf. The scripted reads share one global script, which
 * must be set before the reader runs.
 */
#include "terminal/terminfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/process.h"
#include "support/tools.h"
#include "terminal/terminal.h"
#include "terminal/terminfo_entries.h"
#include "terminal/terminfo_loading.h"

namespace proctor {
namespace {

using testing::compile_entries;
using testing::decode_entry;
using testing::FakeEnvironment;
using testing::find_entry;
using testing::patch_header;
using testing::RawEntry;
using testing::read_entry_file;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using OptionalText = std::optional<std::string_view>;

// %p1 pushes the first parameter and %d prints it, so colour 2 gives ESC[32m. The two strings
// differ only in the digit 3 or 4, enough to show a mix-up of foreground and background.
constexpr const char* kSetaf = "\x1b[3%p1%dm";
constexpr const char* kSetab = "\x1b[4%p1%dm";

// System errors are told apart by number and the loader's own errors by message, so a table can
// hold either as plain text, such as "error: errno 13" or "error: file too large".
std::string describe(const Result<TerminalDescription>& result) {
  if (result) return "loaded";
  if (result.error().kind() == IoError::Kind::kOs) {
    return "error: errno " + std::to_string(result.error().os_code());
  }
  return std::string("error: ") + result.error().message();
}

// ASSERT_EQ returns only from this helper, so after a failure the calling test still runs on and
// reports what follows from the missing directory.
void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// --- Decoding entries compiled by tic ------------------------------------

class CompiledEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { PROCTOR_NEED_PROGRAM(PROCTOR_TIC, "ncurses-bin"); }

  // Compiles `source` and decodes the entry called `name` from it.
  Result<TerminalDescription> compile_and_load(const std::string& source, const std::string& name) {
    compile_entries(database(), source, scratch_.path());
    return read_entry_file(entry_path(name));
  }

  std::string database() const { return scratch_.file("db"); }
  // Follows the layout tic writes, a subdirectory named after the first character: "base" lies at
  // db/b/base. Taking one byte is enough because the names compiled here are ASCII.
  std::string entry_path(const std::string& name) const {
    return database() + "/" + name.substr(0, 1) + "/" + name;
  }

  // The test framework builds a new fixture object for each test, so each test compiles into a
  // database of its own.
  TempDir scratch_;
};

// An empty optional stands for an absent capability, which is not the same as one that is present
// with empty text. The texts are views, so they must point at storage that outlives the table, as
// the string literals do.
struct CompiledCase {
  std::string name;
  std::optional<std::int32_t> colors;
  OptionalText setaf;
  OptionalText setab;
  OptionalText sgr0;
  OptionalText sgr;
  OptionalText op;
  std::uint32_t color_count;
};

// Each row is checked against two compilations of the same source, so the capabilities must come
// out alike whether or not an extended section follows them.
TEST_F(CompiledEntryTest, DecodesTheConsultedCapabilities) {
  const std::string source =
      "base|base entry,\n"
      "\tam, colors#8, cols#80, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
      "\tsgr0=\\E[m, op=\\E[39;49m, bold=\\E[1m,\n"
      "\tsgr=\\E[0%?%p1%t;7%;m,\n"
      "no-setaf|without setaf,\n\tcolors#8, setab=\\E[4%p1%dm, sgr0=\\E[m,\n"
      "two|colors two,\n\tcolors#2, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
      "only-sgr|sgr alone,\n\tsgr=\\E[0%?%p1%t;7%;m,\n"
      "only-op|op alone,\n\top=\\E[39;49m,\n"
      "cancelled|setaf cancelled,\n\tsetaf@, use=base,\n"
      "big|numbers beyond 16 bits,\n"
      "\tcolors#70000, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
      "extended|with user-defined capabilities,\n"
      "\tTc, XM=\\E[?1006;1000%?%p1%{1}%=%th%el%;, colors#16, setaf=\\E[3%p1%dm,\n"
      "\tsetab=\\E[4%p1%dm,\n";
  compile_entries(database(), source, scratch_.path());
  // Compiled once more with -x, which writes the user-defined capabilities
  // in an extended section after the legacy part.
  const TempDir extended_dir;
  // A second database in its own directory keeps both compilations side by side; writing into the
  // first would replace the entries made without -x.
  const std::string extended_db = extended_dir.file("db");
  compile_entries(extended_db, source, extended_dir.path(), {"-x"});
  const std::string extended_bytes = *read_file(extended_db + "/e/extended");
  // Without -x tic leaves user-defined names out, so finding XM proves that the extended section
  // is there. Otherwise the second round would only repeat the first.
  ASSERT_NE(extended_bytes.find("XM"), std::string::npos);

  // The last column depends on three capabilities together: "no-setaf" has colors#8 and still
  // counts 0 colours, because setaf is missing, while "two" has both strings and counts 2.
  const std::vector<CompiledCase> cases = {
      {"base", 8, kSetaf, kSetab, "\x1b[m", "\x1b[0%?%p1%t;7%;m", "\x1b[39;49m", 8},
      {"no-setaf", 8, std::nullopt, kSetab, "\x1b[m", std::nullopt, std::nullopt, 0},
      {"two", 2, kSetaf, kSetab, std::nullopt, std::nullopt, std::nullopt, 2},
      {"only-sgr", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "\x1b[0%?%p1%t;7%;m",
       std::nullopt, 0},
      {"only-op", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "\x1b[39;49m", 0},
      {"big", 70000, kSetaf, kSetab, std::nullopt, std::nullopt, std::nullopt, 70000},
      {"extended", 16, kSetaf, kSetab, std::nullopt, std::nullopt, std::nullopt, 16},
  };
  for (const std::string& db : {database(), extended_db}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(db + " " + c.name);
      const std::string path = db + "/" + c.name.substr(0, 1) + "/" + c.name;
      auto loaded = read_entry_file(path);
      ASSERT_TRUE(loaded) << describe(loaded);
      const TerminalDescription& d = loaded.value();
      EXPECT_EQ(d.number(NumberCapability::kMaxColors), c.colors);
      EXPECT_EQ(d.string(StringCapability::kSetForeground), c.setaf);
      EXPECT_EQ(d.string(StringCapability::kSetBackground), c.setab);
      EXPECT_EQ(d.string(StringCapability::kExitAttributeMode), c.sgr0);
      EXPECT_EQ(d.string(StringCapability::kSetAttributes), c.sgr);
      EXPECT_EQ(d.string(StringCapability::kOrigPair), c.op);
      EXPECT_EQ(Terminal(d).color_count(), c.color_count);
    }
  }

  // names() gives the whole names field with its aliases and the description after the bar, but
  // without the closing NUL.
  auto base = read_entry_file(entry_path("base"));
  ASSERT_TRUE(base);
  EXPECT_EQ(base.value().names(), "base|base entry");
}

// Cancelling works differently for the two kinds of capability: setaf@ yields a string that is
// present and empty, while colors@ yields no number. The sgr0 inherited through use=base must
// survive next to them.
TEST_F(CompiledEntryTest, CancelledStringIsPresentAndEmpty) {
  auto loaded = compile_and_load(
      "base|base,\n\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n"
      "cancelled|setaf cancelled,\n\tsetaf@, colors@, use=base,\n",
      "cancelled");
  ASSERT_TRUE(loaded) << describe(loaded);
  // tic keeps the cancellations of an entry that uses another.
  const std::string bytes = *read_file(entry_path("cancelled"));
  // A cancelled capability is stored as -2, which is fe ff as a little-endian 16-bit word.
  EXPECT_NE(bytes.find("\xfe\xff"), std::string::npos);
  EXPECT_EQ(loaded.value().string(StringCapability::kSetForeground), OptionalText(""));
  EXPECT_EQ(loaded.value().number(NumberCapability::kMaxColors), std::nullopt);
  EXPECT_EQ(loaded.value().string(StringCapability::kExitAttributeMode), OptionalText("\x1b[m"));
}

// The narrow format holds signed 16-bit numbers up to 32767. 70000 does not fit, so tic chooses
// the format with 32-bit numbers for that entry alone and leaves the other one narrow.
TEST_F(CompiledEntryTest, LargeNumbersSelectThe32BitFormat) {
  auto loaded = compile_and_load(
      "big|big,\n\tcolors#70000, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
      "small|small,\n\tcolors#256, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n",
      "big");
  ASSERT_TRUE(loaded) << describe(loaded);
  // The magic is stored low byte first: octal 01036 is 0x021e and gives 1e 02, octal 0432 is
  // 0x011a and gives 1a 01.
  EXPECT_EQ(read_file(entry_path("big"))->substr(0, 2), "\x1e\x02");    // 01036
  EXPECT_EQ(read_file(entry_path("small"))->substr(0, 2), "\x1a\x01");  // 0432
  EXPECT_EQ(loaded.value().number(NumberCapability::kMaxColors), 70000);
  auto small = read_entry_file(entry_path("small"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small.value().number(NumberCapability::kMaxColors), 256);
}

// Cuts the entry at each length from 0 to one byte short of the whole, so the end falls in the
// header, in each section and inside the string table. Each cut must give an error of the
// invalid-data kind, not a partly filled description.
TEST_F(CompiledEntryTest, EveryProperPrefixIsRejected) {
  ASSERT_TRUE(compile_and_load(
      "base|base,\n\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n", "base"));
  const std::string bytes = *read_file(entry_path("base"));
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    // The view ends at the cut although the rest of the entry still follows it in memory, so the
    // decoder has to go by the length it is given.
    auto decoded = decode_entry(std::string_view(bytes).substr(0, size));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), IoError::Kind::kInvalidData);
  }
}

TEST_F(CompiledEntryTest, CorruptMagicIsRejected) {
  ASSERT_TRUE(compile_and_load("base|base,\n\tcolors#8,\n", "base"));
  std::string bytes = *read_file(entry_path("base"));
  // The values lie close to the valid ones: 0433 and 01037 are one above the two magics, and
  // 0x1a01 is 0x011a with its bytes swapped. Each round overwrites the same header word, so no
  // fresh copy is needed.
  for (std::int32_t magic : {0, 0433, 01037, 0x1a01, -1}) {
    SCOPED_TRACE(magic);
    patch_header(bytes, 0, magic);
    auto decoded = decode_entry(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_STREQ(decoded.error().message(), "not a terminfo entry");
  }
}

// --- Decoding hand-built entries ------------------------------------------

RawEntry colour_entry() {
  // A small valid entry that many tests take and change in one respect, so that an error can be
  // put down to that change. It has what a colour terminal needs: a colour count, setaf and setab,
  // and sgr0 for the reset.
  RawEntry entry;
  entry.set_number(testing::kColorsIndex, 8);
  entry.set_string(testing::kSetafIndex, kSetaf);
  entry.set_string(testing::kSetabIndex, kSetab);
  entry.set_string(testing::kSgr0Index, "\x1b[m");
  return entry;
}

// Numbers must start at an even offset, so a padding byte follows the booleans when header, names
// and booleans add up to an odd size. With 12 + 6 bytes before them, one boolean ends at 19 and
// the numbers start at 20; with two booleans they start at 20 without padding.
TEST(TerminfoDecodeTest, AlignsNumbersAfterTheBooleans) {
  // Names of 5 + NUL and the boolean counts give both parities.
  for (std::size_t booleans = 0; booleans <= 44; ++booleans) {
    SCOPED_TRACE(booleans);
    RawEntry entry = colour_entry();
    entry.names = "abcde";
    entry.booleans.assign(booleans, 1);
    auto decoded = decode_entry(entry.bytes());
    ASSERT_TRUE(decoded) << describe(decoded);
    // A decoder that is off by one byte here would read a different number and would also look for
    // the string offsets in the wrong place.
    EXPECT_EQ(decoded.value().number(NumberCapability::kMaxColors), 8);
    EXPECT_EQ(decoded.value().string(StringCapability::kSetForeground), OptionalText(kSetaf));
  }
}

// A negative number counts as absent, whatever its value, and is not an error. String offsets are
// stricter: a -3 there makes the whole entry invalid.
TEST(TerminfoDecodeTest, ReadsNumbersAsTheSystemLibraryDoes) {
  struct Case {
    bool wide;
    std::int32_t stored;
    std::optional<std::int32_t> read;
  };
  // The rows include both ends of the 16-bit range, 32767 and -32768, and the top of the 32-bit
  // range. 70000 can be stored only in the wide format.
  const std::vector<Case> cases = {
      {false, 0, 0},
      {false, 256, 256},
      {false, 32767, 32767},
      {false, -1, std::nullopt},
      {false, -2, std::nullopt},
      {false, -32768, std::nullopt},
      {false, -3, std::nullopt},
      {true, 70000, 70000},
      {true, 2147483647, 2147483647},
      {true, -1, std::nullopt},
      {true, -2, std::nullopt},
      {true, -5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + (c.wide ? " wide" : " narrow"));
    RawEntry entry = colour_entry();
    entry.wide = c.wide;
    entry.set_number(testing::kColorsIndex, c.stored);
    auto decoded = decode_entry(entry.bytes());
    ASSERT_TRUE(decoded) << describe(decoded);
    EXPECT_EQ(decoded.value().number(NumberCapability::kMaxColors), c.read);
  }
}

// The limits are 44 booleans, 39 numbers and 414 strings. RejectsMalformedEntries goes one beyond
// each of them, so the two tests together fix the exact bounds.
TEST(TerminfoDecodeTest, AcceptsTheLargestCounts) {
  RawEntry entry = colour_entry();
  entry.booleans.assign(44, 0);
  // resize keeps the numbers already set and fills the rest with -1, which reads as absent, so the
  // colour count stays 8.
  entry.numbers.resize(39, -1);
  // Indexes start at 0, so string 413 is the 414th and stretches the offset array to its full
  // length.
  entry.set_string(413, "last");
  auto decoded = decode_entry(entry.bytes());
  ASSERT_TRUE(decoded) << describe(decoded);
  EXPECT_EQ(decoded.value().number(NumberCapability::kMaxColors), 8);
}

TEST(TerminfoDecodeTest, AcceptsAbsentSections) {
  RawEntry entry;
  entry.names = "bare";
  std::string bytes = entry.bytes();
  // The header is six 16-bit words: the magic, the size of the names, then booleans, numbers,
  // strings and the size of the string table. In the last four, -1 means that the section is
  // absent and reads as length 0.
  for (std::size_t word = 2; word <= 5; ++word) patch_header(bytes, word, -1);
  auto decoded = decode_entry(bytes);
  ASSERT_TRUE(decoded) << describe(decoded);
  EXPECT_EQ(decoded.value().names(), "bare");
  EXPECT_EQ(decoded.value().string(StringCapability::kExitAttributeMode), std::nullopt);
  EXPECT_EQ(decoded.value().number(NumberCapability::kMaxColors), std::nullopt);
}

TEST(TerminfoDecodeTest, NoPaddingByteIsNeededWhenNothingFollows) {
  RawEntry entry;
  entry.names = "odd";  // 4 bytes with the NUL, 1 boolean: odd
  entry.booleans = {1};
  std::string bytes = entry.bytes();
  // Header 12, names 4, one boolean and one padding byte make 18. Cutting the last leaves 17,
  // which must still decode, since padding only serves numbers that follow and there are none.
  ASSERT_EQ(bytes.size(), 12u + 4 + 1 + 1);
  EXPECT_TRUE(decode_entry(bytes.substr(0, bytes.size() - 1)));
}

// Each case breaks one rule in an otherwise valid entry and names the message expected, so a case
// that fails for some other reason is noticed.
TEST(TerminfoDecodeTest, RejectsMalformedEntries) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  std::vector<Case> cases;
  // Overwrites one header word and leaves the sections as they are, so the header no longer
  // matches the bytes behind it.
  auto patched = [](std::size_t word, std::int32_t value) {
    std::string bytes = colour_entry().bytes();
    patch_header(bytes, word, value);
    return bytes;
  };
  // Only -1 stands for an absent section, so -2 is refused in each of the five length words. For
  // the names even -1 is an error, because an entry must have a name.
  for (std::size_t word = 1; word <= 5; ++word) {
    cases.push_back({"section " + std::to_string(word) + " of -2", patched(word, -2),
                     "negative terminfo section length"});
  }
  cases.push_back({"names of length 0", patched(1, 0), "terminfo entry without names"});
  cases.push_back({"absent names", patched(1, -1), "terminfo entry without names"});

  RawEntry not_utf8 = colour_entry();
  not_utf8.names = "bad\xff|name";
  cases.push_back({"names not UTF-8", not_utf8.bytes(), "terminfo names not UTF-8"});

  {
    // The names field loses its NUL but keeps its length.
    RawEntry entry = colour_entry();
    entry.names = "abc";
    std::string bytes = entry.bytes();
    // The names start after the 12-byte header, so offset 12 + 3 is the NUL behind "abc". The
    // header still gives 4 bytes for the names, and the last of them is now a letter.
    bytes[12 + 3] = 'd';
    cases.push_back({"names without NUL", bytes, "terminfo names not terminated"});
  }

  RawEntry booleans = colour_entry();
  booleans.booleans.assign(45, 0);
  cases.push_back({"45 booleans", booleans.bytes(), "too many terminfo booleans"});
  RawEntry numbers = colour_entry();
  numbers.numbers.resize(40, -1);
  cases.push_back({"40 numbers", numbers.bytes(), "too many terminfo numbers"});
  RawEntry strings = colour_entry();
  // Setting index 414 makes 415 strings, one more than the format knows.
  strings.set_string(414, "x");
  cases.push_back({"415 strings", strings.bytes(), "too many terminfo strings"});

  {
    // The last string loses its NUL: the table ends inside its text.
    RawEntry entry = colour_entry();
    std::string bytes = entry.bytes();
    // The final byte of the entry is the NUL of the last string. The table keeps the size given in
    // the header, so the text now runs up to its end.
    bytes.back() = 'x';
    cases.push_back({"string without NUL", bytes, "terminfo string not terminated"});
  }
  {
    // An offset beyond the table, and one that is negative but not -1/-2.
    RawEntry entry;
    entry.set_string(0, "a");
    const std::string bytes = entry.bytes();
    // The file ends with one 2-byte offset and a 2-byte table, so the offset starts 4 bytes before
    // the end.
    const std::size_t offset_at = bytes.size() - 2 - 2;  // one offset, table "a\0"
    // Offset 1 would still be valid, pointing at the NUL and giving an empty string, so the first
    // bad value is 2, just past the table. The offset belongs to string 0, which shows that
    // offsets are checked even for capabilities the description does not hand out.
    for (std::int32_t offset : {2, 3, 1000, -3, -32768}) {
      std::string bad = bytes;
      // Writes the offset low byte first: 1000 is 0x03e8 and becomes e8 03, and -3 becomes fd ff.
      // Going through an unsigned type keeps the shift and mask well defined for negative values.
      bad[offset_at] = static_cast<char>(static_cast<std::uint32_t>(offset) & 0xff);
      bad[offset_at + 1] = static_cast<char>((static_cast<std::uint32_t>(offset) >> 8) & 0xff);
      cases.push_back({"offset " + std::to_string(offset), bad, "terminfo string not terminated"});
    }
  }
  {
    std::string bytes = colour_entry().bytes();
    bytes += "trailing data is fine";
    // Bytes after the string table must be accepted, since the extended section written by tic -x
    // lies there.
    ASSERT_TRUE(decode_entry(bytes));
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_entry(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), IoError::Kind::kInvalidData);
    EXPECT_EQ(std::string(decoded.error().message()), c.message);
  }
}

// One description object is decoded into again and again. Success must replace everything in it
// and failure must change nothing, which is what lets a caller keep its old description after an
// error.
TEST(TerminfoDecodeTest, ReplacesTheDescriptionOnlyWhenTheEntryIsValid) {
  RawEntry first = colour_entry();
  first.names = "first";
  first.set_string(testing::kOpIndex, "OP");
  RawEntry second;
  second.names = std::string(600, 's');  // beyond the inline text
  second.set_string(testing::kSetafIndex, "SECOND");
  TerminalDescription description;
  ASSERT_TRUE(description.decode(first.bytes()));
  ASSERT_TRUE(description.decode(second.bytes()));
  // Nothing of the first entry is left.
  EXPECT_EQ(description.names(), second.names);
  EXPECT_EQ(description.string(StringCapability::kSetForeground), OptionalText("SECOND"));
  EXPECT_EQ(description.string(StringCapability::kOrigPair), std::nullopt);
  EXPECT_EQ(description.number(NumberCapability::kMaxColors), std::nullopt);

  // Going back from the 600-byte names to short ones also checks that a large entry leaves nothing
  // behind when a small one follows.
  ASSERT_TRUE(description.decode(first.bytes()));
  // "junk" fails at the very start. The other text has valid names and numbers and fails only in
  // its last string, so a decoder that stored fields as it went would already have changed the
  // description.
  for (std::string bad : {std::string("junk"), first.bytes()}) {
    bad.back() = 'x';  // the last string loses its NUL
    ASSERT_FALSE(description.decode(bad));
    EXPECT_EQ(description.names(), "first");
    EXPECT_EQ(description.string(StringCapability::kSetForeground), OptionalText(kSetaf));
    EXPECT_EQ(description.string(StringCapability::kOrigPair), OptionalText("OP"));
    EXPECT_EQ(description.number(NumberCapability::kMaxColors), 8);
  }
}

// The size adds up from the format's limits: header 12, names 32767 with the NUL, 44 booleans and
// 1 padding byte make 32824. Then 39 numbers of 4 bytes add 156, 414 offsets add 828 and the table
// adds 32767, in all 66575.
TEST(TerminfoDecodeTest, AcceptsTheLargestEntryTheFormatAllows) {
  RawEntry entry = colour_entry();
  entry.wide = true;
  entry.names = std::string(32766, 'n');
  entry.booleans.assign(44, 1);
  entry.numbers.resize(39, 7);
  entry.set_number(testing::kColorsIndex, 256);
  // The last string fills the table up to its largest size, 32767 bytes.
  const std::size_t others = std::strlen("\x1b[m") + std::strlen(kSetaf) + std::strlen(kSetab) + 3;
  // The three other strings take 3 + 9 + 9 characters and 3 NULs, 24 bytes. The filler gets 32767
  // - 24 - 1 = 32742 characters, the 1 being its own NUL.
  entry.set_string(413, std::string(32767 - others - 1, 'z'));
  const std::string bytes = entry.bytes();
  ASSERT_EQ(bytes.size(), 66575u);
  auto decoded = decode_entry(bytes);
  ASSERT_TRUE(decoded) << describe(decoded);
  EXPECT_EQ(decoded.value().names(), entry.names);
  EXPECT_EQ(decoded.value().number(NumberCapability::kMaxColors), 256);
  EXPECT_EQ(decoded.value().string(StringCapability::kSetBackground), OptionalText(kSetab));
}

// --- Reading files --------------------------------------------------------

TEST(TerminfoFileTest, RejectsWhatIsNotARegularFile) {
  const TempDir dir;
  make_dir(dir.file("directory"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // The FIFO has no writer: an open or read that waits would hang here.
  for (const std::string& path :
       {dir.file("directory"), dir.file("fifo"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto loaded = read_entry_file(path);
    ASSERT_FALSE(loaded);
    EXPECT_STREQ(loaded.error().message(), "terminfo entry is not a regular file");
  }
  auto missing = read_entry_file(dir.file("missing"));
  ASSERT_FALSE(missing);
  // A missing file keeps its system error, unlike the wrong file types above, which get a message
  // of the loader's own.
  EXPECT_EQ(missing.error(), IoError::from_errno(ENOENT));
}

// A colour entry of exactly `size` bytes whose setab, the last string of
// its table, shows whether the whole file was read. Large sizes need long
// names, the table alone being limited to 32767 bytes.
RawEntry entry_of_size(std::size_t size) {
  // Measures the entry with an empty filler in place and then makes the filler longer by the
  // difference. The offset and the NUL of the filler are already counted in the first size, so
  // each added character adds exactly one byte.
  RawEntry entry = colour_entry();
  entry.names = size > 33000 ? std::string(32766, 'n') : "sized";
  entry.set_string(0, "");
  const std::size_t bare = entry.bytes().size();
  // The difference below is unsigned, so a size smaller than the bare entry would wrap round to a
  // huge filler.
  EXPECT_GE(size, bare);
  entry.set_string(0, std::string(size - bare, 'f'));
  EXPECT_EQ(entry.bytes().size(), size);
  return entry;
}

TEST(TerminfoFileTest, ReadsEntriesOfEverySizeToTheirEnd) {
  // Each side of every power of two from 4 KiB to 64 KiB: whatever sizes
  // the reader's buffers have, some case ends just before, at and after
  // one, and some make it grow more than once.
  std::vector<std::size_t> sizes;
  // Runs over 4096, 8192, 16384, 32768 and 65536, which gives 15 sizes; 1000 is added as one that
  // lies below them all.
  for (std::size_t power = 4096; power <= 65536; power *= 2) {
    sizes.insert(sizes.end(), {power - 1, power, power + 1});
  }
  sizes.push_back(1000);
  const TempDir dir;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const RawEntry entry = entry_of_size(size);
    write_file(dir.file("entry"), entry.bytes());
    auto loaded = read_entry_file(dir.file("entry"));
    ASSERT_TRUE(loaded) << describe(loaded);
    EXPECT_EQ(loaded.value().names(), entry.names);
    // setab ends the string table, so it comes out right only if the last bytes of the file were
    // read and put in their place.
    EXPECT_EQ(loaded.value().string(StringCapability::kSetBackground), OptionalText(kSetab));
  }
}

TEST(TerminfoFileTest, FilesOfTheWrongSize) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string outcome;
  };
  std::string at_bound = colour_entry().bytes();
  // Pads a valid entry to exactly the bound, so that only the size of the file decides between
  // this case and the two larger ones.
  at_bound.resize(kMaxTerminfoFileSize, 'x');  // an entry with data after it
  // The bound itself is allowed: a file of kMaxTerminfoFileSize bytes loads, and one more byte is
  // an error even though a complete entry stands at its start. The entry cut at 39999 bytes lacks
  // only its final NUL and is reported as ending early.
  const std::vector<Case> cases = {
      {"empty", "", "error: terminfo entry ends early"},
      {"header only", colour_entry().bytes().substr(0, 12), "error: terminfo entry ends early"},
      {"cut short", entry_of_size(40000).bytes().substr(0, 39999),
       "error: terminfo entry ends early"},
      {"up to the bound", at_bound, "loaded"},
      {"past the bound", at_bound + "x", "error: file too large"},
      {"far past the bound", at_bound + at_bound, "error: file too large"},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("entry"), c.bytes);
    EXPECT_EQ(describe(read_entry_file(dir.file("entry"))), c.outcome);
  }
}

// A process started with `bytes` as its environment, so that
// /proc/PID/environ holds exactly them: a regular file for which fstat
// gives the size 0. `bytes` must end with a NUL.
class EnvironFile {
 public:
  // Splits the bytes at their NULs into environment strings, which the kernel lays out again one
  // after another, each with its NUL. The result in /proc is therefore the same sequence of bytes,
  // binary header included.
  explicit EnvironFile(const std::string& bytes) {
    std::vector<std::string> strings;
    // Two NULs in a row give an empty string, which must be kept so that its NUL comes back: "a",
    // NUL, NUL, "b", NUL becomes "a", "" and "b". The final NUL is required because the loop
    // advances from one NUL to the next and ends only when it steps past the last.
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t nul = bytes.find('\0', at);
      strings.push_back(bytes.substr(at, nul - at));
      at = nul + 1;
    }
    std::vector<char*> envp;
    // The pointers are taken once the vector of strings is complete, since adding to it could move
    // the strings. They point into it, so it has to live until the exec.
    for (auto& text : strings) envp.push_back(text.data());
    envp.push_back(nullptr);
    char sleep_name[] = "sleep";
    // The sleep is killed by the destructor; the limit of a minute ends it anyway if the test
    // program dies first.
    char seconds[] = "60";
    char* argv[] = {sleep_name, seconds, nullptr};
    // The reading end sees the end of the file once the exec has closed
    // the writing end. The kernel records where the new environment lies
    // a little after that, so environ is read until it shows it.
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_ = ::fork();
    // Everything the child needs was prepared before the fork, so it only calls execve, or _exit
    // when that fails. Plain exit would run the exit handlers of the test program a second time.
    if (pid_ == 0) {
      ::execve("/bin/sleep", argv, envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    char byte;
    // A result of 0 is the end of the pipe, which comes when the last writing end is closed. The
    // parent closes its own copy first, or it would wait here for itself.
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);
    // Polls about once a millisecond, up to 5000 times, which bounds the wait to some seconds; the
    // check after it reports a process that never showed the bytes.
    for (int tries = 0; tries < 5000 && read_file(path()) != bytes; ++tries) ::usleep(1000);
    EXPECT_EQ(read_file(path()), bytes);
  }
  ~EnvironFile() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and wait for the same process a second time.
  EnvironFile(const EnvironFile&) = delete;
  EnvironFile& operator=(const EnvironFile&) = delete;

  std::string path() const { return "/proc/" + std::to_string(pid_) + "/environ"; }

 private:
  pid_t pid_ = -1;
};

// The reader may not take the size 0 from fstat for an empty file; it has to read until the end.
// The stat checks first make sure that the file really is regular and claims to be empty, without
// which the test would show nothing new.
TEST(TerminfoFileTest, ReadsAFileWhoseSizeIsGivenAsZero) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{40000}}) {
    SCOPED_TRACE(size);
    const RawEntry entry = entry_of_size(size);
    const EnvironFile file(entry.bytes());
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    ASSERT_TRUE(S_ISREG(status.st_mode));
    ASSERT_EQ(status.st_size, 0);
    auto loaded = read_entry_file(file.path());
    ASSERT_TRUE(loaded) << describe(loaded);
    EXPECT_EQ(loaded.value().names(), entry.names);
    EXPECT_EQ(loaded.value().string(StringCapability::kSetBackground), OptionalText(kSetab));
  }
}

// A scripted read(2) that serves `content` whatever the descriptor holds:
// each call takes the next step. A positive step hands over at most that
// many bytes, a negative one fails with that errno; past the script every
// call hands over all it can. The end of `content` is the end of the file.
struct ReadScript {
  std::string content;
  std::vector<int> steps;
  // Index of the step the next call takes; it stops at the end of steps.
  std::size_t next = 0;
  // Bytes handed over so far, which is also the position in content where the next call continues.
  std::size_t served = 0;
  std::size_t calls = 0;
};
// The read function has the plain signature of read(2), with no room for a context argument, so
// the script reaches it through this pointer. The test sets it before each load and clears it
// afterwards.
ReadScript* g_read_script = nullptr;

ssize_t scripted_read(int, void* data, std::size_t size) {
  ReadScript& s = *g_read_script;
  ++s.calls;
  // Once the steps are used up the step equals the size asked for, so it no longer limits the
  // call.
  const int step = s.next < s.steps.size() ? s.steps[s.next++] : static_cast<int>(size);
  if (step < 0) {
    errno = -step;
    return -1;
  }
  // The smallest of three limits wins: with room for 4096 bytes, a step of 5 and 100 bytes left, 5
  // are copied. When nothing is left the count is 0, which the reader takes as the end of the
  // file. No script contains a step of 0, which would look the same.
  const std::size_t count =
      std::min({size, static_cast<std::size_t>(step), s.content.size() - s.served});
  std::memcpy(data, s.content.data() + s.served, count);
  s.served += count;
  return static_cast<ssize_t>(count);
}

// A read may return less than asked for or be interrupted before it delivers anything. Both must
// be continued without losing or repeating a byte, while any other error ends the load with its
// errno.
TEST(TerminfoFileTest, ReadsThroughInterruptedAndShortReads) {
  const std::string small = colour_entry().bytes();
  const std::string large = entry_of_size(40000).bytes();
  struct Case {
    std::string name;
    std::string content;
    std::vector<int> steps;
    std::string outcome;
  };
  // The steps of the large entry reach 4096 bytes exactly with 4095 + 1 and then go one further,
  // so pieces end just before, at and after that size. The "failing" row hands over 10 bytes
  // before EIO, and these must not lead to a result.
  const std::vector<Case> cases = {
      {"all at once", small, {}, "loaded"},
      {"byte by byte", small, std::vector<int>(small.size(), 1), "loaded"},
      {"interrupted", small, {-EINTR, 5, -EINTR, -EINTR, 7}, "loaded"},
      {"interrupted at the end", small, {1000, -EINTR}, "loaded"},
      {"large in pieces", large, {4095, 1, 1, 9000, -EINTR, 3}, "loaded"},
      {"failing", small, {10, -EIO}, "error: errno " + std::to_string(EIO)},
      {"failing at once", small, {-EACCES}, "error: errno " + std::to_string(EACCES)},
      {"past the bound",
       std::string(kMaxTerminfoFileSize + 5000, 'x'),
       {},
       "error: file too large"},
  };
  // The descriptor is an empty regular file: only the script gives bytes.
  const TempDir dir;
  write_file(dir.file("empty"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the content and the steps are given; the position and the counters start at 0 for each
    // case.
    ReadScript script{c.content, c.steps};
    g_read_script = &script;
    const int fd = ::open(dir.file("empty").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TerminalDescription description;
    const Result<void> read = read_open_terminfo_file(fd, description, &scripted_read);
    ::close(fd);
    g_read_script = nullptr;
    if (read) {
      EXPECT_EQ(c.outcome, "loaded");
      // All the content has to be asked for, so a reader that stops early is noticed even when the
      // decoder is satisfied.
      EXPECT_EQ(script.served, c.content.size());
      EXPECT_EQ(description.string(StringCapability::kSetBackground), OptionalText(kSetab));
    } else if (read.error().kind() == IoError::Kind::kOs) {
      EXPECT_EQ("error: errno " + std::to_string(read.error().os_code()), c.outcome);
    } else {
      EXPECT_EQ(std::string("error: ") + read.error().message(), c.outcome);
      // Reading stops one byte past the bound.
      EXPECT_EQ(script.served, kMaxTerminfoFileSize + 1);
    }
  }
}

TEST(TerminfoFileTest, LoadsWithASmallStack) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer through a macro, Clang through __has_feature. The latter is tested
  // in a nested condition because a compiler without it could not parse the call.
  GTEST_SKIP() << "the sanitizer runtime needs a larger stack of its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer runtime needs a larger stack of its own";
#endif
#endif
  PROCTOR_NEED_PROGRAM(PROCTOR_PRLIMIT, "util-linux");
  // The whole executable with colour under a 32 KiB stack limit, with an
  // entry that fits the reader's stack buffer, one that does not, and the
  // system's xterm-256color when there is one.
  const TempDir dir;
  // The entries are called size1000 and size40000, so the search looks for them in the directory
  // "s". It goes by the file name; the names stored inside these entries are different.
  make_dir(dir.file("s"));
  for (const std::size_t size : {std::size_t{1000}, std::size_t{40000}}) {
    RawEntry entry = entry_of_size(size);
    write_file(dir.file("s/size" + std::to_string(size)), entry.bytes());
  }
  // The last environment points HOME at a directory without .terminfo, so the search goes on to
  // the system directories.
  const std::vector<std::vector<std::string>> environments = {
      {"TERM=size1000", "TERMINFO=" + dir.path()},
      {"TERM=size40000", "TERMINFO=" + dir.path()},
      {"TERM=xterm-256color", "HOME=" + dir.path()},
  };
  for (const auto& env : environments) {
    SCOPED_TRACE(env[0]);
    testing::ChildProcess spec;
    spec.program = PROCTOR_PRLIMIT;
    spec.args = {"prlimit", "--stack=32768", testing::proctor_path(), "--color", "always"};
    spec.env = env;
    const testing::ProcessResult result = testing::run_process(spec);
    // A stack overflow would end the process with a signal, so this is checked apart from the exit
    // status.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // ESC[32m is setaf expanded for colour 2, so the output shows that the entry was loaded and
    // used, not merely that the program survived.
    EXPECT_NE(result.out.find("\x1b[32mok"), std::string::npos) << result.out;
  }
}

// --- Searching the directories --------------------------------------------

// A set of terminfo directories, each holding entries whose setaf tells
// them apart.
class SearchTest : public ::testing::Test {
 protected:
  // Writes an entry called `name` into `directory`/`subdirectory`.
  std::string add_entry(const std::string& directory, const std::string& subdirectory,
                        const std::string& name, const std::string& marker) {
    const std::string sub = directory + "/" + subdirectory;
    // Creates each missing parent in turn. The scan starts at the slash behind the root directory,
    // so for root/home/.terminfo/t it makes root/home and root/home/.terminfo, and the last
    // component follows after the loop. Errors are ignored because several entries may share
    // directories; a real failure shows when the file is written.
    for (std::size_t slash = root_.path().size(); slash != std::string::npos;
         slash = sub.find('/', slash + 1)) {
      ::mkdir(sub.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(sub.c_str(), 0755);
    RawEntry entry = colour_entry();
    entry.names = name;
    entry.set_string(testing::kSetafIndex, marker);
    write_file(sub + "/" + name, entry.bytes());
    return sub + "/" + name;
  }

  // Which marker the search finds, or the error.
  std::string found(const FakeEnvironment& env, std::string_view name) {
    // An entry that was found must have a setaf, since its text is taken without a check. Those
    // written by add_entry do, as it stores the marker there.
    auto loaded = find_entry(env, name);
    if (!loaded) return describe(loaded);
    return std::string(*loaded.value().string(StringCapability::kSetForeground));
  }

  std::string dir(const std::string& name) const { return root_.file(name); }

  TempDir root_;
};

// The order is TERMINFO, then TERMINFO_DIRS or the home directory. TERMINFO only adds a first
// place to look: when the entry is not there, or the variable is empty, the rest is still
// searched.
TEST_F(SearchTest, TerminfoComesFirst) {
  add_entry(dir("a"), "t", "term", "A");
  add_entry(dir("b"), "t", "term", "B");
  add_entry(dir("home") + "/.terminfo", "t", "term", "H");
  EXPECT_EQ(found({{"TERMINFO", dir("a")}, {"TERMINFO_DIRS", dir("b")}}, "term"), "A");
  EXPECT_EQ(found({{"TERMINFO", dir("a")}, {"HOME", dir("home")}}, "term"), "A");
  // Without the entry there, the search goes on.
  EXPECT_EQ(found({{"TERMINFO", dir("none")}, {"TERMINFO_DIRS", dir("b")}}, "term"), "B");
  EXPECT_EQ(found({{"TERMINFO", dir("none")}, {"HOME", dir("home")}}, "term"), "H");
  EXPECT_EQ(found({{"TERMINFO", ""}, {"TERMINFO_DIRS", dir("b")}}, "term"), "B");
}

TEST_F(SearchTest, TerminfoMayHoldAnyBytes) {
  // The bytes ff fe are not valid UTF-8. TERMINFO is used as a path all the same, whereas a
  // TERMINFO_DIRS that is not UTF-8 counts as unset.
  const std::string odd = dir("odd\xff\xfe");
  add_entry(odd, "t", "term", "ODD");
  EXPECT_EQ(found({{"TERMINFO", odd}}, "term"), "ODD");
}

TEST_F(SearchTest, TerminfoDirsInOrderAndNothingElse) {
  add_entry(dir("a"), "t", "term", "A");
  add_entry(dir("b"), "t", "term", "B");
  add_entry(dir("b"), "o", "other", "B-OTHER");
  add_entry(dir("home") + "/.terminfo", "h", "homeonly", "H");
  struct Case {
    std::string dirs;
    std::string name;
    std::string expected;
  };
  const std::string not_found = "error: no terminfo entry found";
  const std::vector<Case> cases = {
      {dir("a") + ":" + dir("b"), "term", "A"},
      {dir("b") + ":" + dir("a"), "term", "B"},
      {dir("none") + ":" + dir("b"), "term", "B"},
      {dir("a") + ":" + dir("b"), "other", "B-OTHER"},
      {dir("a"), "other", not_found},
      // The home directory and the fixed directories are not searched.
      {dir("a"), "homeonly", not_found},
      {dir("a"), "xterm-256color", not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dirs + " " + c.name);
    // HOME is set in each case and holds an entry of its own, so a search that went on past the
    // listed directories could find something there.
    EXPECT_EQ(found({{"TERMINFO_DIRS", c.dirs}, {"HOME", dir("home")}}, c.name), c.expected);
  }
}

// An entry name that exists in /usr/share/terminfo, found by listing it.
std::optional<std::string> some_usr_share_entry() {
  DIR* letters = ::opendir("/usr/share/terminfo/v");
  if (letters == nullptr) return std::nullopt;
  std::optional<std::string> name;
  while (dirent* e = ::readdir(letters)) {
    // Passes over "." and ".." and takes whichever entry the directory lists first, as the test
    // only needs one that exists.
    if (e->d_name[0] == 'v') {
      // Assigning to the optional string copies the name, which must outlive closedir.
      name = e->d_name;
      break;
    }
  }
  ::closedir(letters);
  return name;
}

TEST_F(SearchTest, EmptyTerminfoDirsPiecesStandForUsrShareTerminfo) {
  const auto name = some_usr_share_entry();
  if (!name) GTEST_SKIP() << "no entries in /usr/share/terminfo/v";
  auto direct = read_entry_file("/usr/share/terminfo/v/" + *name);
  ASSERT_TRUE(direct) << describe(direct);
  const std::string expected(direct.value().names());
  // The values place the empty piece alone, twice, at the end, at the start and in the middle. A
  // variable that is set but empty counts as one empty piece, not as unset.
  for (const std::string& dirs : {std::string(""), std::string(":"), dir("none") + ":",
                                  ":" + dir("none"), dir("none") + "::" + dir("none")}) {
    SCOPED_TRACE("TERMINFO_DIRS=" + dirs);
    auto loaded = find_entry(FakeEnvironment{{"TERMINFO_DIRS", dirs}}, *name);
    ASSERT_TRUE(loaded) << describe(loaded);
    EXPECT_EQ(loaded.value().names(), expected);
  }
  // The same name is not found without an empty piece, which shows that the hits above came from
  // the empty pieces and not from some other directory.
  EXPECT_FALSE(find_entry(FakeEnvironment{{"TERMINFO_DIRS", dir("none")}}, *name));
}

TEST_F(SearchTest, TerminfoDirsThatIsNotUtf8IsUnset) {
  add_entry(dir("home") + "/.terminfo", "t", "term", "H");
  // A valid TERMINFO_DIRS would keep the home directory out of the search, so finding "H" shows
  // that the variable was ignored altogether.
  EXPECT_EQ(found({{"TERMINFO_DIRS", "\xff"}, {"HOME", dir("home")}}, "term"), "H");
}

TEST_F(SearchTest, HomeTerminfoComesBeforeTheSystemDirectories) {
  add_entry(dir("home") + "/.terminfo", "x", "xterm-256color", "HOME");
  EXPECT_EQ(found({{"HOME", dir("home")}}, "xterm-256color"), "HOME");
  // Without it there, the system's entry is found.
  auto system = find_entry(FakeEnvironment{{"HOME", dir("nohome")}}, "xterm-256color");
  ASSERT_TRUE(system) << describe(system);
  // "xterm-256color" has 14 characters and the bar is the 15th, so the entry must carry exactly
  // this as its first name.
  EXPECT_EQ(system.value().names().substr(0, 15), "xterm-256color|");
}

TEST_F(SearchTest, EmptyOrMissingHomeStillReachesTheSystemDirectories) {
  for (const auto& env :
       {FakeEnvironment{{"HOME", ""}}, FakeEnvironment{}, FakeEnvironment{{"HOME", "\xff"}}}) {
    auto system = find_entry(env, "xterm-256color");
    ASSERT_TRUE(system) << describe(system);
  }
}

// An entry may lie under its first character or under the hexadecimal code of it; x is 0x78.
// Within one directory the character is tried first, but both forms are tried before the next
// directory.
TEST_F(SearchTest, LetterDirectoryBeforeHexDirectory) {
  add_entry(dir("a"), "78", "xhex", "HEX");
  EXPECT_EQ(found({{"TERMINFO", dir("a")}}, "xhex"), "HEX");
  add_entry(dir("a"), "x", "xhex", "LETTER");
  EXPECT_EQ(found({{"TERMINFO", dir("a")}}, "xhex"), "LETTER");
  // A hex candidate in an earlier directory beats a letter one in a later.
  add_entry(dir("b"), "78", "xboth", "B-HEX");
  add_entry(dir("c"), "x", "xboth", "C-LETTER");
  EXPECT_EQ(found({{"TERMINFO_DIRS", dir("b") + ":" + dir("c")}}, "xboth"), "B-HEX");
}

TEST_F(SearchTest, HexNameOfTheFirstCharacter) {
  struct Case {
    std::string name;
    std::string subdirectory;
  };
  // The directory is the code point of the first character in lower-case hex without leading
  // zeros, not its bytes: c3 bc decodes to U+00FC and gives "fc", and the control character 1
  // gives "1". That control literal is split in two because the c of "control" would otherwise be
  // read as part of the hex escape.
  const std::vector<Case> cases = {
      {"A-upper", "41"},
      {"0digit", "30"},
      {"\x01"
       "control",
       "1"},
      {"\xc3\xbc-term", "fc"},
      {"\xe2\x82\xac-euro", "20ac"},
      {"\xf0\x9f\x98\x80-emoji", "1f600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subdirectory);
    add_entry(dir("hex"), c.subdirectory, c.name, c.subdirectory);
    EXPECT_EQ(found({{"TERMINFO", dir("hex")}}, c.name), c.subdirectory);
  }
  // The letter directory of a multi-byte character is the whole character.
  add_entry(dir("letter"), "\xc3\xbc", "\xc3\xbc-term", "LETTER");
  EXPECT_EQ(found({{"TERMINFO", dir("letter")}}, "\xc3\xbc-term"), "LETTER");
}

// Once something exists at a candidate path, the search ends there, even with an error. The broken
// directory comes first and the good one second, so "GOOD" means that the candidate was passed
// over and an error means that it was taken.
TEST_F(SearchTest, FirstExistingCandidateEndsTheSearch) {
  add_entry(dir("good"), "t", "term", "GOOD");
  const FakeEnvironment env{{"TERMINFO", dir("bad")}, {"TERMINFO_DIRS", dir("good")}};
  make_dir(dir("bad"));
  make_dir(dir("bad") + "/t");

  // 64 bytes are more than the 12 of a header, so the refusal is due to the magic and not to the
  // length.
  write_file(dir("bad") + "/t/term", std::string(64, 'c'));
  EXPECT_EQ(found(env, "term"), "error: not a terminfo entry");
  ASSERT_EQ(::unlink((dir("bad") + "/t/term").c_str()), 0);

  make_dir(dir("bad") + "/t/term");
  EXPECT_EQ(found(env, "term"), "error: terminfo entry is not a regular file");
  ASSERT_EQ(::rmdir((dir("bad") + "/t/term").c_str()), 0);

  // The FIFO has no writer, so the check of the file type must come without waiting for one.
  ASSERT_EQ(::mkfifo((dir("bad") + "/t/term").c_str(), 0644), 0);
  EXPECT_EQ(found(env, "term"), "error: terminfo entry is not a regular file");
  ASSERT_EQ(::unlink((dir("bad") + "/t/term").c_str()), 0);

  // A dangling symbolic link is no candidate.
  ASSERT_EQ(::symlink("nowhere", (dir("bad") + "/t/term").c_str()), 0);
  EXPECT_EQ(found(env, "term"), "GOOD");
  ASSERT_EQ(::unlink((dir("bad") + "/t/term").c_str()), 0);

  // A file where the directory should be hides nothing.
  ASSERT_EQ(::rmdir((dir("bad") + "/t").c_str()), 0);
  write_file(dir("bad") + "/t", "a file");
  EXPECT_EQ(found(env, "term"), "GOOD");
}

TEST_F(SearchTest, UnreadableCandidateEndsTheSearchUnlessUnexaminable) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  add_entry(dir("good"), "t", "term", "GOOD");
  const std::string locked = add_entry(dir("locked"), "t", "term", "LOCKED");
  const FakeEnvironment env{{"TERMINFO", dir("locked")}, {"TERMINFO_DIRS", dir("good")}};
  // A file without permissions can still be examined through its directory, so it counts as
  // existing, and the failure to open it ends the search. Below, the directory itself is closed,
  // the file cannot even be examined and the search moves on.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(found(env, "term"), "error: errno " + std::to_string(EACCES));
  ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
  // A directory that cannot be searched is skipped.
  ASSERT_EQ(::chmod((dir("locked") + "/t").c_str(), 0), 0);
  EXPECT_EQ(found(env, "term"), "GOOD");
  // Gives back the permissions so that the temporary tree can be removed.
  ASSERT_EQ(::chmod((dir("locked") + "/t").c_str(), 0755), 0);
}

TEST_F(SearchTest, NamesThatAreNotEntryNamesFindNothing) {
  make_dir(dir("db"));
  add_entry(dir("db"), "t", "term", "TERM");
  // Paths that would reach the entry above if the name were taken as is.
  write_file(dir("db") + "/file", colour_entry().bytes());
  // With TERMINFO one level deeper, a name such as "../file" has "." as its first character and
  // would give db/t/./../file, which is db/file and exists. The names must therefore be refused
  // before a path is made of them.
  const FakeEnvironment env{{"TERMINFO", dir("db") + "/t"}};
  // Shows that the entry is found under its proper name, so the failures below are due to the
  // names.
  EXPECT_EQ(found({{"TERMINFO", dir("db")}}, "term"), "TERM");
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("t/term"),
        std::string("./term"), std::string("../file"), std::string("/etc/passwd"),
        std::string("term\0", 5)}) {
    SCOPED_TRACE(name);
    auto loaded = find_entry(env, name);
    ASSERT_FALSE(loaded);
  }
}

TEST(PasswordFileTest, HomeOfTheFirstLineWithTheUser) {
  const std::string file =
      "root:x:0:0:root:/root:/bin/bash\n"
      "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
      "me:x:1000:1000:Me,,,:/home/me:/bin/sh\n"
      "again:x:1000:1000::/home/again:/bin/sh\n"
      "1001:x:7:7::/home/seven:/bin/sh\n"
      "short:x:1002:1002:gecos\n"
      "noshell:x:1003:1003::/home/noshell\n"
      "emptyhome:x:1004:1004:::/bin/sh\n"
      "later:x:1004:1004::/home/later:/bin/sh\n"
      "+::::::\n"
      "zeros:x:0001005:1005::/home/zeros:/bin/sh\n"
      "letters:x:10a6:1006::/home/letters:/bin/sh\n"
      "huge:x:42949672960:1::/home/huge:/bin/sh\n"
      "last:x:1007:1007::/home/last:/bin/sh";
  struct Case {
    uid_t uid;
    std::optional<std::string_view> home;
  };
  // The uid is compared as a number and has to be all digits: 0001005 matches 1005, while 10a6
  // matches neither 1006 nor 106. For 1004 the first line decides although its home is empty; the
  // home in the line after it is not used.
  const std::vector<Case> cases = {
      {0, "/root"},
      {1, "/usr/sbin"},
      {1000, "/home/me"},    // the first of two lines
      {1001, std::nullopt},  // a name is no uid
      {7, "/home/seven"},
      {1002, std::nullopt},     // too few fields
      {1003, "/home/noshell"},  // the shell may be left out
      {1004, std::nullopt},     // an empty home ends the look-up
      {1005, "/home/zeros"},
      {1006, std::nullopt},
      {106, std::nullopt},
      {1007, "/home/last"},  // no final newline
      {4242, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(password_file_home(file, c.uid), c.home);
  }
  // An empty file and one with only blank lines have no user, not even uid 0, so an empty field is
  // not taken for a zero.
  EXPECT_EQ(password_file_home("", 0), std::nullopt);
  EXPECT_EQ(password_file_home("\n\n", 0), std::nullopt);
}

// --- The description for TERM ---------------------------------------------

TEST(LoadDescriptionTest, FallsBackToCygwinOnlyUnderMintty) {
  const TempDir dir;
  struct Case {
    std::string name;
    FakeEnvironment env;
    bool cygwin;
  };
  // A TERMINFO_DIRS with only this missing directory keeps the search away from the home and
  // system directories, so the result does not depend on the machine.
  const std::string none = dir.file("none");
  // The fallback needs two things: a TERM that is set and valid UTF-8, though it may be empty or
  // no possible entry name, and MSYSCON equal to "mintty.exe" to the letter. "mintty" and the same
  // name with a trailing space do not count.
  const std::vector<Case> cases = {
      {"TERM unset", {{"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", none}}, false},
      {"TERM not UTF-8",
       {{"TERM", "x\xff"}, {"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", none}},
       false},
      {"TERM empty", {{"TERM", ""}, {"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", none}}, true},
      {"no entry", {{"TERM", "nope"}, {"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", none}}, true},
      {"slash", {{"TERM", "x/y"}, {"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", none}}, true},
      {"no MSYSCON", {{"TERM", "nope"}, {"TERMINFO_DIRS", none}}, false},
      {"other MSYSCON", {{"TERM", "nope"}, {"MSYSCON", "mintty"}, {"TERMINFO_DIRS", none}}, false},
      {"MSYSCON with more",
       {{"TERM", "nope"}, {"MSYSCON", "mintty.exe "}, {"TERMINFO_DIRS", none}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalDescription description;
    ASSERT_EQ(load_terminal_description(c.env, description), c.cygwin);
    // When the load gives false the new description stays empty, which shows as empty names.
    EXPECT_EQ(description.names(), c.cygwin ? "cygwin" : "");
  }
}

TEST(LoadDescriptionTest, FoundEntryWinsOverTheFallback) {
  const TempDir dir;
  ::mkdir(dir.file("t").c_str(), 0755);
  RawEntry entry = colour_entry();
  entry.names = "term";
  write_file(dir.file("t/term"), entry.bytes());
  const FakeEnvironment mintty{
      {"TERM", "term"}, {"TERMINFO", dir.path()}, {"MSYSCON", "mintty.exe"}};
  TerminalDescription found;
  ASSERT_TRUE(load_terminal_description(mintty, found));
  EXPECT_EQ(found.names(), "term");
  // A corrupt entry falls back as a missing one does.
  write_file(dir.file("t/term"), "junk");
  TerminalDescription fallback;
  ASSERT_TRUE(load_terminal_description(mintty, fallback));
  EXPECT_EQ(fallback.names(), "cygwin");
  // Without the fallback, a description that was already there stays.
  ASSERT_FALSE(load_terminal_description(
      FakeEnvironment{{"TERM", "term"}, {"TERMINFO", dir.path()}}, found));
  // The entry on disk is junk by now, and without MSYSCON there is no fallback, so the load gives
  // false and must leave the earlier description as it was.
  EXPECT_EQ(found.names(), "term");
  EXPECT_EQ(found.string(StringCapability::kSetForeground), OptionalText(kSetaf));
}

// The built-in description has no sgr and no op, so its reset rests on sgr0 alone, here ESC[0m. It
// has both setaf and setab, which is why its 8 colours count.
TEST(LoadDescriptionTest, BuiltinCygwinDescription) {
  const TerminalDescription d = TerminalDescription::builtin_cygwin();
  EXPECT_EQ(d.names(), "cygwin");
  EXPECT_EQ(d.number(NumberCapability::kMaxColors), 8);
  EXPECT_EQ(d.string(StringCapability::kExitAttributeMode), OptionalText("\x1b[0m"));
  EXPECT_EQ(d.string(StringCapability::kSetForeground), OptionalText("\x1b[3%p1%dm"));
  EXPECT_EQ(d.string(StringCapability::kSetBackground), OptionalText("\x1b[4%p1%dm"));
  EXPECT_EQ(d.string(StringCapability::kSetAttributes), std::nullopt);
  EXPECT_EQ(d.string(StringCapability::kOrigPair), std::nullopt);
  EXPECT_EQ(Terminal(d).color_count(), 8u);
}

// --- Terminal colour operations -------------------------------------------

Terminal terminal_from(const RawEntry& entry) {
  // Goes through the encoded bytes, so the terminal operations are tested on what the decoder
  // really delivers.
  auto decoded = decode_entry(entry.bytes());
  EXPECT_TRUE(decoded) << describe(decoded);
  return Terminal(std::move(decoded.value()));
}

TEST(TerminalTest, ColourCountNeedsSetafAndSetab) {
  struct Case {
    std::string name;
    std::optional<std::int32_t> colors;
    bool setaf;
    bool setab;
    std::uint32_t expected;
  };
  // A colour count of 0 and a missing one end alike. With either string missing the count is 0
  // even though colors says 8.
  const std::vector<Case> cases = {
      {"all", 8, true, true, 8},       {"no setaf", 8, false, true, 0},
      {"no setab", 8, true, false, 0}, {"no colors", std::nullopt, true, true, 0},
      {"colors#0", 0, true, true, 0},  {"256", 256, true, true, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawEntry entry;
    if (c.colors) entry.set_number(testing::kColorsIndex, *c.colors);
    if (c.setaf) entry.set_string(testing::kSetafIndex, kSetaf);
    if (c.setab) entry.set_string(testing::kSetabIndex, kSetab);
    EXPECT_EQ(terminal_from(entry).color_count(), c.expected);
  }
}

// A colour below the terminal's count is used as it is. A bright one, 8 to 15, that lies beyond
// the count is lowered by 8 and tried again: with 8 colours 10 becomes 2, with 2 colours 9 becomes
// 1, but 10 becomes 2 and is still too high. A colour that does not fit gives false and no output,
// which is not an error.
TEST(TerminalTest, SetTextColorFallsBackFromBrightColours) {
  struct Case {
    std::int32_t colors;
    TerminalColor color;
    std::optional<std::string> expected;  // nothing: no sequence, false
  };
  // With 16 colours 10 needs no fallback and gives ESC[310m, because the simple setaf used here
  // prints the number after the 3 whatever its size.
  const std::vector<Case> cases = {
      {8, 2, "\x1b[32m"},   {8, 7, "\x1b[37m"},       {8, 10, "\x1b[32m"},   {8, 15, "\x1b[37m"},
      {8, 8, "\x1b[30m"},   {8, 16, std::nullopt},    {16, 10, "\x1b[310m"}, {16, 16, std::nullopt},
      {2, 1, "\x1b[31m"},   {2, 2, std::nullopt},     {2, 9, "\x1b[31m"},    {2, 10, std::nullopt},
      {0, 0, std::nullopt}, {256, 200, "\x1b[3200m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colors) + " colors, colour " + std::to_string(c.color));
    RawEntry entry = colour_entry();
    entry.set_number(testing::kColorsIndex, c.colors);
    // Text already in the output must stay in front, which shows that the sequence is appended.
    std::string out = "<";
    auto set = terminal_from(entry).set_text_color(c.color, out);
    ASSERT_TRUE(set);
    EXPECT_EQ(set.value(), c.expected.has_value());
    EXPECT_EQ(out, "<" + c.expected.value_or(""));
  }
}

// The order is sgr0, sgr, op, and the first one present decides. A cancelled sgr0, given here as
// an empty optional, is present with empty text, so the reset succeeds and writes nothing instead
// of going on to op.
TEST(TerminalTest, ResetStyleTakesTheFirstPresentCapability) {
  struct Case {
    std::string name;
    std::map<std::size_t, std::optional<std::string>> strings;
    std::optional<std::string> expected;
  };
  // sgr is expanded with all nine parameters 0: the part that depends on %p1 is left out and %p9%d
  // prints 0, so the text becomes "SGR0".
  const std::vector<Case> cases = {
      {"sgr0",
       {{testing::kSgr0Index, "S0"}, {testing::kSgrIndex, "SGR"}, {testing::kOpIndex, "OP"}},
       "S0"},
      {"sgr", {{testing::kSgrIndex, "SGR%?%p1%t1%;%p9%d"}, {testing::kOpIndex, "OP"}}, "SGR0"},
      {"op", {{testing::kOpIndex, "OP"}}, "OP"},
      {"cancelled sgr0", {{testing::kSgr0Index, std::nullopt}, {testing::kOpIndex, "OP"}}, ""},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawEntry entry;
    for (const auto& [index, text] : c.strings) entry.set_string(index, text);
    std::string out;
    auto reset = terminal_from(entry).reset_style(out);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset.value(), c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or(""));
  }
}

TEST(TerminalTest, MalformedCapabilitiesAreInvalidData) {
  RawEntry entry = colour_entry();
  // %d without a %p before it takes a value from an empty stack, and %z below is no known escape.
  // Both are found only when the string is expanded; the entry itself decodes.
  entry.set_string(testing::kSetafIndex, "\x1b[3%dm");
  entry.set_string(testing::kSgr0Index, "%z");
  const Terminal terminal = terminal_from(entry);
  std::string out;
  auto set = terminal.set_text_color(1, out);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), IoError::Kind::kInvalidData);
  auto reset = terminal.reset_style(out);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().kind(), IoError::Kind::kInvalidData);
  // The setaf has literal text before the faulty escape, so an empty output shows that a failed
  // expansion leaves no half-written sequence behind.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace proctor

// Compares the decoder and the expander with the system terminfo library:
// the expander over a table of parameterized strings and every combination
// of printf flags, the decoder and the expansions over every entry of the
// system database.
//
// Deliberate differences, which the tables below avoid:
//  - "%:+d": the system library has no '+' flag and takes the '+' as the
//    addition operator; here it is printf's '+' flag.
//  - Malformed strings (unknown escapes, %{} or %p0, a width above 10000,
//    stack underflow) are errors here; the system library writes what it
//    can. So are flags or a width on %c, which it ignores.
//  - Some sgr0 strings of the database are malformed (see
//    kMalformedInDatabase): "%!" on an empty stack where "%%!" was meant,
//    a lone "%" at the end. The system library writes what it can; here
//    they are errors.
//  - A string without %p that still converts parameters ("\E[%dm"): the
//    system library pushes the parameters first, as termcap strings need;
//    here it is a pop from an empty stack.
//  - %c of a value whose low byte is zero but the value is not (256): the
//    system library writes a NUL that ends its C string; here it is 0x80
//    like %c of 0.
//  - %s and %l directly after %pN: the system library takes that parameter
//    as a string pointer; here every parameter is a number.
//  - Static variables (%PA..%PZ) keep their values between calls in the
//    system library; here every call starts from zero.
//  - A cancelled string capability (offset -2 in the file) is present and
//    empty here, so that it counts for the colour count and for the reset;
//    the system library reads it as absent.
//  - Entries the system library reads leniently (a string without NUL, a
//    names field without NUL) are rejected here as corrupt.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "terminal/terminfo.h"
#include "terminal/terminfo_entries.h"
#include "terminal/terminfo_loading.h"
#include "terminal/tparm.h"

// Last: <term.h> defines a macro for every capability name.
#include <term.h>

namespace proctor {
namespace {

// The system library keeps pointers to the strings it has analysed; the
// strings given to it live as long as the test program.
const char* intern(std::string_view text) {
  static std::set<std::string>* strings = new std::set<std::string>();
  return strings->emplace(text).first->c_str();
}

std::string system_tparm(std::string_view capability, const TparmParams& p) {
  const char* result = tparm(intern(capability), long{p[0]}, long{p[1]}, long{p[2]}, long{p[3]},
                             long{p[4]}, long{p[5]}, long{p[6]}, long{p[7]}, long{p[8]});
  return result == nullptr ? std::string("<null>") : std::string(result);
}

std::string our_tparm(std::string_view capability, const TparmParams& params) {
  std::string out;
  auto expanded = expand_parameterized(capability, params, out);
  if (!expanded) return std::string("<error: ") + expanded.error().message() + ">";
  return out;
}

std::string visible(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// setupterm needs a terminal; the curses state it builds is all that is
// used.
class SystemLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    null_fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null_fd_, 0);
  }
  static void TearDownTestSuite() { ::close(null_fd_); }

  // Loads `name` from `database` into the system library; false when it
  // does not load there. Hardcopy entries load but make setupterm report an
  // error; the description is still there.
  static bool setup(const std::string& database, const std::string& name) {
    ::setenv("TERMINFO", database.c_str(), 1);
    ::unsetenv("TERMINFO_DIRS");
    int status = 0;
    setupterm(name.c_str(), null_fd_, &status);
    return status == 1 && cur_term != nullptr;
  }
  static void teardown() {
    if (cur_term != nullptr) del_curterm(cur_term);
  }

  static int null_fd_;
};

int SystemLibrary::null_fd_ = -1;

// --- Expander -------------------------------------------------------------

TEST_F(SystemLibrary, ExpanderAgreesOnCapabilityStrings) {
  ASSERT_TRUE(setup("/lib/terminfo", "xterm"));
  const std::vector<std::string> capabilities = {
      "plain text",
      "\x1b[3%p1%dm",
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
      "\x1b[%i%p1%d;%p2%dH",
      "%i%i%p1%d;%p2%d",
      "%p1%p2%p3%p4%p5%p6%p7%p8%p9%d%d%d%d%d%d%d%d%d",
      "%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d %p1%p2%/%d %p1%p2%m%d",
      "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d %p1%!%d",
      "%p1%p2%=%d %p1%p2%<%d %p1%p2%>%d %p1%p2%A%d %p1%p2%O%d",
      "%p1%Pa%p2%Pb%ga%gb%+%d %gz%d",
      "%p1%PC%gC%gC%*%d",
      "%'x'%d %'%'%c %{0}%d %{123}%p1%+%d",
      "%p1%c%p2%c",
      "%{5}%s|%{5}%5s|%{5}%:-3s|%{7}%l%d",
      "%?%p1%t1%e%p2%t2%e%p3%t3%e4%;",
      "%?%p1%t%?%p2%ta%eb%;%e%?%p2%tc%ed%;%;",
      "%?%p1%{3}%>%tbig%;%?%p1%{0}%=%tzero%;",
      "%p1%%d%%%p2%d",
      "\x1b[J$<50>%p1%d$<2*/>",
      "\x1b[0%?%p6%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m"
      "%?%p9%t\x0e%e\x0f%;",
      "\x1b[%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m",
      "%p1%{2}%/%p1%{2}%m%{16}%*%+%d",
      "%p1%{255}%&%c",
  };
  const std::vector<TparmParams> param_sets = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},        {1, 2, 3, 4, 5, 6, 7, 8, 9},
      {7, 0, 1, 0, 1, 0, 1, 0, 1},        {-5, 3, 0, 0, 0, 0, 0, 0, 0},
      {4, 1, 0, 0, 0, 0, 0, 0, 0},        {255, 16, 0, 0, 0, 0, 0, 0, 0},
      {INT_MAX, -2, 0, 0, 0, 0, 0, 0, 0}, {65, 0x1234, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& capability : capabilities) {
    for (const auto& params : param_sets) {
      SCOPED_TRACE(visible(capability) + " with p1=" + std::to_string(params[0]) +
                   " p2=" + std::to_string(params[1]));
      EXPECT_EQ(visible(our_tparm(capability, params)), visible(system_tparm(capability, params)));
    }
  }
  teardown();
}

TEST_F(SystemLibrary, ExpanderAgreesOnPrintfConversions) {
  ASSERT_TRUE(setup("/lib/terminfo", "xterm"));
  const std::vector<std::string> flag_sets = {"", ":", ":-", "#", " ", ":-#", ": ", ":- #", "# "};
  const std::vector<std::string> widths = {"", "0", "1", "5", "05", "012", "00"};
  const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".3", ".12"};
  const std::vector<std::int32_t> values = {0, 1, -1, 7, 8, 255, -42, 100000, INT_MIN, INT_MAX};
  for (const auto& flags : flag_sets) {
    for (const auto& width : widths) {
      for (const auto& precision : precisions) {
        for (const char conversion : {'d', 'o', 'x', 'X', 's'}) {
          const std::string capability = "[%p1%" + flags + width + precision + conversion + "]";
          for (const std::int32_t value : values) {
            if (conversion == 's' && value != 0) continue;
            // %s needs a number that %p does not push as a string.
            const std::string subject =
                conversion == 's' ? "[%{5}%" + flags + width + precision + "s]" : capability;
            SCOPED_TRACE(subject + " of " + std::to_string(value));
            const TparmParams params = {value, 0, 0, 0, 0, 0, 0, 0, 0};
            ASSERT_EQ(our_tparm(subject, params), system_tparm(subject, params));
          }
        }
      }
    }
  }
  teardown();
}

// --- The whole database ---------------------------------------------------

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += visible(text);
  out += '"';
  return out;
}

std::string describe_string(std::optional<std::string_view> text) {
  return text ? quoted(*text) : std::string("absent");
}

std::string describe_system_string(const char* name) {
  char* text = tigetstr(name);
  if (text == nullptr) return "absent";
  // A cancelled capability is present and empty here.
  if (text == reinterpret_cast<char*>(-1)) return quoted("");
  return quoted(text);
}

// The offset stored for string capability `index` in a compiled entry: -1
// absent, -2 cancelled.
int stored_string_offset(const std::string& bytes, std::size_t index) {
  auto word = [&bytes](std::size_t at) {
    const auto low = static_cast<unsigned char>(bytes.at(at));
    const auto high = static_cast<unsigned char>(bytes.at(at + 1));
    return static_cast<std::int16_t>(low | (high << 8));
  };
  const std::size_t number_size = word(0) == 01036 ? 4 : 2;
  auto count = [&word](std::size_t at) -> std::size_t {
    return word(at) < 0 ? 0 : static_cast<std::size_t>(word(at));
  };
  if (index >= count(8)) return -1;
  std::size_t at = 12 + count(2) + count(4);
  at += at % 2;
  at += count(6) * number_size + 2 * index;
  return word(at);
}

// Capability strings of the system database that are malformed, with the
// error the expander gives for them.
const std::pair<std::string_view, std::string_view> kMalformedInDatabase[] = {
    {"\x1b%!1\x1b[m$<2>\x1b%!0", "pop from an empty parameter stack"},
    {"\x1bG0\x1b%", "lone % at the end"},
};

bool known_malformed(std::string_view text, std::string_view error) {
  for (const auto& [malformed, message] : kMalformedInDatabase) {
    if (text == malformed && error == message) return true;
  }
  return false;
}

struct EntryFile {
  std::string database;
  std::string name;
};

std::vector<EntryFile> database_entries() {
  std::vector<EntryFile> entries;
  for (const std::string database : {"/usr/share/terminfo", "/lib/terminfo"}) {
    DIR* top = ::opendir(database.c_str());
    if (top == nullptr) continue;
    while (dirent* letter = ::readdir(top)) {
      if (letter->d_name[0] == '.') continue;
      const std::string letter_dir = database + "/" + letter->d_name;
      DIR* names = ::opendir(letter_dir.c_str());
      if (names == nullptr) continue;
      while (dirent* name = ::readdir(names)) {
        if (name->d_name[0] == '.' && (name->d_name[1] == '\0' || name->d_name[1] == '.')) {
          continue;
        }
        entries.push_back({database, name->d_name});
      }
      ::closedir(names);
    }
    ::closedir(top);
  }
  return entries;
}

TEST_F(SystemLibrary, EveryDatabaseEntryDecodesAndExpandsAlike) {
  const std::vector<EntryFile> entries = database_entries();
  // /lib/terminfo alone has a few dozen; with ncurses-term there are
  // thousands.
  ASSERT_GT(entries.size(), 30u);
  std::size_t compared = 0;
  std::size_t cancelled_strings = 0;
  std::size_t malformed_strings = 0;
  for (const auto& entry : entries) {
    const std::string path = entry.database + "/" + entry.name.substr(0, 1) + "/" + entry.name;
    SCOPED_TRACE(path);
    auto ours = testing::read_entry_file(path);
    ASSERT_TRUE(ours) << "does not load: " << (ours ? "" : ours.error().message());
    if (!setup(entry.database, entry.name)) {
      // setupterm refuses generic entries ("gn", boolean 6) outright; a copy
      // without the flag shows what it would read.
      const testing::TempDir copy;
      std::string bytes = testing::read_file(path).value_or("");
      ASSERT_GT(bytes.size(), 12u);
      const std::size_t names_size =
          static_cast<unsigned char>(bytes.at(2)) + 256u * static_cast<unsigned char>(bytes.at(3));
      const std::size_t generic_at = 12 + names_size + 6;
      ASSERT_LT(generic_at, bytes.size());
      ASSERT_EQ(bytes[generic_at], 1) << "the system library cannot load it";
      bytes[generic_at] = 0;
      ASSERT_EQ(::mkdir(copy.file(entry.name.substr(0, 1)).c_str(), 0755), 0);
      testing::write_file(copy.file(entry.name.substr(0, 1) + "/" + entry.name), bytes);
      ASSERT_TRUE(setup(copy.path(), entry.name)) << "the system library cannot load it";
    }
    const TerminalDescription& d = ours.value();

    const int system_colors = tigetnum("colors");
    EXPECT_EQ(d.number(NumberCapability::kMaxColors).value_or(-1), system_colors);
    struct Kept {
      StringCapability capability;
      const char* name;
      std::size_t index;
    };
    const Kept strings[] = {
        {StringCapability::kSetForeground, "setaf", testing::kSetafIndex},
        {StringCapability::kSetBackground, "setab", testing::kSetabIndex},
        {StringCapability::kExitAttributeMode, "sgr0", testing::kSgr0Index},
        {StringCapability::kSetAttributes, "sgr", testing::kSgrIndex},
        {StringCapability::kOrigPair, "op", testing::kOpIndex},
    };
    const std::string bytes = testing::read_file(path).value_or("");
    for (const auto& kept : strings) {
      const bool cancelled = stored_string_offset(bytes, kept.index) == -2;
      EXPECT_EQ(describe_string(d.string(kept.capability)),
                cancelled ? quoted("") : describe_system_string(kept.name))
          << kept.name;
      if (cancelled) {
        EXPECT_EQ(describe_system_string(kept.name), "absent") << kept.name;
        ++cancelled_strings;
      }
    }

    auto compare_expansion = [&malformed_strings](std::optional<std::string_view> text,
                                                  const TparmParams& params, const char* what) {
      if (!text) return;
      std::string out;
      if (auto expanded = expand_parameterized(*text, params, out);
          !expanded && known_malformed(*text, expanded.error().message())) {
        ++malformed_strings;
        return;
      }
      EXPECT_EQ(visible(our_tparm(*text, params)), visible(system_tparm(*text, params)))
          << what << " with p1=" << params[0] << ": " << visible(*text);
    };
    for (std::int32_t color = 0; color < 16; ++color) {
      const TparmParams params = {color, 0, 0, 0, 0, 0, 0, 0, 0};
      compare_expansion(d.string(StringCapability::kSetForeground), params, "setaf");
      compare_expansion(d.string(StringCapability::kSetBackground), params, "setab");
    }
    compare_expansion(d.string(StringCapability::kSetAttributes), TparmParams{}, "sgr");
    compare_expansion(d.string(StringCapability::kExitAttributeMode), TparmParams{}, "sgr0");
    compare_expansion(d.string(StringCapability::kOrigPair), TparmParams{}, "op");
    teardown();
    ++compared;
  }
  RecordProperty("entries_compared", static_cast<int>(compared));
  RecordProperty("cancelled_strings", static_cast<int>(cancelled_strings));
  RecordProperty("malformed_strings", static_cast<int>(malformed_strings));
}

}  // namespace
}  // namespace proctor

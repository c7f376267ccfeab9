#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/result.h"
#include "base/text.h"

namespace proctor {

/// The numeric capabilities a description keeps.
enum class NumberCapability : unsigned char {
  kMaxColors,  ///< "colors"
};

/// The string capabilities a description keeps.
enum class StringCapability : unsigned char {
  kSetForeground,      ///< "setaf"
  kSetBackground,      ///< "setab"
  kExitAttributeMode,  ///< "sgr0"
  kSetAttributes,      ///< "sgr"
  kOrigPair,           ///< "op"
};

/// A terminal description reduced to the names and the few capabilities
/// the console consults; everything else in an entry is checked while
/// decoding and then dropped.
class TerminalDescription {
 public:
  /// The names field: the names separated by '|', without the final NUL.
  std::string_view names() const;

  /// The value of a numeric capability; nothing when it is absent,
  /// cancelled or negative.
  std::optional<std::int32_t> number(NumberCapability capability) const;

  /// The text of a string capability; nothing when it is absent. A
  /// cancelled capability is present and empty.
  std::optional<std::string_view> string(StringCapability capability) const;

  /// The description used for mintty when no entry can be loaded: names
  /// "cygwin", colors#8, sgr0, setaf and setab as ANSI sequences.
  static TerminalDescription builtin_cygwin();

  /// Replaces this description with the compiled terminfo entry `bytes`,
  /// in the legacy format of term(5), with 16-bit (magic 0432) or 32-bit
  /// (magic 01036) numbers. The extended capabilities that may follow are
  /// not read. Fails with an invalid-data error, and leaves the description
  /// as it was, for a bad magic, a section length below -1, an empty,
  /// non-UTF-8 or unterminated names section, more than 44 booleans, 39
  /// numbers or 414 strings, a string without a NUL inside the string
  /// table, or data that ends before the sections do.
  Result<void> decode(std::string_view bytes);

 private:
  struct Span {
    std::uint32_t offset = 0;
    std::int32_t length = -1;  // -1: absent
  };
  static constexpr std::size_t kKeptStrings = 5;

  void set_string(StringCapability capability, std::string_view text);

  BasicText<512> texts_;  // the names, then the kept strings, back to back
  Span names_;
  std::int32_t max_colors_ = -1;
  std::array<Span, kKeptStrings> strings_{};
};

/// The system call that reads from a descriptor; replaceable so that tests
/// can inject interrupted, short and failing reads.
using RawRead = ssize_t (*)(int fd, void* data, std::size_t size);

/// The longest entry file the loader reads. A valid entry's legacy part
/// takes at most 66575 bytes and extended capabilities may follow it; a
/// longer file is not taken for an entry.
inline constexpr std::size_t kMaxTerminfoFileSize = std::size_t{1} << 20;

/// Reads the file open on `fd` from its offset to its end, however large
/// fstat says it is, and decodes the entry in it into `out`. Fails before
/// reading when it is not a regular file, and with an invalid-data error
/// when it is longer than kMaxTerminfoFileSize. Leaves `fd` open.
Result<void> read_open_terminfo_file(int fd, TerminalDescription& out, RawRead raw = &::read);

/// Opens `path` and decodes the entry in it into `out`. A path that is not
/// a regular file (a directory, FIFO or device) fails without blocking.
Result<void> read_terminfo_file(const char* path, TerminalDescription& out);

/// Searches the terminfo directories configured by `env` for the entry
/// called `name` and loads the first candidate file that exists into
/// `out`. Fails when the name cannot name an entry (empty, ".", "..",
/// containing '/'), when no candidate exists, or when the one found cannot
/// be loaded; `out` is left as it was then.
///
/// Directories, in order: $TERMINFO when present; then, when TERMINFO_DIRS
/// is set, its ':'-separated pieces with each empty piece standing for
/// /usr/share/terminfo; otherwise the home directory's .terminfo ($HOME,
/// or the user's line in /etc/passwd), /etc/terminfo, /lib/terminfo,
/// /usr/share/terminfo and /boot/system/data/terminfo. Within a directory
/// the candidates are {dir}/{c}/{name}, then {dir}/{hex}/{name}, where c is
/// the first character of the name and hex its code point in lowercase hex.
Result<void> find_terminfo_entry(const Environment& env, std::string_view name,
                                 TerminalDescription& out);

/// The home directory of the user `uid` in `passwd`, the text of a password
/// file (passwd(5)): the sixth field of the first line whose third field is
/// `uid` in decimal. Nothing when no line has it or the field is empty.
std::optional<std::string_view> password_file_home(std::string_view passwd, uid_t uid);

/// Loads the description for the terminal named by TERM into `out`: the
/// entry found for it; else, when MSYSCON is "mintty.exe", the built-in
/// cygwin description. False, with `out` as it was, when TERM is unset or
/// not UTF-8, or neither applies.
bool load_terminal_description(const Environment& env, TerminalDescription& out);

}  // namespace proctor

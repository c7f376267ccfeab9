#pragma once

#include <array>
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

  /// Decodes a compiled terminfo entry in the legacy format of term(5),
  /// with 16-bit (magic 0432) or 32-bit (magic 01036) numbers. The extended
  /// capabilities that may follow are not read. Fails with an invalid-data
  /// error for a bad magic, a section length below -1, an empty, non-UTF-8
  /// or unterminated names section, more than 44 booleans, 39 numbers or
  /// 414 strings, a string without a NUL inside the string table, or data
  /// that ends before the sections do.
  static Result<TerminalDescription> decode(std::string_view bytes);

  /// `decode` into this description, which must be freshly constructed;
  /// on failure its contents are unspecified. Lets the loader fill the
  /// description where it will live instead of moving it there.
  Result<void> decode_into(std::string_view bytes);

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

/// The largest entry file the loader reads; longer files are read up to
/// this size, which must hold everything up to the end of the string table.
inline constexpr std::size_t kMaxTerminfoFileSize = 32768;

/// Opens `path` and decodes the entry in it. A path that is not a regular
/// file (a directory, FIFO or device) fails without blocking; at most
/// kMaxTerminfoFileSize bytes are read.
Result<TerminalDescription> read_terminfo_file(const char* path);

/// Searches the terminfo directories configured by `env` for the entry
/// called `name` and loads the first candidate file that exists. Fails when
/// the name cannot name an entry (empty, ".", "..", containing '/'), when
/// no candidate exists, or when the one found cannot be loaded.
///
/// Directories, in order: $TERMINFO when present; then, when TERMINFO_DIRS
/// is set, its ':'-separated pieces with each empty piece standing for
/// /usr/share/terminfo; otherwise the home directory's .terminfo ($HOME, or
/// the password database entry of the user), /etc/terminfo, /lib/terminfo,
/// /usr/share/terminfo and /boot/system/data/terminfo. Within a directory
/// the candidates are {dir}/{c}/{name}, then {dir}/{hex}/{name}, where c is
/// the first character of the name and hex its code point in lowercase hex.
Result<TerminalDescription> find_terminfo_entry(const Environment& env, std::string_view name);

/// `find_terminfo_entry` into `out`, which must be freshly constructed.
Result<void> find_terminfo_entry(const Environment& env, std::string_view name,
                                 TerminalDescription& out);

/// The description for the terminal named by TERM: nothing when TERM is
/// unset or not UTF-8; the entry found for it; else, when MSYSCON is
/// "mintty.exe", the built-in cygwin description; else nothing.
std::optional<TerminalDescription> load_terminal_description(const Environment& env);

/// `load_terminal_description` into `out`, which must be freshly
/// constructed: true when it now holds a description.
bool load_terminal_description(const Environment& env, TerminalDescription& out);

}  // namespace proctor

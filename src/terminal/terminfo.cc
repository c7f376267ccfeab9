#include "terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>

#include "base/utf8.h"

namespace proctor {
namespace {

constexpr std::uint16_t kMagic16Bit = 0432;
constexpr std::uint16_t kMagic32Bit = 01036;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxBooleans = 44;
constexpr std::size_t kMaxNumbers = 39;
constexpr std::size_t kMaxStrings = 414;

// Positions of the kept capabilities in the standard capability order.
constexpr std::size_t kMaxColorsIndex = 13;
constexpr std::array<std::size_t, 5> kStringIndex = {
    359,  // setaf, StringCapability::kSetForeground
    360,  // setab, StringCapability::kSetBackground
    39,   // sgr0, StringCapability::kExitAttributeMode
    131,  // sgr, StringCapability::kSetAttributes
    297,  // op, StringCapability::kOrigPair
};

constexpr std::string_view kDefaultDirectory = "/usr/share/terminfo";
constexpr std::string_view kSystemDirectories[] = {
    "/etc/terminfo",
    "/lib/terminfo",
    "/usr/share/terminfo",
    "/boot/system/data/terminfo",
};

IoError invalid(const char* what) { return IoError::fixed(IoError::Kind::kInvalidData, what); }

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::int32_t read_i16(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>(read_u16(bytes, at));
}

std::int32_t read_i32(std::string_view bytes, std::size_t at) {
  const std::uint32_t value = read_u16(bytes, at) | (std::uint32_t{read_u16(bytes, at + 2)} << 16);
  return static_cast<std::int32_t>(value);
}

// --- Decoding --------------------------------------------------------------

// Where the sections of an entry lie, from its header.
struct Layout {
  std::size_t number_size = 2;  // bytes per number: 2, or 4 in the 32-bit format
  std::size_t names_size = 0;
  std::size_t number_count = 0;
  std::size_t string_count = 0;
  std::size_t table_size = 0;
  std::size_t numbers_at = 0;
  std::size_t offsets_at = 0;
  std::size_t table_at = 0;
};

// Reads the header and places the sections; fails unless the counts are
// within the format's limits and every section lies within `bytes`.
Result<Layout> read_layout(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return invalid("terminfo entry ends early");
  const std::uint16_t magic = read_u16(bytes, 0);
  if (magic != kMagic16Bit && magic != kMagic32Bit) return invalid("not a terminfo entry");

  // Names size, boolean count, number count, string count, string table
  // size; -1 marks an absent section.
  std::size_t lengths[5];
  for (std::size_t i = 0; i < 5; ++i) {
    const std::int32_t length = read_i16(bytes, 2 + 2 * i);
    if (length < -1) return invalid("negative terminfo section length");
    lengths[i] = length < 0 ? 0 : static_cast<std::size_t>(length);
  }
  const auto [names_size, boolean_count, number_count, string_count, table_size] = lengths;
  if (names_size == 0) return invalid("terminfo entry without names");
  if (boolean_count > kMaxBooleans) return invalid("too many terminfo booleans");
  if (number_count > kMaxNumbers) return invalid("too many terminfo numbers");
  if (string_count > kMaxStrings) return invalid("too many terminfo strings");

  Layout layout;
  layout.number_size = magic == kMagic32Bit ? 4 : 2;
  layout.names_size = names_size;
  layout.number_count = number_count;
  layout.string_count = string_count;
  layout.table_size = table_size;
  layout.numbers_at = kHeaderSize + names_size + boolean_count;
  // The numbers start on an even offset; the padding byte before them is
  // needed only when something follows.
  const bool more = number_count != 0 || string_count != 0 || table_size != 0;
  if (more && layout.numbers_at % 2 != 0) ++layout.numbers_at;
  layout.offsets_at = layout.numbers_at + number_count * layout.number_size;
  layout.table_at = layout.offsets_at + string_count * 2;
  if (layout.table_at + table_size > bytes.size()) return invalid("terminfo entry ends early");
  return layout;
}

// The names field without its final NUL.
Result<std::string_view> read_names(std::string_view bytes, const Layout& layout) {
  const std::string_view field = bytes.substr(kHeaderSize, layout.names_size);
  if (field.back() != '\0') return invalid("terminfo names not terminated");
  const std::string_view names = field.substr(0, field.size() - 1);
  if (!is_valid_utf8(names)) return invalid("terminfo names not UTF-8");
  return names;
}

// "colors"; -1 when it is absent (-1), cancelled (-2) or any other negative
// value, all of which read as absent.
std::int32_t read_max_colors(std::string_view bytes, const Layout& layout) {
  if (layout.number_count <= kMaxColorsIndex) return -1;
  const std::size_t at = layout.numbers_at + kMaxColorsIndex * layout.number_size;
  const std::int32_t value = layout.number_size == 4 ? read_i32(bytes, at) : read_i16(bytes, at);
  return value < 0 ? -1 : value;
}

// Checks that every present string offset has a NUL after it in the table.
// Every offset at or before the table's last NUL has one, so the lowest and
// highest offsets decide. The offsets are little-endian 16-bit values, as on
// this host, so a plain copy reads each in place, and the minimum and
// maximum over the array compile to a few vector instructions, unrolled as
// an entry has hundreds of offsets.
Result<void> check_string_offsets(std::string_view bytes, const Layout& layout) {
  static_assert(std::endian::native == std::endian::little);
  const char* const offsets = bytes.data() + layout.offsets_at;
  std::int16_t lowest = 0;
  std::int16_t highest = -1;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < layout.string_count; ++i) {
    std::int16_t offset = 0;
    std::memcpy(&offset, offsets + i * sizeof offset, sizeof offset);
    lowest = std::min(lowest, offset);
    highest = std::max(highest, offset);
  }
  const std::size_t last_nul = bytes.substr(layout.table_at, layout.table_size).rfind('\0');
  if (lowest < -2 || (highest >= 0 && (last_nul == std::string_view::npos ||
                                       static_cast<std::size_t>(highest) > last_nul))) {
    return invalid("terminfo string not terminated");
  }
  return {};
}

// The kept strings in StringCapability order: nothing when absent, empty
// when cancelled.
using KeptStrings = std::array<std::optional<std::string_view>, kStringIndex.size()>;

// Reads the kept strings of an entry whose offsets have been checked.
KeptStrings read_kept_strings(std::string_view bytes, const Layout& layout) {
  const std::string_view table = bytes.substr(layout.table_at, layout.table_size);
  KeptStrings kept{};
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t i = kStringIndex[k];
    if (i >= layout.string_count) continue;
    const std::int32_t offset = read_i16(bytes, layout.offsets_at + 2 * i);
    if (offset == -1) continue;
    std::string_view text;
    if (offset != -2) {
      text = table.substr(static_cast<std::size_t>(offset));
      text = text.substr(0, text.find('\0'));
    }
    kept[k] = text;
  }
  return kept;
}

// --- Reading files ----------------------------------------------------------

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { (void)::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

int open_nonblocking(const char* path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer and the
  // open of a serial line from waiting for a carrier; O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The bytes of a file read to its end: inside the object while they fit,
// as every entry of the system database does (the largest takes 4058
// bytes), on the heap beyond. Reading
// to the end rather than to the size fstat gives also reads the files that
// claim a size of 0 (those under /proc) and the ones that grew meanwhile.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() = default;

  // Reads `fd` from its offset to its end; fails with an invalid-data error
  // once more than `limit` bytes, at least kInlineSize, have come.
  Result<void> read_all(int fd, std::size_t limit, RawRead raw);

  std::string_view view() const { return {data_, size_}; }

 private:
  // Moves the bytes to a buffer twice as large, but no larger than one
  // byte past `limit`; false when the buffer already is.
  bool grow(std::size_t limit);

  static constexpr std::size_t kInlineSize = 4096;

  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t capacity_ = kInlineSize;
  std::size_t size_ = 0;
  char inline_[kInlineSize];
};

Result<void> FileBytes::read_all(int fd, std::size_t limit, RawRead raw) {
  for (;;) {
    if (size_ == capacity_ && !grow(limit)) return invalid("file too large");
    const ssize_t count = raw(fd, data_ + size_, capacity_ - size_);
    if (count > 0) {
      size_ += static_cast<std::size_t>(count);
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      return IoError::from_errno(errno);
    }
  }
  return {};
}

bool FileBytes::grow(std::size_t limit) {
  if (capacity_ > limit) return false;
  const std::size_t capacity = std::min(capacity_ * 2, limit + 1);
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(buffer.get(), data_, size_);
  heap_ = std::move(buffer);
  data_ = heap_.get();
  capacity_ = capacity;
  return true;
}

// --- Searching --------------------------------------------------------------

// Opens the candidate at `path` and loads it into `out`: nothing when no
// file is there, and the search goes on; otherwise the outcome, which ends
// the search.
std::optional<Result<void>> load_candidate(const char* path, TerminalDescription& out) {
  const int fd = open_nonblocking(path);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    // Other failures (a file without read permission, a directory without
    // search permission, no descriptors left) say nothing certain about
    // whether the file is there; stat decides.
    struct stat status {};
    if (::stat(path, &status) != 0) return std::nullopt;
    return Result<void>(IoError::from_errno(error));
  }
  const FileCloser closer(fd);
  return read_open_terminfo_file(fd, out);
}

// A name that can be a path component without climbing out of, or staying
// in, the directory it is looked up in.
bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && is_valid_utf8(name);
}

// The candidate files for one entry name, tried directory by directory.
class EntrySearch {
 public:
  // `name` must be an entry name.
  EntrySearch(std::string_view name, TerminalDescription& out);

  // Tries both candidates in `directory`: nothing when neither exists,
  // else the outcome, which ends the search. A directory that does not
  // exist needs no check of its own: its candidates do not exist either.
  std::optional<Result<void>> try_directory(std::string_view directory);

 private:
  // A subdirectory that holds candidates, with its '/': the first
  // character of the name (up to 4 bytes), or its code point in
  // lowercase hex (up to 6 digits). It starts an 8-byte array so that one
  // fixed-size copy, a single move, writes it into a path; the name then
  // overwrites what the copy wrote past it.
  struct Subdirectory {
    char text[8];
    std::size_t size;

    static Subdirectory of(std::string_view name);
  };

  std::string_view name_;
  std::array<Subdirectory, 2> subdirectories_;  // the letter one, then the hex one
  TerminalDescription& out_;
  // The candidate's path, NUL-terminated, within the first PATH_MAX bytes;
  // the rest is room for the copy of a subdirectory's whole array.
  char path_[PATH_MAX + sizeof Subdirectory::text];
};

EntrySearch::EntrySearch(std::string_view name, TerminalDescription& out) : name_(name), out_(out) {
  const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(name[0]));
  subdirectories_[0] = Subdirectory::of(name.substr(0, length));
  std::uint32_t code_point = static_cast<unsigned char>(name[0]);
  if (length > 1) {
    code_point &= 0x7fu >> length;
    for (std::size_t i = 1; i < length; ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(name[i]) & 0x3fu);
    }
  }
  char hex[8];
  std::size_t hex_length = 0;
  do {
    hex[sizeof hex - 1 - hex_length++] = "0123456789abcdef"[code_point % 16];
    code_point /= 16;
  } while (code_point != 0);
  subdirectories_[1] =
      Subdirectory::of(std::string_view(hex + sizeof hex - hex_length, hex_length));
}

EntrySearch::Subdirectory EntrySearch::Subdirectory::of(std::string_view name) {
  Subdirectory subdirectory{};
  std::memcpy(subdirectory.text, name.data(), name.size());
  subdirectory.text[name.size()] = '/';
  subdirectory.size = name.size() + 1;
  return subdirectory;
}

std::optional<Result<void>> EntrySearch::try_directory(std::string_view directory) {
  if (directory.empty() || directory.find('\0') != std::string_view::npos) return std::nullopt;
  // "{directory}/" is written once; the two candidates differ after it.
  // A path longer than the system accepts names no file that exists.
  if (directory.size() + 1 >= PATH_MAX) return std::nullopt;
  std::memcpy(path_, directory.data(), directory.size());
  char* const prefix_end = path_ + directory.size();
  *prefix_end = '/';
  for (const Subdirectory& subdirectory : subdirectories_) {
    if (directory.size() + subdirectory.size + name_.size() + 1 >= PATH_MAX) continue;
    char* end = prefix_end + 1;
    std::memcpy(end, subdirectory.text, sizeof subdirectory.text);
    end += subdirectory.size;
    std::memcpy(end, name_.data(), name_.size());
    end[name_.size()] = '\0';
    if (auto outcome = load_candidate(path_, out_)) return outcome;
  }
  return std::nullopt;
}

// Tries the pieces of TERMINFO_DIRS in order, an empty piece standing for
// the default directory.
std::optional<Result<void>> search_list(EntrySearch& search, std::string_view list) {
  for (;;) {
    const std::size_t colon = list.find(':');
    const std::string_view piece = list.substr(0, colon);
    if (auto outcome = search.try_directory(piece.empty() ? kDefaultDirectory : piece)) {
      return outcome;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

// Field `index`, counting from 0, of a line of the password file; nothing
// when the line has fewer fields.
std::optional<std::string_view> password_field(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    line.remove_prefix(colon + 1);
  }
  return line.substr(0, line.find(':'));
}

// Whether `text` is `value` in decimal, leading zeros allowed.
bool is_decimal_of(std::string_view text, uid_t value) {
  if (text.empty()) return false;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > std::numeric_limits<uid_t>::max()) return false;
  }
  return number == value;
}

// Appends the home directory of this process's user as the system's
// password file gives it, for a process without HOME. The file is read
// directly rather than through the C library's user database: in the
// statically linked executable that would load the system's name-service
// modules, which are built for whatever C library the system has. Local
// accounts, the ones such a process runs as in practice, are all there.
// Kept out of line so that its buffer is off the stack again before an
// entry file is read.
[[gnu::noinline]] void append_password_home(Text& directory) {
  constexpr std::size_t kMaxPasswordFileSize = std::size_t{64} << 20;
  const int fd = open_nonblocking("/etc/passwd");
  if (fd < 0) return;
  const FileCloser closer(fd);
  FileBytes bytes;
  if (!bytes.read_all(fd, kMaxPasswordFileSize, &::read)) return;
  if (auto home = password_file_home(bytes.view(), ::getuid())) directory += *home;
}

// Tries the .terminfo directory in the home directory, if there is one.
std::optional<Result<void>> search_home(EntrySearch& search, const Environment& env) {
  Text directory;
  if (auto home = env.get("HOME"); home && !home->empty()) {
    directory += *home;
  } else {
    append_password_home(directory);
  }
  if (directory.empty()) return std::nullopt;
  directory += "/.terminfo";
  return search.try_directory(directory.view());
}

}  // namespace

std::string_view TerminalDescription::names() const {
  return texts_.view().substr(names_.offset, static_cast<std::size_t>(names_.length));
}

std::optional<std::int32_t> TerminalDescription::number(NumberCapability capability) const {
  switch (capability) {
    case NumberCapability::kMaxColors:
      if (max_colors_ < 0) return std::nullopt;
      return max_colors_;
  }
  return std::nullopt;
}

std::optional<std::string_view> TerminalDescription::string(StringCapability capability) const {
  const Span& span = strings_[static_cast<std::size_t>(capability)];
  if (span.length < 0) return std::nullopt;
  return texts_.view().substr(span.offset, static_cast<std::size_t>(span.length));
}

void TerminalDescription::set_string(StringCapability capability, std::string_view text) {
  Span& span = strings_[static_cast<std::size_t>(capability)];
  span.offset = static_cast<std::uint32_t>(texts_.size());
  span.length = static_cast<std::int32_t>(text.size());
  texts_.append(text);
}

TerminalDescription TerminalDescription::builtin_cygwin() {
  // Of the built-in entry only what the console consults is kept; its
  // "bold" (ESC [1m) is never looked at.
  TerminalDescription description;
  description.texts_.append("cygwin");
  description.names_ = Span{0, 6};
  description.max_colors_ = 8;
  description.set_string(StringCapability::kExitAttributeMode, "\x1b[0m");
  description.set_string(StringCapability::kSetForeground, "\x1b[3%p1%dm");
  description.set_string(StringCapability::kSetBackground, "\x1b[4%p1%dm");
  return description;
}

Result<void> TerminalDescription::decode(std::string_view bytes) {
  const auto layout = read_layout(bytes);
  if (!layout) return layout.error();
  const auto names = read_names(bytes, layout.value());
  if (!names) return names.error();
  if (auto offsets = check_string_offsets(bytes, layout.value()); !offsets) return offsets;
  const KeptStrings kept = read_kept_strings(bytes, layout.value());

  // Everything has been checked: only now does the description change.
  texts_.clear();
  texts_.append(names.value());
  names_ = Span{0, static_cast<std::int32_t>(names.value().size())};
  max_colors_ = read_max_colors(bytes, layout.value());
  strings_.fill(Span{});
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k]) set_string(static_cast<StringCapability>(k), *kept[k]);
  }
  return {};
}

Result<void> read_open_terminfo_file(int fd, TerminalDescription& out, RawRead raw) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return IoError::from_errno(errno);
  if (!S_ISREG(status.st_mode)) return invalid("terminfo entry is not a regular file");
  FileBytes bytes;
  if (auto read = bytes.read_all(fd, kMaxTerminfoFileSize, raw); !read) return read;
  return out.decode(bytes.view());
}

Result<void> read_terminfo_file(const char* path, TerminalDescription& out) {
  const int fd = open_nonblocking(path);
  if (fd < 0) return IoError::from_errno(errno);
  const FileCloser closer(fd);
  return read_open_terminfo_file(fd, out);
}

Result<void> find_terminfo_entry(const Environment& env, std::string_view name,
                                 TerminalDescription& out) {
  const Result<void> not_found = invalid("no terminfo entry found");
  if (!is_entry_name(name)) return invalid("no terminfo entry for this name");
  EntrySearch search(name, out);
  if (auto directory = env.raw("TERMINFO")) {
    if (auto outcome = search.try_directory(*directory)) return *outcome;
  }
  if (auto list = env.get("TERMINFO_DIRS")) return search_list(search, *list).value_or(not_found);
  if (auto outcome = search_home(search, env)) return *outcome;
  for (std::string_view directory : kSystemDirectories) {
    if (auto outcome = search.try_directory(directory)) return *outcome;
  }
  return not_found;
}

std::optional<std::string_view> password_file_home(std::string_view passwd, uid_t uid) {
  while (!passwd.empty()) {
    const std::size_t newline = passwd.find('\n');
    const std::string_view line = passwd.substr(0, newline);
    passwd.remove_prefix(newline == std::string_view::npos ? passwd.size() : newline + 1);
    // name:password:uid:gid:gecos:home:shell
    const auto user = password_field(line, 2);
    const auto home = password_field(line, 5);
    if (!user || !home || !is_decimal_of(*user, uid)) continue;
    if (home->empty()) return std::nullopt;
    return home;
  }
  return std::nullopt;
}

bool load_terminal_description(const Environment& env, TerminalDescription& out) {
  const auto name = env.get("TERM");
  if (!name) return false;
  if (find_terminfo_entry(env, *name, out)) return true;
  if (env.raw("MSYSCON") == std::optional<std::string_view>("mintty.exe")) {
    out = TerminalDescription::builtin_cygwin();
    return true;
  }
  return false;
}

}  // namespace proctor

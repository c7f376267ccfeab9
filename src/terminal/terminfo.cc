#include "terminal/terminfo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstring>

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

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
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

// Reads and decodes the entry open on `fd` into `out`, closing it.
Result<void> read_open_file(int fd, TerminalDescription& out) {
  FileCloser closer(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return IoError::from_errno(errno);
  if (!S_ISREG(status.st_mode)) return invalid("terminfo entry is not a regular file");

  const std::size_t size = status.st_size < 0 ? 0
                           : static_cast<std::uint64_t>(status.st_size) < kMaxTerminfoFileSize
                               ? static_cast<std::size_t>(status.st_size)
                               : kMaxTerminfoFileSize;
  // An entry is small and bounded, so it is read into the stack.
  char buffer[kMaxTerminfoFileSize];
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::read(fd, buffer + filled, size - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return out.decode_into(std::string_view(buffer, filled));
}

enum class Probe : unsigned char {
  kMissing,     // nothing there: the search goes on
  kOpened,      // open; the search ends here
  kUnopenable,  // there but cannot be opened; the search ends, unsuccessfully
};

Probe probe_candidate(const char* path, int& fd, IoError& error) {
  fd = open_nonblocking(path);
  if (fd >= 0) return Probe::kOpened;
  error = IoError::from_errno(errno);
  if (errno == ENOENT || errno == ENOTDIR) return Probe::kMissing;
  // Other failures (a file without read permission, a directory without
  // search permission, no descriptors left) say nothing certain about
  // whether the file is there; stat decides.
  struct stat status {};
  return ::stat(path, &status) == 0 ? Probe::kUnopenable : Probe::kMissing;
}

// The candidate files for one entry name, tried directory by directory.
class EntrySearch {
 public:
  EntrySearch(std::string_view name, std::string_view first_char, std::string_view first_hex,
              TerminalDescription& out)
      : name_(name), first_char_(first_char), first_hex_(first_hex), out_(out) {}

  // Tries both candidates in `directory`; true when the search has ended,
  // with its outcome in result(). A directory that does not exist needs no
  // check of its own: its candidates do not exist either.
  bool try_directory(std::string_view directory) {
    if (directory.empty() || directory.find('\0') != std::string_view::npos) return false;
    // "{directory}/" is written once; the two candidates differ after it.
    // A path longer than the system accepts names no file that exists.
    if (directory.size() + 1 >= sizeof path_) return false;
    std::memcpy(path_, directory.data(), directory.size());
    char* const prefix_end = path_ + directory.size();
    *prefix_end = '/';
    for (std::string_view subdirectory : {first_char_, first_hex_}) {
      if (directory.size() + subdirectory.size() + name_.size() + 2 >= sizeof path_) continue;
      char* end = prefix_end + 1;
      std::memcpy(end, subdirectory.data(), subdirectory.size());
      end += subdirectory.size();
      *end++ = '/';
      std::memcpy(end, name_.data(), name_.size());
      end[name_.size()] = '\0';
      int fd = -1;
      IoError error;
      switch (probe_candidate(path_, fd, error)) {
        case Probe::kMissing: break;
        case Probe::kOpened: result_ = read_open_file(fd, out_); return true;
        case Probe::kUnopenable: result_ = error; return true;
      }
    }
    return false;
  }

  Result<void> result() const { return result_; }

 private:
  std::string_view name_;
  std::string_view first_char_;
  std::string_view first_hex_;
  TerminalDescription& out_;
  char path_[PATH_MAX];
  Result<void> result_ = invalid("no terminfo entry found");
};

// The home directory from the password database, for a process without
// HOME.
std::optional<std::string> password_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
  constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;
  for (;;) {
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.get(), size, &found);
    if (rc == ERANGE && size < kMaxBuffer) {
      size *= 2;
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  }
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

Result<TerminalDescription> TerminalDescription::decode(std::string_view bytes) {
  TerminalDescription description;
  if (auto decoded = description.decode_into(bytes); !decoded) return decoded.error();
  return description;
}

Result<void> TerminalDescription::decode_into(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return invalid("terminfo entry ends early");
  const std::uint16_t magic = read_u16(bytes, 0);
  if (magic != kMagic16Bit && magic != kMagic32Bit) return invalid("not a terminfo entry");
  const std::size_t number_size = magic == kMagic32Bit ? 4 : 2;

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

  const std::size_t names_at = kHeaderSize;
  std::size_t numbers_at = names_at + names_size + boolean_count;
  const bool more = number_count != 0 || string_count != 0 || table_size != 0;
  // The numbers start on an even offset; the padding byte before them is
  // needed only when something follows.
  if (more && numbers_at % 2 != 0) ++numbers_at;
  const std::size_t offsets_at = numbers_at + number_count * number_size;
  const std::size_t table_at = offsets_at + string_count * 2;
  const std::size_t end = table_at + table_size;
  if (end > bytes.size()) return invalid("terminfo entry ends early");

  const std::string_view names_field = bytes.substr(names_at, names_size);
  if (names_field.back() != '\0') return invalid("terminfo names not terminated");
  const std::string_view names = names_field.substr(0, names_size - 1);
  if (!is_valid_utf8(names)) return invalid("terminfo names not UTF-8");

  if (number_count > kMaxColorsIndex) {
    const std::size_t at = numbers_at + kMaxColorsIndex * number_size;
    const std::int32_t value = number_size == 4 ? read_i32(bytes, at) : read_i16(bytes, at);
    // -1 absent, -2 cancelled, and any other negative value is read as
    // absent too.
    max_colors_ = value < 0 ? -1 : value;
  }

  const std::string_view table = bytes.substr(table_at, table_size);
  // Every offset at or before the last NUL has a NUL to end its text.
  const std::size_t last_nul = table.rfind('\0');
  std::array<std::string_view, kKeptStrings> kept{};
  std::array<bool, kKeptStrings> present{};
  // Every present offset must have a NUL after it; only the kept strings
  // are measured. The offsets are little-endian 16-bit values, as on this
  // host, so a plain copy reads them, and the minimum and maximum over the
  // array compile to a few vector instructions.
  {
    static_assert(std::endian::native == std::endian::little);
    std::int16_t offsets[kMaxStrings];
    std::memcpy(offsets, bytes.data() + offsets_at, string_count * sizeof offsets[0]);
    std::int16_t lowest = 0;
    std::int16_t highest = -1;
    for (std::size_t i = 0; i < string_count; ++i) {
      lowest = std::min(lowest, offsets[i]);
      highest = std::max(highest, offsets[i]);
    }
    if (lowest < -2 || (highest >= 0 && (last_nul == std::string_view::npos ||
                                         static_cast<std::size_t>(highest) > last_nul))) {
      return invalid("terminfo string not terminated");
    }
  }
  for (std::size_t k = 0; k < kKeptStrings; ++k) {
    const std::size_t i = kStringIndex[k];
    if (i >= string_count) continue;
    const std::int32_t offset = read_i16(bytes, offsets_at + 2 * i);
    if (offset == -1) continue;
    std::string_view text;
    if (offset != -2) {
      text = table.substr(static_cast<std::size_t>(offset));
      text = text.substr(0, text.find('\0'));
    }
    kept[k] = text;
    present[k] = true;
  }

  texts_.append(names);
  names_ = Span{0, static_cast<std::int32_t>(names.size())};
  for (std::size_t k = 0; k < kKeptStrings; ++k) {
    if (present[k]) set_string(static_cast<StringCapability>(k), kept[k]);
  }
  return {};
}

Result<TerminalDescription> read_terminfo_file(const char* path) {
  const int fd = open_nonblocking(path);
  if (fd < 0) return IoError::from_errno(errno);
  TerminalDescription description;
  if (auto read = read_open_file(fd, description); !read) return read.error();
  return description;
}

Result<TerminalDescription> find_terminfo_entry(const Environment& env, std::string_view name) {
  TerminalDescription description;
  if (auto found = find_terminfo_entry(env, name, description); !found) return found.error();
  return description;
}

Result<void> find_terminfo_entry(const Environment& env, std::string_view name,
                                 TerminalDescription& out) {
  // The name becomes a path component: it must not climb out of, or stay
  // in, the directory it is looked up in.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || !is_valid_utf8(name)) {
    return invalid("no terminfo entry for this name");
  }
  const std::size_t first_length = utf8_sequence_length(static_cast<unsigned char>(name[0]));
  std::uint32_t code_point = static_cast<unsigned char>(name[0]);
  if (first_length > 1) {
    code_point &= 0x7fu >> first_length;
    for (std::size_t i = 1; i < first_length; ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(name[i]) & 0x3fu);
    }
  }
  char hex[8];
  std::size_t hex_length = 0;
  do {
    hex[sizeof hex - 1 - hex_length++] = "0123456789abcdef"[code_point % 16];
    code_point /= 16;
  } while (code_point != 0);

  EntrySearch search(name, name.substr(0, first_length),
                     std::string_view(hex + sizeof hex - hex_length, hex_length), out);

  if (auto directory = env.raw("TERMINFO"); directory && search.try_directory(*directory)) {
    return search.result();
  }
  if (auto list = env.get("TERMINFO_DIRS")) {
    std::string_view rest = *list;
    for (;;) {
      const std::size_t colon = rest.find(':');
      const std::string_view piece = rest.substr(0, colon);
      if (search.try_directory(piece.empty() ? kDefaultDirectory : piece)) {
        return search.result();
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return search.result();
  }
  Text home_directory;
  if (auto home = env.get("HOME"); home && !home->empty()) {
    home_directory += *home;
  } else if (auto from_database = password_home()) {
    home_directory += *from_database;
  }
  if (!home_directory.empty()) {
    home_directory += "/.terminfo";
    if (search.try_directory(home_directory.view())) return search.result();
  }
  for (std::string_view directory : kSystemDirectories) {
    if (search.try_directory(directory)) return search.result();
  }
  return search.result();
}

std::optional<TerminalDescription> load_terminal_description(const Environment& env) {
  std::optional<TerminalDescription> description(std::in_place);
  if (!load_terminal_description(env, *description)) description.reset();
  return description;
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

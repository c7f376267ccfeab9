#include "driver/sharding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "cli/number.h"

namespace proctor {

namespace {

std::string printable(std::string_view value) { return printable_value(value); }

std::string shown(const char* name, std::string_view value) {
  return std::string(name) + " is `" + printable(value) + "`";
}

Result<void> touch(const std::string& path) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
  // stalling the run, and its times are then set below. O_NOCTTY: a
  // terminal never becomes the controlling terminal.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    const int error = ::futimens(fd, nullptr) == 0 ? 0 : errno;
    // Nothing was written, so a failing close loses nothing.
    (void)::close(fd);
    if (error != 0) return IoError::from_errno(error);
    return {};
  }
  // What cannot be opened for writing (a directory, a FIFO no one reads)
  // may still have its times set; when that fails as well, the reason the
  // open gave is the one that explains the failure.
  const int open_error = errno;
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) return {};
  return IoError::from_errno(open_error);
}

}  // namespace

std::string printable_value(std::string_view value) {
  bool plain = is_valid_utf8(value);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) plain = false;
  }
  if (plain) return std::string(value);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text;
}

Checked<std::optional<Shard>> read_shard(const Environment& env) {
  return parse_shard({kTotalShardsVariable, env.raw(kTotalShardsVariable)},
                     {kShardIndexVariable, env.raw(kShardIndexVariable)});
}

Checked<std::optional<Shard>> parse_shard(ShardVariable total, ShardVariable index) {
  if (!total.value && !index.value) return std::optional<Shard>();
  if (!index.value) {
    return FatalError{shown(total.name, *total.value) + ", but " + index.name +
                      " is unset; set both or neither."};
  }
  if (!total.value) {
    return FatalError{shown(index.name, *index.value) + ", but " + total.name +
                      " is unset; set both or neither."};
  }
  const auto total_number = parse_unsigned(*total.value);
  if (!total_number.ok() || total_number.value == 0) {
    return FatalError{shown(total.name, *total.value) + ", should be a positive integer."};
  }
  const auto index_number = parse_unsigned(*index.value);
  if (!index_number.ok()) {
    return FatalError{shown(index.name, *index.value) + ", should be a non-negative integer."};
  }
  if (index_number.value >= total_number.value) {
    return FatalError{shown(index.name, *index.value) + ", should be less than " + total.name +
                      ", which is `" + printable(*total.value) + "`."};
  }
  return std::optional<Shard>(Shard{index_number.value, total_number.value});
}

std::vector<const TestEntry*> keep_shard(std::vector<const TestEntry*> entries, Shard shard) {
  if (shard.total == 0 || shard.index >= shard.total) return {};
  std::size_t kept = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k % shard.total == shard.index) entries[kept++] = entries[k];
  }
  entries.resize(kept);
  return entries;
}

Checked<void> touch_shard_status_file(std::optional<std::string_view> path) {
  if (!path) return {};
  auto touched = touch(std::string(*path));
  if (!touched) {
    return FatalError{"Failed to touch the shard status file `" + printable(*path) + "` (" +
                          kShardStatusFileVariable + ")",
                      touched.error()};
  }
  return {};
}

}  // namespace proctor

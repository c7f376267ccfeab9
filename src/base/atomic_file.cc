#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/output.h"

namespace proctor {

namespace {

// Keeps the temporary name within NAME_MAX (255) whatever the length of the
// final name: its copy of that name is cut to this many bytes.
constexpr std::size_t kNameBytesKept = 200;
// Tries before giving up on finding a free temporary name; each collision
// means a leftover of an earlier process with the same pid.
constexpr int kNameAttempts = 100;

void append_hex(std::string& text, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  std::size_t count = 0;
  do {
    digits[count++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count > 0) text += digits[--count];
}

// "{directory}.{name}.{pid}.{n}.tmp", with `n` counting the calls of this
// process, so that no two live processes or threads pick the same name.
std::string temporary_path(std::string_view directory, std::string_view name) {
  static std::atomic<std::uint64_t> counter{0};
  std::string path(directory);
  path += '.';
  path += name.substr(0, kNameBytesKept);
  path += '.';
  append_hex(path, static_cast<std::uint64_t>(getpid()));
  path += '.';
  append_hex(path, ++counter);
  path += ".tmp";
  return path;
}

Result<int> create_temporary(std::string_view directory, std::string_view name,
                             std::string& temporary) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = temporary_path(directory, name);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return IoError::from_errno(errno);
  }
  return IoError::from_errno(EEXIST);
}

Result<void> sync_descriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return IoError::from_errno(errno);
  }
  return {};
}

// Writes, flushes and closes `fd`; the descriptor is closed whatever
// happens.
Result<void> fill_and_close(int fd, std::string_view contents) {
  auto written = write_all(fd, contents);
  if (written) written = sync_descriptor(fd);
  // close is not retried on EINTR: the descriptor is gone either way. An
  // error it reports (a delayed write failure on a network file system)
  // still means the data may be lost.
  const int closed = ::close(fd);
  if (!written) return written;
  if (closed != 0 && errno != EINTR) return IoError::from_errno(errno);
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::string& path, std::string_view contents) {
  if (path.empty()) return IoError::from_errno(ENOENT);
  const std::size_t slash = path.rfind('/');
  const std::string_view directory =
      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(directory.size());
  if (name.empty()) return IoError::from_errno(EISDIR);

  std::string temporary;
  const auto fd = create_temporary(directory, name, temporary);
  if (!fd) return fd.error();
  auto done = fill_and_close(fd.value(), contents);
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) {
    done = IoError::from_errno(errno);
  }
  if (!done) (void)::unlink(temporary.c_str());
  return done;
}

}  // namespace proctor

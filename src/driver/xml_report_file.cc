#include "driver/xml_report_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/atomic_file.h"

namespace proctor {

namespace {

// Keeps the probe's name within NAME_MAX whatever the length of the final
// name, as the atomic writer's temporary name does.
constexpr std::size_t kNameBytesKept = 200;
// Names tried before giving up; each collision is a leftover of a process
// with the same pid that died between creating and removing its probe.
constexpr int kProbeAttempts = 100;

// Whether a new file can be created in `directory` (with its "/", or empty
// for the working directory): creates "{directory}.{name}.{pid}.{n}.probe"
// exclusively, as the atomic writer creates its temporary file, and
// removes it again.
Result<void> probe_directory(std::string_view directory, std::string_view name) {
  const std::string stem = std::string(directory) + "." +
                           std::string(name.substr(0, kNameBytesKept)) + "." +
                           std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    const std::string probe = stem + std::to_string(attempt) + ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    (void)::close(fd);
    if (::unlink(probe.c_str()) != 0) return IoError::from_errno(errno);
    return {};
  }
  return IoError::from_errno(EEXIST);
}

}  // namespace

Checked<XmlReportFile> XmlReportFile::open(std::optional<std::string_view> path,
                                           const char* variable) {
  XmlReportFile file;
  if (!path) return file;
  file.path_ = std::string(*path);
  file.variable_ = variable;
  file.memory_ = memfd_create("proctor-junit", MFD_CLOEXEC);
  if (file.memory_ < 0) return file.cannot_write(IoError::from_errno(errno));
  return file;
}

Checked<void> XmlReportFile::check_writable() const {
  if (memory_ < 0) return {};
  // The same split, and the same errors for an empty path or one ending
  // in "/", as write_file_atomically's.
  if (path_.empty()) return cannot_write(IoError::from_errno(ENOENT));
  const std::size_t slash = path_.rfind('/');
  const std::string_view directory = slash == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(path_).substr(0, slash + 1);
  const std::string_view name = std::string_view(path_).substr(directory.size());
  if (name.empty()) return cannot_write(IoError::from_errno(EISDIR));
  if (auto probed = probe_directory(directory, name); !probed) {
    return cannot_write(probed.error());
  }
  // rename(2) will not put a file over a directory; a symbolic link is
  // replaced itself, wherever it points.
  struct stat existing {};
  if (::lstat(path_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    return cannot_write(IoError::from_errno(EISDIR));
  }
  return {};
}

Checked<void> XmlReportFile::save_document() {
  if (auto flushed = writer_->output.flush(); !flushed) return cannot_write(flushed.error());
  // Read straight into the document: the harness may run on a small stack.
  std::string document;
  constexpr std::size_t kChunk = std::size_t{64} * 1024;
  for (std::size_t at = 0;;) {
    document.resize(at + kChunk);
    const ssize_t got = pread(memory_, document.data() + at, kChunk, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannot_write(IoError::from_errno(errno));
    at += static_cast<std::size_t>(got);
    document.resize(at);
    if (got == 0) break;
  }
  if (auto written = write_file_atomically(path_, document); !written) {
    return cannot_write(written.error());
  }
  return {};
}

FatalError XmlReportFile::cannot_write(IoError cause) const {
  return FatalError{
      std::string("failed to write the JUnit report to ") + variable_ + " `" + path_ + "`", cause};
}

}  // namespace proctor

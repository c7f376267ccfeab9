#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace proctor {

/// Replaces the file at `path` with one that holds exactly `contents`, so
/// that whoever opens `path` finds the old file or the whole new one, never
/// a part of it, even after a crash.
///
/// The bytes go to a new temporary file in the same directory (its name
/// starts with "." and the name of `path`; created exclusively, close-on-exec,
/// mode 0666 less the umask), which is flushed to the disk (fsync) and then
/// renamed over `path`. The new file does not inherit the mode or owner of
/// the one it replaces; a symbolic link at `path` is itself replaced.
///
/// On failure the temporary file is removed, `path` is left as it was, and
/// the error of the step that failed is returned: the directory cannot be
/// written (EACCES, ENOENT, ENOTDIR, ...), the data does not fit (ENOSPC,
/// EDQUOT, EFBIG), or `path` cannot be replaced (EISDIR for a directory or a
/// path ending in "/", ENOENT for an empty path).
Result<void> write_file_atomically(const std::string& path, std::string_view contents);

}  // namespace proctor

#pragma once

#include <string_view>

#include "base/fatal_error.h"

namespace proctor {

/// The exit status of every failed invocation.
inline constexpr int ERROR_EXIT_STATUS = 101;

/// Prepares the process before anything else runs. SIGPIPE and SIGXFSZ are
/// ignored, so a write to a closed pipe or past the file-size limit is an
/// ordinary error. Each of the descriptors 0, 1 and 2 that is closed is
/// reopened on /dev/null; when that cannot be opened, on a pipe whose other
/// end is closed, so that writing to it fails and no file opened later can
/// take its number.
void prepare_process();

/// The one way the process ends: flushes standard output, then exits.
[[noreturn]] void exit_process(int status);

/// Writes "error: {message}\n" to standard error.
void report_error_line(std::string_view message);

/// Writes "fatal error: {message}\n" to standard error, with ": {cause}"
/// after the message when the stop has an I/O error behind it.
void report_fatal_error(const FatalError& error);

}  // namespace proctor

#pragma once

#include <string_view>

namespace proctor {

/// The exit status of every failed invocation.
inline constexpr int ERROR_EXIT_STATUS = 101;

/// Prepares the process before anything else runs: SIGPIPE is ignored, so a
/// write to a closed pipe is an ordinary error, and each of the descriptors
/// 0, 1 and 2 that is closed is reopened on /dev/null.
void prepare_process();

/// The one way the process ends: flushes standard output, then exits.
[[noreturn]] void exit_process(int status);

/// Writes "error: {message}\n" to standard error and exits with
/// ERROR_EXIT_STATUS.
[[noreturn]] void exit_with_error_line(std::string_view message);

/// Writes "fatal error: {message}\n" to standard error and exits with
/// ERROR_EXIT_STATUS.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace proctor

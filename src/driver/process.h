#pragma once

#include <cstdint>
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
/// take its number. A fatal stop when either cannot be done (no descriptor
/// left for that pipe, say).
Checked<void> prepare_process();

/// How the process is to end: with an exit status, or as killed by a signal
/// (an interrupted run, whose report is complete by then). A value, handed
/// up to `main`, so that nothing deep inside ends the process.
class ProcessEnd {
 public:
  static constexpr ProcessEnd exit_status(int status) { return ProcessEnd(status, 0); }
  /// Ends as killed by `signal`, so that whoever waits for the process sees
  /// the signal that interrupted it. Should the signal not end it, the
  /// status is 128 + `signal`, as a shell reports such a death.
  static constexpr ProcessEnd killed_by(int signal) { return ProcessEnd(128 + signal, signal); }

  constexpr int status() const { return status_; }
  /// The signal to end by, or 0.
  constexpr int signal() const { return signal_; }
  constexpr bool operator==(const ProcessEnd&) const = default;

 private:
  constexpr ProcessEnd(int status, int signal) : status_(status), signal_(signal) {}
  int status_;
  int signal_;
};

/// What ending the process with a status runs after flushing standard
/// output.
enum class Teardown : std::uint8_t {
  /// Nothing: a process with nothing of its own to tear down (the empty
  /// table) leaves at once.
  kSkip,
  /// What a C++ program runs when it returns from main: exit handlers and
  /// the destructors of static objects, once. A test executable has them.
  kRun,
};

/// The one way the process ends: flushes standard output, then exits.
[[noreturn]] void exit_process(int status, Teardown teardown);

/// Ends the process as `end` says. With a status, as above. With a signal:
/// flushes standard output and writes coverage counters, restores the
/// signal's default action, unblocks it and raises it; nothing else runs,
/// as for any process the signal ends.
[[noreturn]] void exit_process(ProcessEnd end, Teardown teardown);

/// Writes "error: {message}\n" to standard error.
void report_error_line(std::string_view message);

/// Writes "fatal error: {message}\n" to standard error, with ": {cause}"
/// after the message when the stop has an I/O error behind it.
void report_fatal_error(const FatalError& error);

}  // namespace proctor

#pragma once

// Standard output of a process that runs tests: fully buffered, as a
// program's output to a file is, without losing what is still in the
// buffer when the process dies in a test.
//
// - A process that crashes or aborts writes the buffer's pending bytes first,
//   from a handler that uses write(2) only, then dies of the same signal.
// - A process the harness is about to kill (a test past its time limit, an
//   interrupted run) cannot write anything any more; the harness, which
//   forked it, reads the pending bytes from the process's memory, where the
//   C library's stdout and its buffer are at the addresses they have in
//   the harness.
//
// What the buffer holds is told by the C library's FILE (glibc's write
// pointers); with another C library nothing is recovered, as before.

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

namespace proctor {

/// The size of the buffer that buffer_stdout_fully() gives stdout.
inline constexpr std::size_t kStdoutBufferBytes = std::size_t{64} * 1024;

/// Gives stdout a buffer of its own, of kStdoutBufferBytes, written out
/// when full (or flushed). Anything stdout still holds is flushed first.
void buffer_stdout_fully();

/// Gives stdout a small buffer of its own, written out at each newline, as
/// on a terminal: for output that goes straight to the user.
void buffer_stdout_by_line();

/// Makes every fork of this process write out stdout's buffer first, so
/// that the child cannot write it a second time. Once per process; later
/// calls do nothing.
void flush_stdout_before_forks();

/// The signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP,
/// SIGSYS) and SIGABRT: those that end a process while it is running its
/// own code.
std::span<const int> ending_signals();

/// Installs, for each of ending_signals(), a handler that writes the bytes
/// stdout holds unwritten to stdout's descriptor, puts back the action it
/// replaced and delivers the signal again, with the same details, so the
/// process ends as it would have (or the replaced handler, a sanitizer's
/// say, runs). Handlers run on the alternate signal stack when the thread
/// has one; the calling thread is given one if it has none, so that a
/// stack overflow is written out too.
void write_pending_stdout_on_ending_signals();

/// Stops `pid`, a child of this process forked from it, and returns the
/// bytes its stdout holds unwritten, read from its memory; the process is
/// left stopped, for the caller to kill. `file` is this process's
/// descriptor of the open file the child's stdout writes to, which tells
/// bytes still pending from bytes being written at the stop. Empty when
/// they cannot be read (no permission to read its memory, another C
/// library, a process that does not stop) or cannot be told from bytes
/// already written.
std::string read_pending_stdout(pid_t pid, int file);

}  // namespace proctor

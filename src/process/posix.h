#pragma once

// Thin wrappers over the system calls that the worker, the death checks
// and the in-process run all need, so that each is written once.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

#include "base/result.h"
#include "process/unique_fd.h"

namespace proctor {

/// How much of a pipe or socket is read at once.
inline constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

/// A signal's default disposition, with nothing blocked during it.
struct sigaction default_disposition();

/// Unblocks every signal for the calling thread.
void unblock_all_signals();

/// dup2(from, to), retried when interrupted.
Result<void> redirect(int from, int to);

/// Closes the descriptors from `low` to `high`, one at a time where the
/// kernel (or a tool emulating it) has no close_range.
void close_descriptors(unsigned low, unsigned high);

/// A file for a test's output, close-on-exec: anonymous memory where the
/// kernel has it, else an unnamed temporary file. Its size follows what is
/// written to it, so a writer that appends (O_APPEND) writes where one
/// that does not would. With `sealable`, stop_growth() can later bound it.
Result<UniqueFd> open_capture_file(bool sealable);

/// Copies `size` bytes at `address` in the process `pid` (this one
/// included) into `into` with process_vm_readv: all of them, or false (an
/// address that is not mapped, a process that may not be read). Makes no
/// allocation: a signal handler may call it.
bool read_process_memory(pid_t pid, const void* address, void* into, std::size_t size);

/// Stops the capture file `fd` from growing past its size: writes beyond
/// it fail from now on. For good: a seal cannot be taken back. False when
/// the file cannot be sealed.
bool stop_growth(int fd);

/// Whether stop_growth() sealed the file `fd`.
bool growth_stopped(int fd);

}  // namespace proctor

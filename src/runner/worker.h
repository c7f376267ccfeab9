#pragma once

#include <signal.h>
#include <sys/types.h>

#include <span>

#include "runner/runner.h"

namespace proctor {

/// What a freshly forked worker needs to set itself up.
struct WorkerStart {
  /// The harness's process id, to notice that it is already gone.
  pid_t harness = 0;
  /// The worker's end of its control socket.
  int control = -1;
  /// The writing end of its capture pipe; -1 without capture.
  int capture = -1;
  /// Descriptors of the harness that the worker must not keep open.
  std::span<const int> harness_fds;
  /// The SIGCHLD disposition and the signal mask the harness replaced,
  /// for the tests.
  const struct sigaction* child_action = nullptr;
  const sigset_t* signal_mask = nullptr;
};

/// The body of a worker process: runs the tests the harness sends over the
/// control socket and reports each, until the socket closes. Never returns.
[[noreturn]] void worker_main(const RunPlan& plan, const WorkerStart& start);

/// Pushes out what tests left in the C++ standard streams (when the
/// executable defines tests) and in C stdio.
void flush_test_streams();

/// dup2(from, to), retried when interrupted: false, with errno set, when it
/// fails.
bool redirect(int from, int to);

/// Moves `fd` to a descriptor far above the ones tests use, close-on-exec,
/// and returns it; keeps `fd` when no such descriptor is free.
int move_descriptor_high(int fd);

}  // namespace proctor

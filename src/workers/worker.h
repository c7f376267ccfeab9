#pragma once

#include <sys/types.h>

#include "registry/plan.h"
#include "workers/result_ring.h"

namespace proctor {

/// What a freshly forked worker needs to set itself up.
struct WorkerStart {
  /// The harness's process id, to notice that it is already gone.
  pid_t harness = 0;
  /// The worker's end of its control socket.
  int control = -1;
  /// Its capture file, empty, which the harness stops from growing once
  /// it reaches capture_bound(plan) bytes; -1 without capture.
  int capture = -1;
  /// Where it may leave results rather than send them; none when null.
  ResultRing* results = nullptr;
};

/// The body of a worker process: runs the tests the harness sends over the
/// control socket and reports each, until the socket closes. Never returns.
///
/// Every test starts as if it were the first: every signal at its default
/// disposition and none blocked, the working directory and umask the
/// worker started with, standard input on /dev/null and standard output
/// and error on the capture file, emptied, at its start and with the
/// status flags it had when the worker started (or the harness's own,
/// without capture). The test's output travels back in its result
/// frame when the harness may show it, and is otherwise never read.
/// The worker holds no other descriptor of the harness, and standard
/// output is line-buffered, as on a terminal, so that a test that crashes
/// loses no complete line.
[[noreturn]] void worker_main(const RunPlan& plan, const WorkerStart& start);

/// The size at which the harness stops a worker's capture file from
/// growing, after which writes fail: a test that never stops writing cannot
/// fill the memory. Well above the plan's output limit, so that what is
/// left out is counted exactly in all but such cases.
std::uint64_t capture_bound(const RunPlan& plan);

}  // namespace proctor

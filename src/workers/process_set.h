#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "process/captured_output.h"
#include "process/unique_fd.h"
#include "registry/plan.h"
#include "runtime/failure_state.h"
#include "workers/result_ring.h"

namespace proctor {

/// One worker process as the harness sees it. Its pid is also the id of
/// its process group, which holds everything its tests started.
struct WorkerProcess {
  /// -1 once the process has been reaped (or before it is started).
  pid_t pid = -1;
  /// The harness's end of the control socket, non-blocking.
  UniqueFd control;
  /// The capture file, shared with the worker; its size is as far as the
  /// running test has written. None without capture.
  UniqueFd capture;
  /// The size at which bound_captures() stops it from growing.
  std::uint64_t capture_bound = 0;
  /// What its test had printed and left in stdout's buffer when the
  /// harness ended it, read from its memory; the end of the test's output,
  /// after the capture file's.
  std::string unflushed;
  /// The failures of the running test, shared with the worker, for when
  /// it dies in the test and cannot report them.
  FailureJournal journal;
  /// The results the worker leaves rather than sends.
  ResultRing results;
};

/// How often the harness looks at the size of the capture files while
/// tests run.
inline constexpr std::uint64_t kCaptureWatchNs = 20'000'000;

/// Something that happened to a worker, as ProcessSet::wait reports it.
struct ProcessEvent {
  enum class Kind : unsigned char {
    /// Its control socket has bytes, or was closed.
    kControl,
    /// It exited or was killed (`status`, from waitpid), and has been
    /// reaped; what was left in its process group has been killed. Its
    /// channels stay open until the run has read what they still hold.
    kEnded,
    /// It was stopped by a signal (`status`, from waitpid).
    kStopped,
  };
  std::size_t slot = 0;
  Kind kind = Kind::kControl;
  int status = 0;
};

/// Whether commands reached a worker.
enum class Delivery : unsigned char {
  kSent,
  /// Not all of them: the worker is on its way out.
  kWorkerGone,
};

/// The worker processes of a run, in a fixed number of slots, and
/// everything that happens to them: starting, waiting, ending.
///
/// While the set lives, SIGCHLD and the interrupting signals (SIGINT,
/// SIGTERM, SIGHUP, unless the caller ignores them) are blocked and only
/// delivered inside wait(), whose ppoll unblocks them, so the rest of the
/// run is never interrupted and no wake-up is lost. Each worker runs in a
/// process group of its own: a signal that a test sends to its group, and
/// the processes a test leaves behind, stay within it, and the group is
/// killed when the worker ends.
class ProcessSet {
 public:
  explicit ProcessSet(std::size_t slots);
  ProcessSet(const ProcessSet&) = delete;
  ProcessSet& operator=(const ProcessSet&) = delete;
  /// Kills every worker still alive, with its group, and puts the signal
  /// dispositions and mask back as they were.
  ~ProcessSet();

  /// Takes over the signals; call once, before anything else.
  Result<void> take_signals();

  std::size_t size() const { return workers_.size(); }
  WorkerProcess& operator[](std::size_t slot) { return workers_[slot]; }
  const WorkerProcess& operator[](std::size_t slot) const { return workers_[slot]; }

  /// Forks a worker for `plan` into the empty `slot`; the child runs
  /// worker_main and never returns here.
  Result<void> start(std::size_t slot, const RunPlan& plan, bool capture);

  /// Kills the worker in `slot` and its whole group and reaps it; its
  /// channels stay open, so that what they hold can still be read. With a
  /// capture file, what its test left in stdout's buffer is read first,
  /// for read_capture().
  void end_worker(std::size_t slot);

  /// end_worker(), then closes the worker's channels: the slot is empty.
  void empty_slot(std::size_t slot);

  /// Lets the idle worker in `slot` leave by itself: its control socket is
  /// closed, which it takes as the end, so that it writes what coverage and
  /// memory-checking runtimes write on the way out. What it says meanwhile
  /// is copied to this process's standard error; then what its tests left
  /// in its group is killed.
  void wait_until_left(std::size_t slot);

  /// Closes the control socket of the idle worker in `slot`, so that it
  /// starts to leave while others do too; wait_until_left() then waits
  /// for it.
  void ask_to_leave(std::size_t slot) { workers_[slot].control.reset(); }

  /// Waits until a worker has a report, ends or stops, an interrupting
  /// signal arrives, or `timeout_ms` passes (-1: no limit), and appends
  /// what happened to `events`: reports first, then ends and stops.
  Result<void> wait(int timeout_ms, std::vector<ProcessEvent>& events);

  /// Sends the worker in `slot` the plan indexes of the tests to run next,
  /// in one message.
  Delivery send_commands(std::size_t slot, std::span<const std::uint32_t> indexes);

  /// Appends what the worker in `slot` has written to its capture file
  /// from `from` up to where it is writing to `output`, then what it left
  /// in stdout's buffer when end_worker() ended it. Nothing without a
  /// capture file; what a read that fails leaves unread is counted as left
  /// out.
  void read_capture(std::size_t slot, std::uint64_t from, CapturedOutput& output);

  /// Stops the capture file of each worker that has reached its bound from
  /// growing, so that a test that never stops writing cannot fill the
  /// memory; its writes past the bound fail. Looks at most once every
  /// kCaptureWatchNs, however often it is called: call it at least that
  /// often while tests run.
  void bound_captures();

  /// Sleeps for `ns` nanoseconds, or until a worker ends or stops or an
  /// interrupting signal arrives; what happened is seen by the next wait().
  void nap(std::uint64_t ns);

  /// Takes an interrupting signal that arrived outside wait() and is still
  /// pending, so that it counts for this run instead of ending the process
  /// once the caller's dispositions are back, before the report is done.
  void take_pending_interrupts();

  /// The first interrupting signal received while the set lived; 0 for
  /// none.
  int interrupted_by() const;

 private:
  void reap(std::vector<ProcessEvent>& events);
  void forward_parting_words(std::size_t slot);
  /// Kills and reaps what this process adopted: the processes a test
  /// started that were left behind by a worker that ended before them (this
  /// process is the subreaper of its workers' trees while the set lives),
  /// with everything below them.
  void end_orphans() const;

  std::vector<WorkerProcess> workers_;
  // What wait() polls, and the slot of each, kept between calls.
  std::vector<pollfd> pollfds_;
  std::vector<std::size_t> owners_;
  sigset_t blocked_{};
  sigset_t wait_mask_{};
  sigset_t previous_mask_{};
  struct sigaction previous_child_ {};
  struct sigaction previous_interrupts_[3]{};
  bool interrupt_taken_[3]{};
  bool installed_ = false;
  // Whether this process was a subreaper before the set made it one.
  int was_subreaper_ = 0;
  // Set while the destructor ends every worker.
  bool ending_all_ = false;
  // When bound_captures() looks again.
  std::uint64_t next_capture_watch_ns_ = 0;
};

}  // namespace proctor

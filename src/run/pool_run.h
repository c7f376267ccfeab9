#pragma once

// The run of a plan in worker processes, as one loop (worker_pool.cc) over
// the slots of a ProcessSet. Which test goes to which worker is handed out
// in hand_out.cc by the order of a Dispatch; results come in through each
// seat's ResultInbox; Deadlines keep the time of the running tests.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/result.h"
#include "process/captured_output.h"
#include "process/posix.h"
#include "run/deadlines.h"
#include "run/dispatch.h"
#include "run/report_end.h"
#include "run/result_inbox.h"
#include "run/runner.h"
#include "workers/process_set.h"
#include "workers/protocol.h"

namespace proctor {

// How often the harness looks for results in the ring of a worker that has
// tests queued; twice as long each time it finds nothing, up to 64 ms,
// while a long test runs.
inline constexpr std::uint64_t kRingLookNs = 1'000'000;
inline constexpr std::uint64_t kLongestRingLookNs = 64'000'000;

// What the run knows of one slot, beside its process.
struct Seat {
  explicit Seat(std::size_t output_limit) : output(output_limit) {}

  /// The plan indexes of the tests sent to the worker, in the order sent:
  /// the first is running, the others wait in the worker for it to end
  /// and have not been reported as started.
  std::deque<std::size_t> sent;
  /// The plan index of the last test it finished.
  std::optional<std::size_t> last;
  /// A command could not be sent: the worker is on its way out, and gets
  /// nothing more.
  bool send_failed = false;
  /// Results not yet handled.
  ResultInbox inbox;
  /// Where the running test's output starts in the worker's capture file.
  std::uint64_t output_at = 0;
  /// Commands handed out and not yet sent.
  std::vector<std::uint32_t> outbox;
  CapturedOutput output;
  /// Starting a worker failed: when to try again, and since when it fails.
  std::uint64_t retry_at_ns = 0;
  std::uint64_t retry_delay_ns = 0;
  std::optional<std::uint64_t> failing_since_ns;
  /// Starting a worker failed for longer than the plan allows, with this
  /// error: the slot stays empty.
  std::optional<IoError> given_up;

  /// The plan index of the running test.
  std::optional<std::size_t> current() const {
    if (sent.empty()) return std::nullopt;
    return sent.front();
  }

  /// Call once the tests sent to the worker are accounted for.
  void forget_worker() {
    sent.clear();
    last.reset();
    send_failed = false;
    inbox.clear();
    output_at = 0;
    output.discard();
  }
};

/// One run of a plan in worker processes; execute() runs it to the end.
class PoolRun {
 public:
  PoolRun(const RunPlan& plan, RunObserver& observer)
      : plan_(plan),
        observer_(observer),
        processes_(worker_count(plan)),
        // Tests sent ahead start without a word to the harness, so they
        // must not write where a test's start is reported, and must not
        // start after a failure that ends the run.
        dispatch_(plan, processes_.size(), plan.capture && !plan.fail_fast),
        deadlines_(plan, processes_.size()),
        announced_(plan.tests.size(), false) {
    seats_.reserve(processes_.size());
    for (std::size_t i = 0; i < processes_.size(); ++i) seats_.emplace_back(plan.output_limit);
  }

  Result<RunEnd> execute();

 private:
  // Staffing: the one place where workers are started, so a worker that
  // ended is replaced here, before anything else happens.
  Result<void> staff_slots();
  std::size_t workers_wanted() const;
  bool alive(std::size_t slot) const { return processes_[slot].pid >= 0; }
  bool reachable(std::size_t slot) const {
    return alive(slot) && !seats_[slot].send_failed && processes_[slot].control.valid();
  }
  bool idle(std::size_t slot) const { return reachable(slot) && seats_[slot].sent.empty(); }

  // Scheduling.
  // Hands out tests to workers with room and sends them their commands.
  Result<void> start_tests();
  Result<void> hand_out_tests();
  std::optional<std::size_t> seat_for(bool alone) const;
  Result<void> announce(std::size_t index);
  Result<void> fail_unstartable_tests();
  // The tests sent to the worker in `slot` after its first `keep` go back
  // to be sent again, first: those it has not started (0 to keep when it
  // starts nothing more, 1 to keep its running test), or those whose
  // commands could not be sent.
  void return_sent_after(std::size_t slot, std::size_t keep);

  // Events.
  Result<void> handle(const ProcessEvent& event);
  Result<void> read_reports(std::size_t slot);
  // Takes the results left in the rings of busy workers, and sets when to
  // look again.
  Result<void> look_in_rings();
  // Ends every worker at the end of the run: the idle ones leave by
  // themselves.
  void dismiss_workers();
  // Starts the clocks of the test at the head of the seat's queue.
  void start_clock(std::size_t slot);
  // Handles the results the worker left in its ring and those already read
  // from its socket.
  Result<void> take_reports(std::size_t slot);
  Result<void> worker_gone(std::size_t slot, const std::string& how);
  Result<void> end_test(std::size_t slot, ResultFrame frame);
  Result<void> lose_test(std::size_t slot, std::string why, bool name_earlier);
  // The seat's running test has ended: frees its place; returns the test's
  // plan index.
  std::size_t free_seat(std::size_t slot);
  // The next test sent to the worker in `slot`, if any, has started.
  Result<void> promote(std::size_t slot);
  // Stops starting tests when the report says so.
  Result<void> note_reported(Result<AfterEnd> reported);
  Result<void> stop_for_interrupt(int signal);
  Result<void> note_long_running();
  // Fails the tests that have run past their time limit, ending their
  // workers with everything they started.
  Result<void> end_overdue_tests();
  int wait_timeout_ms() const;
  // How long the harness may leave the workers alone before it looks at
  // their results: 0 unless every busy worker has more than one test in
  // hand (see Dispatch::nap_ns).
  std::uint64_t nap_ns() const;

  // One read buffer for every socket, on the heap: the harness may run on a
  // small stack.
  char* chunk() {
    if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
    return chunk_.get();
  }

  const RunPlan& plan_;
  RunObserver& observer_;
  ProcessSet processes_;
  Dispatch dispatch_;
  Deadlines deadlines_;
  std::vector<Seat> seats_;
  std::unique_ptr<char[]> chunk_;
  std::vector<ProcessEvent> events_;
  // Whether each test's start has been reported.
  std::vector<bool> announced_;
  // How long the harness waits before it looks in the rings again.
  std::uint64_t ring_look_ns_ = kRingLookNs;
  // Tests sent to workers and not ended.
  std::size_t running_ = 0;
  bool stopping_ = false;
  /// A measured benchmark is running: nothing else may start.
  bool measuring_ = false;
};

}  // namespace proctor

// Running a plan in worker processes: which test goes to which worker, when
// workers are started and ended, and what the observer hears. What happens
// to the processes themselves is ProcessSet's.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/captured_output.h"
#include "process/clock.h"
#include "process/coverage.h"
#include "run/conclusion.h"
#include "run/run_modes.h"
#include "runtime/outcome.h"
#include "workers/process_set.h"
#include "workers/protocol.h"

namespace proctor {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// The first wait before a slot tries again to start a worker, doubled up to
// the second.
constexpr std::uint64_t kFirstRetryNs = 10'000'000;
constexpr std::uint64_t kLongestRetryNs = 200'000'000;
// The longest the harness leaves busy workers alone.
constexpr std::uint64_t kLongestNapNs = 500'000;
// While tests are short, a worker is sent several ahead, so that it never
// waits for the harness between two tests: as many as are expected to run
// in this long, at most kMostAhead.
constexpr std::uint64_t kAheadNs = 1'000'000;
constexpr std::size_t kMostAhead = 64;
// How often the harness looks for results in the ring of a worker that has
// tests queued; twice as long each time it finds nothing, up to 64 ms,
// while a long test runs.
constexpr std::uint64_t kRingLookNs = 1'000'000;
constexpr std::uint64_t kLongestRingLookNs = 64'000'000;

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
  bool refused = false;
  /// When the running test started, as far as the harness can tell.
  std::uint64_t started_ns = 0;
  bool noted_long_running = false;
  /// Report bytes not yet decoded: sent, and left in the result ring.
  std::string inbox;
  std::string ring_inbox;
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
    refused = false;
    inbox.clear();
    ring_inbox.clear();
    output_at = 0;
    output.discard();
  }
};

class PoolRun {
 public:
  PoolRun(const RunPlan& plan, RunObserver& observer)
      : plan_(plan),
        observer_(observer),
        processes_(worker_count(plan)),
        announced_(plan.tests.size(), false),
        // Tests sent ahead start without a word to the harness, so they
        // must not write where a test's start is reported, and must not
        // start after a failure that ends the run.
        ahead_(plan.capture && !plan.fail_fast) {
    seats_.reserve(processes_.size());
    for (std::size_t i = 0; i < processes_.size(); ++i) seats_.emplace_back(plan.output_limit);
  }

  Result<RunEnd> execute();

 private:
  // Staffing: the one place where workers are started, so a worker that
  // ended is replaced here, before anything else happens.
  Result<void> staff_slots();
  std::size_t workers_wanted() const;
  bool measured_next() const;
  bool alive(std::size_t slot) const { return processes_[slot].pid >= 0; }
  bool reachable(std::size_t slot) const {
    return alive(slot) && !seats_[slot].refused && processes_[slot].control.valid();
  }
  bool idle(std::size_t slot) const { return reachable(slot) && seats_[slot].sent.empty(); }

  // Scheduling.
  // Hands out tests to workers with room and sends them their commands.
  Result<void> start_tests();
  Result<void> hand_out_tests();
  std::optional<std::size_t> seat_for(bool alone) const;
  std::size_t queue_depth() const;
  // Sends the seat's outbox, whole; false when the worker is gone.
  bool send_commands(std::size_t slot);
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
  // When the running test of `slot` is due to end by its time limit; none
  // without a limit.
  std::optional<std::uint64_t> deadline_ns(std::size_t slot) const;
  int wait_timeout_ms() const;
  // How long the harness may leave the workers alone before it looks at
  // their results: 0 unless every busy worker has more than one test in
  // hand, then half the time the shortest of those queues should take, at
  // most kLongestNapNs.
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
  std::vector<Seat> seats_;
  std::unique_ptr<char[]> chunk_;
  std::vector<ProcessEvent> events_;
  // Whether each test's start has been reported.
  std::vector<bool> announced_;
  // Tests that were sent to a worker that ended before it ran them.
  std::deque<std::size_t> returned_;
  const bool ahead_;
  // What the tests that ended cost their workers, a moving mean: for short
  // tests, the worker's own work around them is most of it. None yet at
  // first.
  std::optional<std::uint64_t> mean_ns_;
  // How long the harness waits before it looks in the rings again.
  std::uint64_t ring_look_ns_ = kRingLookNs;
  std::size_t next_ = 0;
  // Tests sent to workers and not ended.
  std::size_t running_ = 0;
  // Tests to run that have not been sent (the returned ones included).
  std::size_t runnable_left_ = 0;
  bool stopping_ = false;
  /// A measured benchmark is running: nothing else may start.
  bool measuring_ = false;
};

// Whether `test` is a benchmark to be measured, which runs alone.
bool measured(const PlannedTest& test) { return test.measure && test.entry->benchmark; }

Result<RunEnd> PoolRun::execute() {
  runnable_left_ = static_cast<std::size_t>(std::count_if(
      plan_.tests.begin(), plan_.tests.end(), [](const PlannedTest& t) { return t.run; }));
  if (runnable_left_ == 0) {
    for (const PlannedTest& test : plan_.tests) {
      if (auto reported = report_not_run(*test.entry, observer_); !reported) {
        return reported.error();
      }
    }
    return RunEnd{};
  }
  if (auto taken = processes_.take_signals(); !taken) return taken.error();

  while (true) {
    if (const int signal = processes_.interrupted_by(); signal != 0) {
      if (auto stopped = stop_for_interrupt(signal); !stopped) return stopped.error();
      break;
    }
    // Every worker exists before the first test starts.
    if (auto staffed = staff_slots(); !staffed) return staffed.error();
    if (auto started = start_tests(); !started) return started.error();
    if (running_ == 0 && (stopping_ || next_ >= plan_.tests.size())) break;
    const bool all_given_up = std::all_of(
        seats_.begin(), seats_.end(), [](const Seat& seat) { return seat.given_up.has_value(); });
    if (running_ == 0 && all_given_up) {
      if (auto failed = fail_unstartable_tests(); !failed) return failed.error();
      break;
    }

    if (auto delivered = observer_.before_waiting(); !delivered) return delivered.error();
    // While every busy worker has tests in hand, the harness lets a few
    // results gather before it looks: one wake-up for many short tests.
    if (const std::uint64_t nap = nap_ns(); nap != 0) processes_.nap(nap);
    events_.clear();
    if (auto waited = processes_.wait(wait_timeout_ms(), events_); !waited) {
      return waited.error();
    }
    for (const ProcessEvent& event : events_) {
      if (auto handled = handle(event); !handled) return handled.error();
    }
    // Results left in the rings wake nobody.
    bool found = !events_.empty();
    for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
      if (!alive(slot) || seats_[slot].sent.empty() || !processes_[slot].results.pending()) {
        continue;
      }
      found = true;
      if (auto taken = take_reports(slot); !taken) return taken.error();
    }
    ring_look_ns_ = found ? kRingLookNs : std::min(ring_look_ns_ * 2, kLongestRingLookNs);
    if (auto noted = note_long_running(); !noted) return noted.error();
    if (auto enforced = end_overdue_tests(); !enforced) return enforced.error();
  }

  // Idle workers leave by themselves, writing coverage counters (and,
  // under a memory checker, its leak report) on the way out, which a kill
  // would lose. All at once, unless a coverage runtime is linked: then one
  // at a time, as the runtimes of several workers may append to one
  // profile file.
  std::vector<bool> leaving(processes_.size());
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    leaving[slot] = processes_.interrupted_by() == 0 && idle(slot);
    if (leaving[slot] && !coverage_linked()) processes_.let_go(slot);
  }
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    if (leaving[slot]) {
      processes_.dismiss(slot);
    } else {
      processes_.kill(slot);
    }
  }
  processes_.take_pending_interrupts();
  return RunEnd{processes_.interrupted_by()};
}

bool PoolRun::measured_next() const {
  for (std::size_t i = next_; i < plan_.tests.size(); ++i) {
    if (plan_.tests[i].run) return measured(plan_.tests[i]);
  }
  return false;
}

std::size_t PoolRun::workers_wanted() const {
  if (stopping_ || runnable_left_ == 0) return 0;
  // A measured benchmark has the machine to itself.
  return measured_next() ? 1 : processes_.size();
}

Result<void> PoolRun::staff_slots() {
  const std::size_t wanted = workers_wanted();
  if (measured_next() && running_ == 0) {
    // A measured benchmark has the machine to itself, in a worker that has
    // run nothing: the others leave (dismissed, so that what they covered
    // is written), and one that has run nothing is kept.
    bool kept = false;
    for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
      if (!alive(slot)) continue;
      if (!kept && idle(slot) && !seats_[slot].last) {
        kept = true;
        continue;
      }
      processes_.dismiss(slot);
      seats_[slot].forget_worker();
    }
  }
  std::size_t alive_count = 0;
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    if (alive(slot)) ++alive_count;
  }
  const std::uint64_t now = monotonic_ns();
  for (std::size_t slot = 0; slot < processes_.size() && alive_count < wanted; ++slot) {
    Seat& seat = seats_[slot];
    if (alive(slot) || seat.given_up || now < seat.retry_at_ns) continue;
    processes_.kill(slot);  // closes what the last worker left open
    seat.forget_worker();
    auto started = processes_.start(slot, plan_, plan_.capture);
    if (started) {
      seat.failing_since_ns.reset();
      seat.retry_delay_ns = 0;
      ++alive_count;
      continue;
    }
    // A process limit or a fork storm may pass: try again a little later,
    // for a while.
    if (!seat.failing_since_ns) seat.failing_since_ns = now;
    if (now - *seat.failing_since_ns >= plan_.start_retry_ms * 1000000U) {
      seat.given_up = started.error();
      continue;
    }
    seat.retry_delay_ns = std::clamp(seat.retry_delay_ns * 2, kFirstRetryNs, kLongestRetryNs);
    seat.retry_at_ns = now + seat.retry_delay_ns;
  }
  return {};
}

std::size_t PoolRun::queue_depth() const {
  if (!ahead_) return 1;
  // One ahead until a test has shown how long tests take.
  if (!mean_ns_) return 2;
  const std::uint64_t fit = kAheadNs / std::max<std::uint64_t>(*mean_ns_, 1);
  std::size_t depth = static_cast<std::size_t>(std::min<std::uint64_t>(1 + fit, kMostAhead));
  // Near the end what is left is shared out rather than queued behind one
  // worker while another has nothing to do.
  depth = std::min(depth, 1 + runnable_left_ / processes_.size());
  return std::max<std::size_t>(depth, 1);
}

std::optional<std::size_t> PoolRun::seat_for(bool alone) const {
  // A measured benchmark gets a worker that has run nothing.
  if (alone) {
    for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
      if (idle(slot) && !seats_[slot].last) return slot;
    }
    return std::nullopt;
  }
  // The worker with the fewest tests in hand, while it has room.
  const std::size_t depth = queue_depth();
  std::optional<std::size_t> best;
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    const Seat& seat = seats_[slot];
    if (!reachable(slot) || seat.sent.size() >= depth) continue;
    // A worker's queue is topped up once it is half empty, in one send,
    // rather than one command for each test that ends.
    if (seat.outbox.empty() && seat.sent.size() > depth / 2) continue;
    if (!best || seats_[slot].sent.size() < seats_[*best].sent.size()) best = slot;
  }
  return best;
}

Result<void> PoolRun::announce(std::size_t index) {
  if (announced_[index]) return {};
  announced_[index] = true;
  return observer_.test_started(*plan_.tests[index].entry);
}

Result<void> PoolRun::hand_out_tests() {
  // A test that is not run takes its turn like any other and ends at once,
  // so it is reported where a worker would have started it. A measured
  // benchmark waits for what runs to finish, and nothing starts beside it,
  // not even the report of a test that is not run.
  while (!stopping_ && !measuring_) {
    const bool returned = !returned_.empty();
    if (!returned && next_ >= plan_.tests.size()) break;
    const std::size_t index = returned ? returned_.front() : next_;
    const PlannedTest& test = plan_.tests[index];
    if (!test.run) {
      // Its turn comes when a worker could have taken it, after the tests
      // sent ahead of it have started.
      if (running_ >= processes_.size()) break;
      ++next_;
      if (auto reported = report_not_run(*test.entry, observer_); !reported) return reported;
      continue;
    }
    const bool alone = measured(test);
    if (alone && running_ > 0) break;
    const std::optional<std::size_t> slot = seat_for(alone);
    // None has room: wait for a test to end or a worker to be started.
    if (!slot) break;
    Seat& seat = seats_[*slot];
    const bool starts_now = seat.sent.empty();
    // Announced before the worker hears of it, so that the start comes
    // before anything the test writes straight to the harness's output.
    // A test sent behind another is announced when that one ends.
    if (starts_now) {
      if (auto announced = announce(index); !announced) return announced;
    }
    // Sent together with the others for the same worker, once every
    // worker has what it can take.
    seat.outbox.push_back(static_cast<std::uint32_t>(index));
    if (returned) {
      returned_.pop_front();
    } else {
      ++next_;
    }
    seat.sent.push_back(index);
    if (starts_now) {
      seat.started_ns = monotonic_ns();
      seat.noted_long_running = false;
    }
    measuring_ = alone;
    ++running_;
    --runnable_left_;
  }
  return {};
}

Result<void> PoolRun::start_tests() {
  while (true) {
    if (auto handed = hand_out_tests(); !handed) return handed;
    bool refused = false;
    for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
      Seat& seat = seats_[slot];
      if (seat.outbox.empty()) continue;
      if (!send_commands(slot)) {
        // The worker ended between two tests (a thread the last test left
        // behind, say): its end is reported when it is reaped, and the
        // tests go to another worker.
        seat.refused = true;
        refused = true;
        return_sent_after(slot, seat.sent.size() - seat.outbox.size());
        measuring_ = false;
      }
      seat.outbox.clear();
    }
    if (!refused) return {};
  }
}

bool PoolRun::send_commands(std::size_t slot) {
  const std::vector<std::uint32_t>& outbox = seats_[slot].outbox;
  const std::size_t size = outbox.size() * kCommandSize;
  while (true) {
    const ssize_t sent = ::send(processes_[slot].control.get(), outbox.data(), size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A worker holds at most kMostAhead commands unread, far less than the
    // socket holds: anything short of them all means the worker is gone.
    return sent == static_cast<ssize_t>(size);
  }
}

Result<void> PoolRun::fail_unstartable_tests() {
  IoError cause;
  for (const Seat& seat : seats_) {
    if (seat.given_up) cause = *seat.given_up;
  }
  const std::string why =
      "no worker process could be started to run the test: " + render_io_error(cause);
  while (!stopping_ && (!returned_.empty() || next_ < plan_.tests.size())) {
    const bool returned = !returned_.empty();
    const std::size_t index = returned ? returned_.front() : next_;
    if (returned) {
      returned_.pop_front();
    } else {
      ++next_;
    }
    const PlannedTest& test = plan_.tests[index];
    if (!test.run) {
      if (auto reported = report_not_run(*test.entry, observer_); !reported) return reported;
      continue;
    }
    if (auto announced = announce(index); !announced) return announced;
    auto reported = report_lost_test(plan_, index, why, Elapsed{}, nullptr, observer_);
    if (!reported) return reported.error();
    stopping_ = reported.value() == AfterEnd::kStartNothing;
  }
  return {};
}

void PoolRun::return_sent_after(std::size_t slot, std::size_t keep) {
  Seat& seat = seats_[slot];
  // In their order, ahead of anything not yet sent.
  while (seat.sent.size() > keep) {
    returned_.push_front(seat.sent.back());
    seat.sent.pop_back();
    --running_;
    ++runnable_left_;
  }
}

Result<void> PoolRun::handle(const ProcessEvent& event) {
  switch (event.kind) {
    case ProcessEvent::Kind::kControl: return read_reports(event.slot);
    case ProcessEvent::Kind::kEnded:
      // A report sent just before the end still counts.
      if (auto read = read_reports(event.slot); !read) return read;
      return worker_gone(event.slot, describe_termination(event.status));
    case ProcessEvent::Kind::kStopped:
      // The results it left before it stopped count too.
      if (auto read = read_reports(event.slot); !read) return read;
      return worker_gone(event.slot, describe_termination(event.status));
  }
  return {};
}

Result<void> PoolRun::read_reports(std::size_t slot) {
  WorkerProcess& process = processes_[slot];
  Seat& seat = seats_[slot];
  char* const buffer = chunk();
  while (process.control.valid()) {
    const ssize_t n = ::read(process.control.get(), buffer, kReadChunk);
    if (n > 0) {
      seat.inbox.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // The worker closed its end; its end follows through SIGCHLD.
    process.control.reset();
  }
  return take_reports(slot);
}

Result<void> PoolRun::take_reports(std::size_t slot) {
  Seat& seat = seats_[slot];
  const bool ring_intact = processes_[slot].results.take(seat.ring_inbox);
  while (!seat.inbox.empty() || !seat.ring_inbox.empty()) {
    const std::optional<std::size_t> current = seat.current();
    // The running test's result is in one of the two; the other may hold
    // results of the tests sent after it, which wait for their turn.
    ResultFrame frame;
    std::size_t consumed = 0;
    std::string* from = nullptr;
    bool malformed = !ring_intact;
    for (std::string* inbox : {&seat.ring_inbox, &seat.inbox}) {
      if (from != nullptr || malformed || inbox->empty()) continue;
      const DecodeStatus status = decode_result(*inbox, frame, consumed);
      if (status == DecodeStatus::kIncomplete) continue;
      if (status == DecodeStatus::kMalformed || !current) {
        malformed = true;
      } else if (frame.index == *current) {
        malformed = frame.bench && !measured(plan_.tests[*current]);
        from = inbox;
      } else {
        malformed = std::find(seat.sent.begin(), seat.sent.end(), frame.index) == seat.sent.end();
      }
    }
    if (malformed) {
      // Only a test that wrote into the control socket or over the ring
      // gets here.
      seat.inbox.clear();
      seat.ring_inbox.clear();
      return worker_gone(slot, current ? "the test's process sent the harness a malformed report"
                                       : "it sent the harness a malformed report");
    }
    if (from == nullptr) break;
    from->erase(0, consumed);
    const bool left_processes = frame.left_processes;
    if (auto ended = end_test(slot, std::move(frame)); !ended) return ended;
    if (left_processes) {
      // What the test left running would write into the next test's
      // output: the worker goes, and they with its group; a fresh worker
      // takes the slot and the tests sent behind this one.
      // The worker starts nothing after such a test.
      return_sent_after(slot, 0);
      processes_.kill(slot);
      seat.forget_worker();
      return {};
    }
    if (auto promoted = promote(slot); !promoted) return promoted;
  }
  return {};
}

std::size_t PoolRun::free_seat(std::size_t slot) {
  Seat& seat = seats_[slot];
  const std::size_t index = seat.sent.front();
  seat.sent.pop_front();
  seat.last = index;
  --running_;
  // A measured benchmark runs alone, so whatever ended, nothing is being
  // measured now.
  measuring_ = false;
  return index;
}

Result<void> PoolRun::note_reported(Result<AfterEnd> reported) {
  if (!reported) return reported.error();
  if (reported.value() == AfterEnd::kStartNothing) stopping_ = true;
  return {};
}

Result<void> PoolRun::promote(std::size_t slot) {
  Seat& seat = seats_[slot];
  if (seat.sent.empty()) return {};
  // The worker went on to it as soon as it had reported the last one.
  seat.started_ns = monotonic_ns();
  seat.noted_long_running = false;
  return announce(seat.sent.front());
}

Result<void> PoolRun::end_test(std::size_t slot, ResultFrame frame) {
  // A moving mean, which follows a suite whose tests change pace.
  const std::uint64_t cost = std::max(frame.cycle_ns, frame.duration_ns);
  mean_ns_ = mean_ns_ ? (*mean_ns_ * 7 + cost) / 8 : cost;
  CapturedOutput& output = seats_[slot].output;
  seats_[slot].output_at = frame.next_output_at;
  output.append(frame.output);
  output.leave_out(frame.output_left_out);
  if (frame.output_overflowed) output.mark_overflowed();
  const std::size_t index = free_seat(slot);
  // A harness that did not run at the test's deadline (stopped, or starved
  // on a busy machine) finds the result of a test that ran past its limit:
  // the limit is held against it, as in the harness's own process.
  if (const std::uint64_t limit_ms = time_limit_ms(plan_, index);
      limit_ms != 0 && frame.duration_ns >= limit_ms * 1000000U) {
    return note_reported(report_lost_test(
        plan_, index, describe_late_return(frame.failed, std::move(frame.message), limit_ms),
        elapsed_from_ns(frame.duration_ns), plan_.capture ? &output : nullptr, observer_));
  }
  return note_reported(report_body_end(
      plan_, index, {frame.failed, std::move(frame.message), frame.bench},
      elapsed_from_ns(frame.duration_ns), plan_.capture ? &output : nullptr, observer_));
}

Result<void> PoolRun::lose_test(std::size_t slot, std::string why, bool name_earlier) {
  Seat& seat = seats_[slot];
  const Elapsed ran = elapsed_from_ns(monotonic_ns() - seat.started_ns);
  // What it wrote is in the capture file, from its start.
  (void)processes_.read_capture(slot, seat.output_at, seat.output);
  // What the test recorded before it was lost comes first.
  why = processes_[slot].journal.before(std::move(why));
  // A worker that died or stopped may have been brought down by what an
  // earlier test left behind.
  if (name_earlier && seat.last) {
    why += "\nthe worker process had run ";
    why += plan_.tests[*seat.last].entry->name;
    why += " before this test";
  }
  const std::size_t index = free_seat(slot);
  return note_reported(report_lost_test(plan_, index, std::move(why), ran,
                                        plan_.capture ? &seats_[slot].output : nullptr, observer_));
}

Result<void> PoolRun::worker_gone(std::size_t slot, const std::string& how) {
  Seat& seat = seats_[slot];
  // A worker that is still there (stopped, or talking nonsense) is ended
  // here; one that ended was reaped with its group already. Either way its
  // pipes are drained before they close.
  processes_.end(slot);
  return_sent_after(slot, 1);
  if (seat.current()) {
    if (auto lost = lose_test(slot, how, true); !lost) return lost;
  } else if (seat.last) {
    if (auto reported = observer_.worker_died(*plan_.tests[*seat.last].entry, how); !reported) {
      return reported;
    }
  }
  processes_.kill(slot);
  seat.forget_worker();
  return {};
}

Result<void> PoolRun::stop_for_interrupt(int signal) {
  stopping_ = true;
  const std::string why = "interrupted by " + describe_signal(signal);
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    Seat& seat = seats_[slot];
    if (!seat.current()) continue;
    // Ended first, so that its output is complete when it is read, and
    // so are the results it left: the test it was running is the one
    // after them.
    processes_.end(slot);
    if (auto read = read_reports(slot); !read) return read;
    if (!seat.current()) continue;
    return_sent_after(slot, 1);
    if (auto lost = lose_test(slot, why, false); !lost) return lost;
    processes_.kill(slot);
  }
  return {};
}

Result<void> PoolRun::note_long_running() {
  const std::uint64_t now = monotonic_ns();
  const std::uint64_t limit_ns = plan_.long_running_ms * 1000000U;
  for (Seat& seat : seats_) {
    if (!seat.current() || seat.noted_long_running) continue;
    if (now - seat.started_ns < limit_ns) continue;
    seat.noted_long_running = true;
    if (auto noted = observer_.test_still_running(*plan_.tests[*seat.current()].entry); !noted) {
      return noted;
    }
  }
  return {};
}

std::optional<std::uint64_t> PoolRun::deadline_ns(std::size_t slot) const {
  const Seat& seat = seats_[slot];
  if (!seat.current()) return std::nullopt;
  const std::uint64_t limit_ms = time_limit_ms(plan_, *seat.current());
  if (limit_ms == 0) return std::nullopt;
  return seat.started_ns + limit_ms * 1000000U;
}

Result<void> PoolRun::end_overdue_tests() {
  const std::uint64_t now = monotonic_ns();
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    const std::optional<std::uint64_t> due = deadline_ns(slot);
    if (!due || now < *due) continue;
    const std::size_t index = *seats_[slot].current();
    // Ended first, so that its output is complete when it is read; the
    // tests sent behind it go to the next worker.
    processes_.end(slot);
    return_sent_after(slot, 1);
    if (auto lost = lose_test(slot, describe_timeout(time_limit_ms(plan_, index)), false); !lost) {
      return lost;
    }
    processes_.kill(slot);
    seats_[slot].forget_worker();
  }
  return {};
}

std::uint64_t PoolRun::nap_ns() const {
  if (!ahead_ || !mean_ns_ || stopping_) return 0;
  std::optional<std::size_t> fewest;
  for (const Seat& seat : seats_) {
    if (seat.sent.empty()) continue;
    if (seat.sent.size() < 2) return 0;
    if (!fewest || seat.sent.size() < *fewest) fewest = seat.sent.size();
  }
  if (!fewest) return 0;
  // The running test has used some of its time already: count the others.
  const std::uint64_t queued_ns = (*fewest - 1) * *mean_ns_;
  return std::min(queued_ns / 2, kLongestNapNs);
}

int PoolRun::wait_timeout_ms() const {
  const std::uint64_t now = monotonic_ns();
  const std::uint64_t limit_ns = plan_.long_running_ms * 1000000U;
  std::optional<std::uint64_t> soonest;
  const auto consider = [&](std::uint64_t due) {
    const std::uint64_t wait = due > now ? due - now : 0;
    if (!soonest || wait < *soonest) soonest = wait;
  };
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    const Seat& seat = seats_[slot];
    if (seat.current() && !seat.noted_long_running) consider(seat.started_ns + limit_ns);
    if (const auto due = deadline_ns(slot)) consider(*due);
    if (!alive(slot) && seat.failing_since_ns && !seat.given_up) consider(seat.retry_at_ns);
    // A worker with a test after the running one leaves its result in the
    // ring, without a word.
    if (seat.sent.size() >= 2) consider(now + ring_look_ns_);
  }
  if (!soonest) return -1;
  // Rounded up, so that nothing is early.
  const std::uint64_t ms = (*soonest + 999999U) / 1000000U;
  return ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Result<RunEnd> run_in_workers(const RunPlan& plan, RunObserver& observer) {
  PoolRun run(plan, observer);
  return run.execute();
}

}  // namespace proctor

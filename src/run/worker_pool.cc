// Running a plan in worker processes: the loop, when workers are started
// and ended, and what the observer hears of each test's end. What happens
// to the processes themselves is ProcessSet's; see pool_run.h for the
// other parts.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "process/clock.h"
#include "process/coverage.h"
#include "run/pool_run.h"
#include "run/run_modes.h"
#include "runtime/outcome.h"

namespace proctor {

namespace {

// The first wait before a slot tries again to start a worker, doubled up to
// the second.
constexpr std::uint64_t kFirstRetryNs = 10'000'000;
constexpr std::uint64_t kLongestRetryNs = 200'000'000;

}  // namespace

Result<RunEnd> PoolRun::execute() {
  if (dispatch_.runnable_left() == 0) {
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
    if (running_ == 0 && (stopping_ || !dispatch_.peek())) break;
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
    if (auto looked = look_in_rings(); !looked) return looked.error();
    processes_.bound_captures();
    if (auto noted = note_long_running(); !noted) return noted.error();
    if (auto enforced = end_overdue_tests(); !enforced) return enforced.error();
  }

  dismiss_workers();
  processes_.take_pending_interrupts();
  return RunEnd{processes_.interrupted_by()};
}

Result<void> PoolRun::look_in_rings() {
  // Results left in the rings wake nobody.
  bool found = !events_.empty();
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    if (!alive(slot) || seats_[slot].sent.empty() || !processes_[slot].results.pending()) {
      continue;
    }
    found = true;
    if (auto taken = take_reports(slot); !taken) return taken;
  }
  ring_look_ns_ = found ? kRingLookNs : std::min(ring_look_ns_ * 2, kLongestRingLookNs);
  return {};
}

void PoolRun::dismiss_workers() {
  // Idle workers leave by themselves, writing coverage counters (and,
  // under a memory checker, its leak report) on the way out, which a kill
  // would lose. All at once, unless a coverage runtime is linked: then one
  // at a time, as the runtimes of several workers may append to one
  // profile file.
  std::vector<bool> leaving(processes_.size());
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    leaving[slot] = processes_.interrupted_by() == 0 && idle(slot);
    if (leaving[slot] && !coverage_linked()) processes_.ask_to_leave(slot);
  }
  for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
    if (leaving[slot]) {
      processes_.wait_until_left(slot);
    } else {
      processes_.empty_slot(slot);
    }
  }
}

std::size_t PoolRun::workers_wanted() const {
  if (stopping_ || dispatch_.runnable_left() == 0) return 0;
  // A measured benchmark has the machine to itself.
  return dispatch_.measured_next() ? 1 : processes_.size();
}

Result<void> PoolRun::staff_slots() {
  const std::size_t wanted = workers_wanted();
  if (dispatch_.measured_next() && running_ == 0) {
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
      processes_.wait_until_left(slot);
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
    processes_.empty_slot(slot);  // closes what the last worker left open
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
    if (now - *seat.failing_since_ns >=
        static_cast<std::uint64_t>(std::chrono::nanoseconds(plan_.start_retry).count())) {
      seat.given_up = started.error();
      continue;
    }
    seat.retry_delay_ns = std::clamp(seat.retry_delay_ns * 2, kFirstRetryNs, kLongestRetryNs);
    seat.retry_at_ns = now + seat.retry_delay_ns;
  }
  return {};
}

Result<void> PoolRun::handle(const ProcessEvent& event) {
  switch (event.kind) {
    case ProcessEvent::Kind::kControl: return read_reports(event.slot);
    case ProcessEvent::Kind::kEnded:
    case ProcessEvent::Kind::kStopped:
      // A report sent before the end or the stop still counts.
      if (auto read = read_reports(event.slot); !read) return read;
      return worker_gone(event.slot, describe_termination(event.status));
  }
  return {};
}

Result<void> PoolRun::read_reports(std::size_t slot) {
  WorkerProcess& process = processes_[slot];
  if (process.control.valid() &&
      seats_[slot].inbox.read_socket(process.control.get(), {chunk(), kReadChunk}) ==
          ResultInbox::Socket::kClosed) {
    // Its end follows through SIGCHLD.
    process.control.reset();
  }
  return take_reports(slot);
}

Result<void> PoolRun::take_reports(std::size_t slot) {
  Seat& seat = seats_[slot];
  seat.inbox.take_ring(processes_[slot].results);
  while (true) {
    const std::optional<std::size_t> current = seat.current();
    const bool bench_expected = current && measured(plan_.tests[*current]);
    ResultFrame frame;
    const ResultInbox::Found found = seat.inbox.next(current, seat.sent, bench_expected, frame);
    if (found == ResultInbox::Found::kNothing) return {};
    if (found == ResultInbox::Found::kMalformed) {
      // Only a test that wrote into the control socket or over the ring
      // gets here.
      seat.inbox.clear();
      return worker_gone(slot, current ? "the test's process sent the harness a malformed report"
                                       : "it sent the harness a malformed report");
    }
    const bool left_processes = frame.left_processes;
    if (auto ended = end_test(slot, std::move(frame)); !ended) return ended;
    if (left_processes) {
      // What the test left running would write into the next test's
      // output: the worker goes, and they with its group; a fresh worker
      // takes the slot and the tests sent behind this one.
      // The worker starts nothing after such a test.
      return_sent_after(slot, 0);
      processes_.empty_slot(slot);
      seat.forget_worker();
      return {};
    }
    if (auto promoted = promote(slot); !promoted) return promoted;
  }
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
  start_clock(slot);
  if (auto announced = announce(seat.sent.front()); !announced) return announced;
  observer_.test_placed(*plan_.tests[seat.sent.front()].entry, processes_[slot].pid);
  return {};
}

Result<void> PoolRun::end_test(std::size_t slot, ResultFrame frame) {
  dispatch_.note_cost(std::max(frame.cycle_ns, frame.duration_ns));
  CapturedOutput& output = seats_[slot].output;
  seats_[slot].output_at = frame.next_output_at;
  output.append(frame.output);
  output.leave_out(frame.output_left_out);
  if (frame.output_overflowed) output.mark_overflowed();
  const std::size_t index = free_seat(slot);
  // A harness that did not run at the test's deadline (stopped, or starved
  // on a busy machine) finds the result of a test that ran past its limit:
  // the limit is held against it, as in the harness's own process.
  if (past_time_limit(plan_, index, std::chrono::nanoseconds(frame.duration_ns))) {
    return note_reported(report_lost_test(
        plan_, index,
        describe_late_return(frame.failed, std::move(frame.message), time_limit(plan_, index)),
        elapsed_from_ns(frame.duration_ns), plan_.capture ? &output : nullptr, observer_));
  }
  BodyOutcome body{frame.failed, std::move(frame.message), frame.bench};
  body.skipped = frame.skipped;
  return note_reported(report_body_end(plan_, index, std::move(body),
                                       elapsed_from_ns(frame.duration_ns),
                                       plan_.capture ? &output : nullptr, observer_));
}

Result<void> PoolRun::lose_test(std::size_t slot, std::string why, bool name_earlier) {
  Seat& seat = seats_[slot];
  const Elapsed ran = deadlines_.ran(slot, monotonic_ns());
  // What it wrote is in the capture file, from its start.
  processes_.read_capture(slot, seat.output_at, seat.output);
  // What the test recorded before it was lost comes first, then where it
  // was last known to be.
  why = processes_[slot].journal.with_last_place(processes_[slot].journal.before(std::move(why)));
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
  processes_.end_worker(slot);
  return_sent_after(slot, 1);
  if (seat.current()) {
    if (auto lost = lose_test(slot, how, true); !lost) return lost;
  } else if (seat.last) {
    if (auto reported = observer_.worker_died(*plan_.tests[*seat.last].entry, how); !reported) {
      return reported;
    }
  }
  processes_.empty_slot(slot);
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
    processes_.end_worker(slot);
    if (auto read = read_reports(slot); !read) return read;
    if (!seat.current()) continue;
    return_sent_after(slot, 1);
    if (auto lost = lose_test(slot, why, false); !lost) return lost;
    processes_.empty_slot(slot);
  }
  return {};
}

void PoolRun::start_clock(std::size_t slot) { deadlines_.start(slot, monotonic_ns()); }

Result<void> PoolRun::note_long_running() {
  const std::uint64_t now = monotonic_ns();
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    const std::optional<std::size_t> current = seats_[slot].current();
    if (!current || !deadlines_.take_long_running(slot, now)) continue;
    if (auto noted = observer_.test_still_running(*plan_.tests[*current].entry); !noted) {
      return noted;
    }
  }
  return {};
}

Result<void> PoolRun::end_overdue_tests() {
  const std::uint64_t now = monotonic_ns();
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    const std::optional<std::size_t> current = seats_[slot].current();
    if (!current || !deadlines_.overdue(slot, *current, now)) continue;
    // Ended first, so that its output is complete when it is read; the
    // tests sent behind it go to the next worker.
    processes_.end_worker(slot);
    return_sent_after(slot, 1);
    if (auto lost = lose_test(slot, describe_timeout(time_limit(plan_, *current)), false); !lost) {
      return lost;
    }
    processes_.empty_slot(slot);
    seats_[slot].forget_worker();
  }
  return {};
}

std::uint64_t PoolRun::nap_ns() const {
  if (stopping_) return 0;
  std::optional<std::size_t> fewest;
  for (const Seat& seat : seats_) {
    if (seat.sent.empty()) continue;
    if (!fewest || seat.sent.size() < *fewest) fewest = seat.sent.size();
  }
  return fewest ? dispatch_.nap_ns(*fewest) : 0;
}

int PoolRun::wait_timeout_ms() const {
  const std::uint64_t now = monotonic_ns();
  std::optional<std::uint64_t> soonest;
  const auto consider = [&](std::optional<std::uint64_t> due) {
    if (due && (!soonest || *due < *soonest)) soonest = due;
  };
  for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
    const Seat& seat = seats_[slot];
    if (const std::optional<std::size_t> current = seat.current()) {
      consider(deadlines_.next_due(slot, *current));
    }
    if (!alive(slot) && seat.failing_since_ns && !seat.given_up) consider(seat.retry_at_ns);
    // A worker with a test after the running one leaves its result in the
    // ring, without a word.
    if (seat.sent.size() >= 2) consider(now + ring_look_ns_);
    // A test that writes without end is stopped at its capture's bound.
    if (plan_.capture && !seat.sent.empty()) consider(now + kCaptureWatchNs);
  }
  return poll_timeout_ms(soonest, now);
}

Result<RunEnd> run_in_workers(const RunPlan& plan, RunObserver& observer) {
  PoolRun run(plan, observer);
  return run.execute();
}

}  // namespace proctor

// Handing out tests: which worker gets which test, and when, in the order
// the run's Dispatch gives.

#include "run/pool_run.h"

namespace proctor {

std::optional<std::size_t> PoolRun::seat_for(bool alone) const {
  // A measured benchmark gets a worker that has run nothing.
  if (alone) {
    for (std::size_t slot = 0; slot < processes_.size(); ++slot) {
      if (idle(slot) && !seats_[slot].last) return slot;
    }
    return std::nullopt;
  }
  // The worker with the fewest tests in hand, while it has room.
  const std::size_t depth = dispatch_.queue_depth();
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
    const std::optional<std::size_t> next = dispatch_.peek();
    if (!next) break;
    const std::size_t index = *next;
    const PlannedTest& test = plan_.tests[index];
    if (!test.run) {
      // Its turn comes when a worker could have taken it, after the tests
      // sent ahead of it have started.
      if (running_ >= processes_.size()) break;
      dispatch_.take();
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
    dispatch_.take();
    seat.sent.push_back(index);
    if (starts_now) {
      start_clock(*slot);
      observer_.test_placed(*test.entry, processes_[*slot].pid);
    }
    measuring_ = alone;
    ++running_;
  }
  return {};
}

Result<void> PoolRun::start_tests() {
  while (true) {
    if (auto handed = hand_out_tests(); !handed) return handed;
    bool send_failed = false;
    for (std::size_t slot = 0; slot < seats_.size(); ++slot) {
      Seat& seat = seats_[slot];
      if (seat.outbox.empty()) continue;
      if (processes_.send_commands(slot, seat.outbox) == Delivery::kWorkerGone) {
        // The worker ended between two tests (a thread the last test left
        // behind, say): its end is reported when it is reaped, and the
        // tests go to another worker.
        seat.send_failed = true;
        send_failed = true;
        return_sent_after(slot, seat.sent.size() - seat.outbox.size());
        measuring_ = false;
      }
      seat.outbox.clear();
    }
    if (!send_failed) return {};
  }
}

Result<void> PoolRun::fail_unstartable_tests() {
  IoError cause;
  for (const Seat& seat : seats_) {
    if (seat.given_up) cause = *seat.given_up;
  }
  const std::string why =
      "no worker process could be started to run the test: " + render_io_error(cause);
  while (!stopping_ && dispatch_.peek()) {
    const std::size_t index = *dispatch_.peek();
    dispatch_.take();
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
    dispatch_.give_back(seat.sent.back());
    seat.sent.pop_back();
    --running_;
  }
}

}  // namespace proctor

/*
 * Keeps one start time per slot and derives everything else from it on demand: time run, limit
 * passed, next wake-up. A slot needs start() before its queries mean anything, and now_ns must not
 * precede that start, as the differences are unsigned. next_due() yields an absolute time, which
 * poll_timeout_ms() turns into a wait.
 */
#include "run/deadlines.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "process/clock.h"

namespace proctor {

Deadlines::Deadlines(const RunPlan& plan, std::size_t slots) : plan_(plan), clocks_(slots) {}

// Replacing the whole clock also clears the noted flag, so the slot's next test can be noted in
// turn.
void Deadlines::start(std::size_t slot, std::uint64_t now_ns) { clocks_[slot] = {now_ns, false}; }

Elapsed Deadlines::ran(std::size_t slot, std::uint64_t now_ns) const {
  return elapsed_from_ns(now_ns - clocks_[slot].started_ns);
}

bool Deadlines::take_long_running(std::size_t slot, std::uint64_t now_ns) {
  Clock& clock = clocks_[slot];
  if (clock.noted_long_running) return false;
  if (now_ns - clock.started_ns < long_running_ns()) return false;
  clock.noted_long_running = true;
  return true;
}

std::uint64_t Deadlines::long_running_ns() const {
  return static_cast<std::uint64_t>(std::chrono::nanoseconds(plan_.long_running).count());
}

std::optional<std::uint64_t> Deadlines::deadline_ns(std::size_t slot, std::size_t index) const {
  const std::chrono::milliseconds limit = time_limit(plan_, index);
  // A zero limit means no deadline.
  if (limit == limit.zero()) return std::nullopt;
  return clocks_[slot].started_ns +
         static_cast<std::uint64_t>(std::chrono::nanoseconds(limit).count());
}

bool Deadlines::overdue(std::size_t slot, std::size_t index, std::uint64_t now_ns) const {
  return past_time_limit(plan_, index, std::chrono::nanoseconds(now_ns - clocks_[slot].started_ns));
}

std::optional<std::uint64_t> Deadlines::next_due(std::size_t slot, std::size_t index) const {
  const Clock& clock = clocks_[slot];
  std::optional<std::uint64_t> due = deadline_ns(slot, index);
  // A noted mark must drop out: lying in the past, it would keep the poll timeout at 0.
  if (!clock.noted_long_running) {
    const std::uint64_t mark = clock.started_ns + long_running_ns();
    due = due ? std::min(*due, mark) : mark;
  }
  return due;
}

int poll_timeout_ms(std::optional<std::uint64_t> due_ns, std::uint64_t now_ns) {
  if (!due_ns) return -1;
  const std::uint64_t wait = *due_ns > now_ns ? *due_ns - now_ns : 0;
  // Rounded up, so that nothing is early.
  const std::uint64_t ms = (wait + 999999U) / 1000000U;
  // 1,500,000 ns gives 2 ms; waits beyond INT_MAX ms are cut to fit poll's int.
  return ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace proctor

#include "run/deadlines.h"

#include <algorithm>
#include <climits>

#include "process/clock.h"

namespace proctor {

Deadlines::Deadlines(const RunPlan& plan, std::size_t slots) : plan_(plan), clocks_(slots) {}

void Deadlines::start(std::size_t slot, std::uint64_t now_ns) { clocks_[slot] = {now_ns, false}; }

Elapsed Deadlines::ran(std::size_t slot, std::uint64_t now_ns) const {
  return elapsed_from_ns(now_ns - clocks_[slot].started_ns);
}

bool Deadlines::take_long_running(std::size_t slot, std::uint64_t now_ns) {
  Clock& clock = clocks_[slot];
  if (clock.noted_long_running) return false;
  if (now_ns - clock.started_ns < plan_.long_running_ms * 1000000U) return false;
  clock.noted_long_running = true;
  return true;
}

std::optional<std::uint64_t> Deadlines::deadline_ns(std::size_t slot, std::size_t index) const {
  const std::uint64_t limit_ms = time_limit_ms(plan_, index);
  if (limit_ms == 0) return std::nullopt;
  return clocks_[slot].started_ns + limit_ms * 1000000U;
}

bool Deadlines::overdue(std::size_t slot, std::size_t index, std::uint64_t now_ns) const {
  const std::optional<std::uint64_t> due = deadline_ns(slot, index);
  return due && now_ns >= *due;
}

std::optional<std::uint64_t> Deadlines::next_due(std::size_t slot, std::size_t index) const {
  const Clock& clock = clocks_[slot];
  std::optional<std::uint64_t> due = deadline_ns(slot, index);
  if (!clock.noted_long_running) {
    const std::uint64_t mark = clock.started_ns + plan_.long_running_ms * 1000000U;
    due = due ? std::min(*due, mark) : mark;
  }
  return due;
}

int poll_timeout_ms(std::optional<std::uint64_t> due_ns, std::uint64_t now_ns) {
  if (!due_ns) return -1;
  const std::uint64_t wait = *due_ns > now_ns ? *due_ns - now_ns : 0;
  // Rounded up, so that nothing is early.
  const std::uint64_t ms = (wait + 999999U) / 1000000U;
  return ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace proctor

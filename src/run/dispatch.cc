#include "run/dispatch.h"

#include <algorithm>

namespace proctor {

namespace {

// The longest the harness leaves busy workers alone.
constexpr std::uint64_t kLongestNapNs = 500'000;
// While tests are short, a worker is sent several ahead, so that it never
// waits for the harness between two tests: as many as are expected to run
// in this long, at most kMostAhead.
constexpr std::uint64_t kAheadNs = 1'000'000;
constexpr std::size_t kMostAhead = 64;

}  // namespace

Dispatch::Dispatch(const RunPlan& plan, std::size_t workers, bool ahead)
    : plan_(plan),
      workers_(std::max<std::size_t>(workers, 1)),
      ahead_(ahead),
      runnable_left_(static_cast<std::size_t>(std::count_if(
          plan.tests.begin(), plan.tests.end(), [](const PlannedTest& t) { return t.run; }))) {}

std::optional<std::size_t> Dispatch::peek() const {
  if (!returned_.empty()) return returned_.front();
  if (next_ < plan_.tests.size()) return next_;
  return std::nullopt;
}

void Dispatch::take() {
  std::size_t index = 0;
  if (!returned_.empty()) {
    index = returned_.front();
    returned_.pop_front();
  } else {
    index = next_++;
  }
  if (plan_.tests[index].run) --runnable_left_;
}

void Dispatch::give_back(std::size_t index) {
  returned_.push_front(index);
  ++runnable_left_;
}

bool Dispatch::measured_next() const {
  for (std::size_t i = next_; i < plan_.tests.size(); ++i) {
    if (plan_.tests[i].run) return measured(plan_.tests[i]);
  }
  return false;
}

void Dispatch::note_cost(std::uint64_t cost_ns) {
  // A moving mean, which follows a suite whose tests change pace.
  mean_ns_ = mean_ns_ ? (*mean_ns_ * 7 + cost_ns) / 8 : cost_ns;
}

std::size_t Dispatch::queue_depth() const {
  if (!ahead_) return 1;
  // One ahead until a test has shown how long tests take.
  if (!mean_ns_) return 2;
  const std::uint64_t fit = kAheadNs / std::max<std::uint64_t>(*mean_ns_, 1);
  std::size_t depth = static_cast<std::size_t>(std::min<std::uint64_t>(1 + fit, kMostAhead));
  // Near the end what is left is shared out rather than queued behind one
  // worker while another has nothing to do.
  depth = std::min(depth, 1 + runnable_left_ / workers_);
  return std::max<std::size_t>(depth, 1);
}

std::uint64_t Dispatch::nap_ns(std::size_t fewest) const {
  if (!ahead_ || !mean_ns_ || fewest < 2) return 0;
  // The running test has used some of its time already: count the others.
  const std::uint64_t queued_ns = (fewest - 1) * *mean_ns_;
  return std::min(queued_ns / 2, kLongestNapNs);
}

}  // namespace proctor

#include "runner/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>

#include "runner/captured_output.h"
#include "runner/clock.h"
#include "runner/failure_state.h"
#include "runner/order.h"
#include "runner/outcome.h"
#include "runner/protocol.h"
#include "runner/unique_fd.h"
#include "runner/worker.h"

namespace proctor {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// How much one poll round reads from one capture pipe before it looks at
// the other workers again.
constexpr std::size_t kCaptureRoundBudget = 16 * kReadChunk;
// Fresh workers that may fail to take a test in a row before the run gives
// up on forking more.
constexpr int kMaxStartFailures = 3;

// Whether `test` is a benchmark to be measured, which runs alone.
bool measured(const PlannedTest& test) { return test.measure && test.entry->benchmark; }

// The workers for `alongside` entries that run side by side and, when
// `any_measured`, measured benchmarks, which run one at a time.
std::size_t count_workers(std::uint64_t threads, std::size_t alongside, bool any_measured) {
  const std::uint64_t wanted = std::max<std::size_t>(alongside, any_measured ? 1 : 0);
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(1, std::min(std::max<std::uint64_t>(threads, 1), wanted)));
}

Result<void> report_not_run(RunObserver& observer, const TestEntry& entry) {
  if (auto started = observer.test_started(entry); !started) return started;
  TestResult result;
  result.entry = &entry;
  result.outcome = TestOutcome::kIgnored;
  return observer.test_finished(result);
}

Result<void> set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return IoError::from_errno(errno);
  }
  return {};
}

// ---- SIGCHLD through a self-pipe --------------------------------------

std::atomic<int> g_child_signal_fd{-1};

void on_child_signal(int) {
  const int saved = errno;
  const int fd = g_child_signal_fd.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, "c", 1);
  errno = saved;
}

// Turns SIGCHLD into a readable byte for as long as it lives, so that the
// poll loop learns of a worker's death even while the worker's descendants
// keep its pipes open. The signal is unblocked meanwhile; the mask and the
// disposition it replaced (SIG_IGN included, which would make the kernel
// reap the workers unseen) come back after.
class ChildSignal {
 public:
  ChildSignal() = default;
  ChildSignal(const ChildSignal&) = delete;
  ChildSignal& operator=(const ChildSignal&) = delete;
  ~ChildSignal() {
    if (!installed_) return;
    // Putting back what install() read cannot fail.
    (void)sigaction(SIGCHLD, &previous_, nullptr);
    (void)sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    g_child_signal_fd.store(-1);
  }

  Result<void> install() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return IoError::from_errno(errno);
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    g_child_signal_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = &on_child_signal;
    (void)sigemptyset(&action.sa_mask);  // fails only for a null set
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (sigaction(SIGCHLD, &action, &previous_) != 0) {
      g_child_signal_fd.store(-1);
      return IoError::from_errno(errno);
    }
    sigset_t child;
    // These fail only for a null set or an invalid signal.
    (void)sigemptyset(&child);
    (void)sigaddset(&child, SIGCHLD);
    (void)sigprocmask(SIG_UNBLOCK, &child, &previous_mask_);
    installed_ = true;
    return {};
  }

  int read_fd() const { return read_end_.get(); }
  int write_fd() const { return write_end_.get(); }
  const struct sigaction& previous() const { return previous_; }
  const sigset_t& previous_mask() const { return previous_mask_; }

  void drain() const {
    char bytes[64];
    while (::read(read_end_.get(), bytes, sizeof bytes) > 0) {
    }
  }

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
  struct sigaction previous_ {};
  sigset_t previous_mask_{};
  bool installed_ = false;
};

// ---- the worker pool ---------------------------------------------------

struct Worker {
  explicit Worker(std::size_t output_limit) : output(output_limit) {}

  pid_t pid = -1;
  UniqueFd control;  ///< the harness's end, non-blocking
  UniqueFd capture;  ///< the reading end, non-blocking; none without capture
  std::size_t pipe_capacity = kReadChunk;
  std::string inbox;  ///< result bytes not yet decoded
  std::optional<std::size_t> current;
  /// Whether the process has been handed anything to run.
  bool used = false;
  std::uint64_t started_ns = 0;
  bool noted_long_running = false;
  CapturedOutput output;
  /// The failures of the running test, for when the worker dies in it.
  FailureJournal journal;
};

class WorkerRun {
 public:
  WorkerRun(const RunPlan& plan, RunObserver& observer) : plan_(plan), observer_(observer) {}
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;
  ~WorkerRun() {
    for (Worker& worker : workers_) end_worker(worker);
  }

  Result<void> execute();

 private:
  Result<void> spawn(Worker& worker);
  Result<void> dispatch();
  Result<void> read_capture(Worker& worker, std::size_t budget);
  Result<void> read_control(Worker& worker);
  Result<void> broke_protocol(Worker& worker);
  Result<void> finish(Worker& worker, BodyOutcome body, Elapsed duration);
  Result<void> complete(Worker& worker, Decision decision, Elapsed duration);
  Result<void> complete_measured(Worker& worker, const BenchSummary& summary, Elapsed duration);
  void release(Worker& worker);
  Result<Worker*> take_worker(bool alone);
  Result<void> reap();
  Result<void> worker_ended(Worker& worker, int status);
  Result<void> replace(Worker& worker);
  Result<void> note_long_running();
  int poll_timeout_ms() const;
  void dismiss_workers();
  void end_worker(Worker& worker);
  bool send_command(Worker& worker, std::uint32_t index);

  // One read buffer for every pipe, on the heap: the harness may run on a
  // small stack.
  char* chunk() {
    if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
    return chunk_.get();
  }

  const RunPlan& plan_;
  RunObserver& observer_;
  std::unique_ptr<char[]> chunk_;
  // The plan index of the last test whose start was reported.
  std::size_t announced_ = static_cast<std::size_t>(-1);
  ChildSignal child_signal_;  // declared first: restored after every worker is gone
  std::vector<Worker> workers_;
  std::size_t slots_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t runnable_left_ = 0;
  int start_failures_ = 0;
  bool stopping_ = false;
  /// A measured benchmark is running: nothing else may start.
  bool measuring_ = false;
};

Result<void> WorkerRun::execute() {
  const std::size_t count = plan_.tests.size();
  runnable_left_ = static_cast<std::size_t>(std::count_if(
      plan_.tests.begin(), plan_.tests.end(), [](const PlannedTest& t) { return t.run; }));
  if (runnable_left_ == 0) {
    for (const PlannedTest& test : plan_.tests) {
      if (auto reported = report_not_run(observer_, *test.entry); !reported) return reported;
    }
    return {};
  }

  slots_ = worker_count(plan_);
  if (auto installed = child_signal_.install(); !installed) return installed;
  workers_.reserve(slots_);
  for (std::size_t i = 0; i < slots_; ++i) workers_.emplace_back(plan_.output_limit);
  // Every worker exists before the first test starts.
  for (Worker& worker : workers_) {
    if (auto spawned = spawn(worker); !spawned) return spawned;
  }

  std::vector<pollfd> fds;
  std::vector<std::pair<Worker*, bool>> owners;  // the worker, and whether it is its capture
  while (true) {
    if (auto dispatched = dispatch(); !dispatched) return dispatched;
    if (running_ == 0 && (stopping_ || next_ >= count)) break;

    fds.clear();
    owners.clear();
    fds.push_back({child_signal_.read_fd(), POLLIN, 0});
    owners.emplace_back(nullptr, false);
    for (Worker& worker : workers_) {
      if (worker.pid < 0) continue;
      if (worker.capture.valid()) {
        fds.push_back({worker.capture.get(), POLLIN, 0});
        owners.emplace_back(&worker, true);
      }
      if (worker.control.valid()) {
        fds.push_back({worker.control.get(), POLLIN, 0});
        owners.emplace_back(&worker, false);
      }
    }
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms());
    if (ready < 0 && errno != EINTR) return IoError::from_errno(errno);

    if (ready > 0) {
      // Output first, so that a result read in this round finds its test's
      // output already collected.
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || !owners[i].second) continue;
        if (auto read = read_capture(*owners[i].first, kCaptureRoundBudget); !read) return read;
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || owners[i].second) continue;
        Worker& worker = *owners[i].first;
        // A worker replaced earlier in this round has fresh descriptors.
        if (worker.control.get() != fds[i].fd) continue;
        if (auto read = read_control(worker); !read) return read;
      }
    }
    // Every round reaps; the signal's byte only makes sure that a death
    // wakes the poll.
    if (ready > 0 && fds[0].revents != 0) child_signal_.drain();
    if (auto reaped = reap(); !reaped) return reaped;
    if (auto noted = note_long_running(); !noted) return noted;
  }
  dismiss_workers();
  return {};
}

Result<void> WorkerRun::spawn(Worker& worker) {
  int control[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    return IoError::from_errno(errno);
  }
  UniqueFd harness_control(control[0]);
  UniqueFd worker_control(control[1]);
  UniqueFd harness_capture;
  UniqueFd worker_capture;
  if (plan_.capture) {
    int capture[2];
    if (pipe2(capture, O_CLOEXEC) != 0) return IoError::from_errno(errno);
    harness_capture.reset(capture[0]);
    worker_capture.reset(capture[1]);
  }

  std::vector<int> harness_fds{child_signal_.read_fd(), child_signal_.write_fd(),
                               harness_control.get()};
  if (harness_capture.valid()) harness_fds.push_back(harness_capture.get());
  for (const Worker& other : workers_) {
    if (other.control.valid()) harness_fds.push_back(other.control.get());
    if (other.capture.valid()) harness_fds.push_back(other.capture.get());
  }

  // Whatever this process still buffers would otherwise be written again
  // by the worker when a test flushes.
  flush_test_streams();
  const pid_t harness = getpid();
  const pid_t pid = fork();
  if (pid < 0) return IoError::from_errno(errno);
  if (pid == 0) {
    worker.journal.attach();
    const WorkerStart start{harness,     worker_control.get(),      worker_capture.get(),
                            harness_fds, &child_signal_.previous(), &child_signal_.previous_mask()};
    worker_main(plan_, start);
  }

  worker.pid = pid;
  worker.control = std::move(harness_control);
  worker.capture = std::move(harness_capture);
  worker.inbox.clear();
  worker.current.reset();
  worker.used = false;
  if (auto nonblocking = set_nonblocking(worker.control.get()); !nonblocking) {
    return nonblocking;
  }
  if (worker.capture.valid()) {
    if (auto nonblocking = set_nonblocking(worker.capture.get()); !nonblocking) {
      return nonblocking;
    }
    const int capacity = fcntl(worker.capture.get(), F_GETPIPE_SZ);
    worker.pipe_capacity = capacity > 0 ? static_cast<std::size_t>(capacity) : kReadChunk;
  }
  return {};
}

bool WorkerRun::send_command(Worker& worker, std::uint32_t index) {
  while (true) {
    const ssize_t sent = ::send(worker.control.get(), &index, sizeof index, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == static_cast<ssize_t>(sizeof index);
  }
}

Result<Worker*> WorkerRun::take_worker(bool alone) {
  Worker* chosen = nullptr;
  for (Worker& worker : workers_) {
    const bool idle = worker.pid >= 0 && worker.control.valid() && !worker.current;
    if (!alone) {
      if (idle) return &worker;
      continue;
    }
    // Nothing is running: every worker is idle, or gone and not yet
    // replaced. One that has run nothing is kept, the rest are ended.
    if (idle && !worker.used && chosen == nullptr) {
      chosen = &worker;
      continue;
    }
    end_worker(worker);
  }
  if (chosen != nullptr) return chosen;
  // A slot emptied for a measured benchmark gets a fresh worker.
  for (Worker& worker : workers_) {
    if (worker.pid >= 0) continue;
    if (auto spawned = spawn(worker); !spawned) return spawned.error();
    return &worker;
  }
  return nullptr;
}

Result<void> WorkerRun::dispatch() {
  // A test that is not run takes its turn like any other and ends at once,
  // so it is reported where a worker would have started it.
  // A measured benchmark has the machine to itself: it waits for what runs
  // to finish, and nothing starts beside it, not even the report of a test
  // that is not run.
  while (!stopping_ && !measuring_ && next_ < plan_.tests.size() && running_ < slots_) {
    const PlannedTest& test = plan_.tests[next_];
    if (!test.run) {
      ++next_;
      if (auto reported = report_not_run(observer_, *test.entry); !reported) return reported;
      continue;
    }
    const bool alone = measured(test);
    if (alone && running_ > 0) break;
    auto taken = take_worker(alone);
    if (!taken) return taken.error();
    Worker* const idle = taken.value();
    if (idle == nullptr) break;
    // Announced before the worker hears of it, so that the start comes
    // before anything the test writes straight to the harness's output;
    // once only, even when a fresh worker has to take the test.
    if (announced_ != next_) {
      announced_ = next_;
      if (auto started = observer_.test_started(*test.entry); !started) return started;
    }
    if (!send_command(*idle, static_cast<std::uint32_t>(next_))) {
      // The worker ended between two tests (a thread the last test left
      // behind, say): nothing of this test has run yet, so a fresh worker
      // takes it.
      end_worker(*idle);
      if (++start_failures_ > kMaxStartFailures) return IoError::from_errno(EPIPE);
      if (auto spawned = spawn(*idle); !spawned) return spawned;
      continue;
    }
    start_failures_ = 0;
    idle->current = next_;
    idle->used = true;
    measuring_ = alone;
    idle->started_ns = monotonic_ns();
    idle->noted_long_running = false;
    ++running_;
    ++next_;
    --runnable_left_;
  }
  return {};
}

Result<void> WorkerRun::read_capture(Worker& worker, std::size_t budget) {
  char* const buffer = chunk();
  while (budget > 0 && worker.capture.valid()) {
    const ssize_t n = ::read(worker.capture.get(), buffer,
                             std::min(budget, static_cast<std::size_t>(kReadChunk)));
    if (n > 0) {
      // Bytes that arrive while the worker is idle come from processes a
      // finished test left behind; no test owns them.
      if (worker.current)
        worker.output.append(std::string_view(buffer, static_cast<std::size_t>(n)));
      budget -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // End of file: the worker and everything it started are gone.
    worker.capture.reset();
  }
  return {};
}

Result<void> WorkerRun::read_control(Worker& worker) {
  char* const buffer = chunk();
  while (worker.control.valid()) {
    const ssize_t n = ::read(worker.control.get(), buffer, kReadChunk);
    if (n > 0) {
      worker.inbox.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // The worker closed its end; its death follows through SIGCHLD.
    worker.control.reset();
  }
  while (!worker.inbox.empty()) {
    ResultFrame frame;
    std::size_t consumed = 0;
    const DecodeStatus status = decode_result(worker.inbox, frame, consumed);
    if (status == DecodeStatus::kIncomplete) break;
    if (status == DecodeStatus::kMalformed || !worker.current || frame.index != *worker.current ||
        (frame.bench && !measured(plan_.tests[*worker.current]))) {
      return broke_protocol(worker);
    }
    worker.inbox.erase(0, consumed);
    if (auto finished = finish(worker, {frame.failed, std::move(frame.message), frame.bench},
                               elapsed_from_ns(frame.duration_ns));
        !finished) {
      return finished;
    }
  }
  return {};
}

Result<void> WorkerRun::broke_protocol(Worker& worker) {
  // Only a test that wrote into the worker's control socket gets here.
  if (worker.current) {
    if (auto read = read_capture(worker, worker.pipe_capacity); !read) return read;
    const Elapsed ran = elapsed_from_ns(monotonic_ns() - worker.started_ns);
    Decision decision{TestOutcome::kFailed,
                      "the test's process sent the harness a malformed report"};
    if (auto completed = complete(worker, std::move(decision), ran); !completed) {
      return completed;
    }
  }
  end_worker(worker);
  return replace(worker);
}

Result<void> WorkerRun::finish(Worker& worker, BodyOutcome body, Elapsed duration) {
  // The worker flushed before it reported, so everything the test wrote
  // is in the pipe by now, at most a pipe's worth of it unread.
  if (auto read = read_capture(worker, worker.pipe_capacity); !read) return read;
  if (body.bench) return complete_measured(worker, *body.bench, duration);
  const TestEntry& entry = *plan_.tests[*worker.current].entry;
  Decision decision = decide_outcome(entry, std::move(body));
  apply_critical_limit(decision, duration, plan_.critical_ms);
  return complete(worker, std::move(decision), duration);
}

Result<void> WorkerRun::complete(Worker& worker, Decision decision, Elapsed duration) {
  TestResult result;
  result.entry = plan_.tests[*worker.current].entry;
  result.outcome = decision.outcome;
  result.duration = duration;
  result.failure = std::move(decision.failure);
  if (plan_.capture) {
    if (result.outcome == TestOutcome::kPassed && !plan_.keep_passed_output) {
      worker.output.discard();
    } else {
      result.output = worker.output.take();
    }
  }
  release(worker);
  if (result.outcome == TestOutcome::kFailed && plan_.fail_fast) stopping_ = true;
  return observer_.test_finished(result);
}

Result<void> WorkerRun::complete_measured(Worker& worker, const BenchSummary& summary,
                                          Elapsed duration) {
  const TestEntry& entry = *plan_.tests[*worker.current].entry;
  // The figures are the result; what the benchmark wrote is not shown.
  worker.output.discard();
  release(worker);
  return observer_.bench_finished(entry, summary, duration);
}

void WorkerRun::release(Worker& worker) {
  worker.current.reset();
  --running_;
  // A measured benchmark runs alone, so whatever ended, nothing is
  // being measured now.
  measuring_ = false;
}

Result<void> WorkerRun::reap() {
  for (Worker& worker : workers_) {
    if (worker.pid < 0) continue;
    int status = 0;
    const pid_t ended = waitpid(worker.pid, &status, WNOHANG);
    if (ended != worker.pid) continue;
    if (auto handled = worker_ended(worker, status); !handled) return handled;
  }
  return {};
}

Result<void> WorkerRun::worker_ended(Worker& worker, int status) {
  worker.pid = -1;
  // A result sent just before the end still counts.
  if (auto read = read_control(worker); !read) return read;
  // A malformed report has already ended and replaced this worker.
  if (worker.pid >= 0) return {};
  if (worker.current) {
    if (auto read = read_capture(worker, worker.pipe_capacity); !read) return read;
    const Elapsed ran = elapsed_from_ns(monotonic_ns() - worker.started_ns);
    if (auto completed = complete(
            worker, {TestOutcome::kFailed, worker.journal.before(describe_termination(status))},
            ran);
        !completed) {
      return completed;
    }
  }
  worker.control.reset();
  worker.capture.reset();
  worker.inbox.clear();
  return replace(worker);
}

Result<void> WorkerRun::replace(Worker& worker) {
  if (stopping_ || runnable_left_ == 0) return {};
  return spawn(worker);
}

void WorkerRun::dismiss_workers() {
  // Idle workers leave by themselves when their control socket closes,
  // writing coverage counters (and, under a memory checker, its leak
  // report) on the way out, which a kill would lose. One at a time: the
  // runtimes of several workers may append to one profile file.
  for (Worker& worker : workers_) {
    if (worker.pid < 0 || worker.current) continue;
    worker.control.reset();
    while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
    worker.capture.reset();
    worker.inbox.clear();
  }
}

void WorkerRun::end_worker(Worker& worker) {
  if (worker.pid >= 0) {
    // A worker that is already gone (ESRCH) is what was wanted.
    (void)kill(worker.pid, SIGKILL);
    while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
  }
  worker.control.reset();
  worker.capture.reset();
  worker.inbox.clear();
  worker.current.reset();
  worker.output.discard();
}

Result<void> WorkerRun::note_long_running() {
  const std::uint64_t now = monotonic_ns();
  const std::uint64_t limit_ns = plan_.long_running_ms * 1000000U;
  for (Worker& worker : workers_) {
    if (!worker.current || worker.noted_long_running) continue;
    if (now - worker.started_ns < limit_ns) continue;
    worker.noted_long_running = true;
    if (auto noted = observer_.test_still_running(*plan_.tests[*worker.current].entry); !noted) {
      return noted;
    }
  }
  return {};
}

int WorkerRun::poll_timeout_ms() const {
  const std::uint64_t now = monotonic_ns();
  const std::uint64_t limit_ns = plan_.long_running_ms * 1000000U;
  std::optional<std::uint64_t> soonest;
  for (const Worker& worker : workers_) {
    if (!worker.current || worker.noted_long_running) continue;
    const std::uint64_t due = worker.started_ns + limit_ns;
    const std::uint64_t wait = due > now ? due - now : 0;
    if (!soonest || wait < *soonest) soonest = wait;
  }
  if (!soonest) return -1;
  // Rounded up, so that the note is never early.
  const std::uint64_t ms = (*soonest + 999999U) / 1000000U;
  return ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// ---- in-process runs -----------------------------------------------------

// Where a test's output goes in an in-process run: an anonymous file rather
// than a pipe, which this process could not drain while the test writes.
Result<UniqueFd> open_capture_file() {
  const int memfd = memfd_create("proctor-output", MFD_CLOEXEC);
  if (memfd >= 0) return UniqueFd(memfd);
  const char* directory = P_tmpdir;
  const int file = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file >= 0) return UniqueFd(file);
  return IoError::from_errno(errno);
}

// The standard descriptors of the harness, set aside while a test has its own.
class SavedDescriptors {
 public:
  SavedDescriptors() {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  SavedDescriptors(const SavedDescriptors&) = delete;
  SavedDescriptors& operator=(const SavedDescriptors&) = delete;
  ~SavedDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
      // Putting the harness's own descriptors back; if that fails there is
      // nothing better to put there.
      if (saved_[fd] >= 0) {
        (void)redirect(saved_[fd], fd);
        (void)::close(saved_[fd]);
      } else {
        (void)::close(fd);
      }
    }
  }

 private:
  int saved_[3];
};

Result<std::string> collect_file_output(int file, std::size_t limit) {
  CapturedOutput output(limit);
  const off_t size = lseek(file, 0, SEEK_END);
  if (size < 0) return IoError::from_errno(errno);
  const auto total = static_cast<std::uint64_t>(size);
  const std::size_t wanted = total < limit ? static_cast<std::size_t>(total) : limit;
  // On the heap: the harness may run on a small stack.
  std::vector<char> chunk(kReadChunk);
  char* const buffer = chunk.data();
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n =
        pread(file, buffer, std::min(chunk.size(), wanted - done), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoError::from_errno(errno);
    if (n == 0) break;
    output.append(std::string_view(buffer, static_cast<std::size_t>(n)));
    done += static_cast<std::size_t>(n);
  }
  output.leave_out(total - done);
  if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) {
    return IoError::from_errno(errno);
  }
  return output.take();
}

Result<void> run_in_process(const RunPlan& plan, RunObserver& observer) {
  UniqueFd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input.valid()) return IoError::from_errno(errno);
  UniqueFd capture;
  if (plan.capture) {
    auto file = open_capture_file();
    if (!file) return file.error();
    capture = std::move(file.value());
  }

  for (std::size_t index = 0; index < plan.tests.size(); ++index) {
    const PlannedTest& test = plan.tests[index];
    const TestEntry& entry = *test.entry;
    if (!test.run) {
      if (auto reported = report_not_run(observer, entry); !reported) return reported;
      continue;
    }
    if (auto started = observer.test_started(entry); !started) return started;

    BodyOutcome body;
    std::uint64_t ran_ns = 0;
    {
      flush_test_streams();
      const SavedDescriptors saved;
      bool redirected = redirect(null_input.get(), STDIN_FILENO);
      if (capture.valid()) {
        redirected = redirected && redirect(capture.get(), STDOUT_FILENO) &&
                     redirect(capture.get(), STDERR_FILENO);
      }
      if (!redirected) return IoError::from_errno(errno);
      const std::uint64_t started = monotonic_ns();
      body = run_planned(plan, index);
      ran_ns = monotonic_ns() - started;
      flush_test_streams();
    }

    if (body.bench) {
      // The figures are the result; what the benchmark wrote is not shown.
      if (capture.valid()) {
        if (auto output = collect_file_output(capture.get(), 0); !output) return output.error();
      }
      if (auto finished = observer.bench_finished(entry, *body.bench, elapsed_from_ns(ran_ns));
          !finished) {
        return finished;
      }
      continue;
    }

    TestResult result;
    result.entry = &entry;
    result.duration = elapsed_from_ns(ran_ns);
    Decision decision = decide_outcome(entry, std::move(body));
    apply_critical_limit(decision, result.duration, plan.critical_ms);
    result.outcome = decision.outcome;
    result.failure = std::move(decision.failure);
    if (capture.valid()) {
      auto output = collect_file_output(capture.get(), plan.output_limit);
      if (!output) return output.error();
      if (result.outcome != TestOutcome::kPassed || plan.keep_passed_output) {
        result.output = std::move(output.value());
      }
    }
    if (auto finished = observer.test_finished(result); !finished) return finished;
    if (result.outcome == TestOutcome::kFailed && plan.fail_fast) break;
  }
  return {};
}

}  // namespace

std::size_t worker_count(const RunPlan& plan) {
  if (plan.in_process) return 1;
  std::size_t alongside = 0;
  bool any_measured = false;
  for (const PlannedTest& test : plan.tests) {
    if (!test.run) continue;
    if (measured(test)) {
      any_measured = true;
    } else {
      ++alongside;
    }
  }
  return count_workers(plan.threads, alongside, any_measured);
}

std::size_t planned_worker_count(std::span<const TestEntry* const> selected,
                                 const RunOptions& options, std::uint64_t threads) {
  if (options.force_in_process) return 1;
  const bool run_ignored = options.ignored_selection != IgnoredSelection::kExclude;
  std::size_t alongside = 0;
  bool any_measured = false;
  for (const TestEntry* entry : selected) {
    if (!run_ignored && entry->ignored) continue;
    if (entry->benchmark) {
      any_measured = true;
    } else {
      ++alongside;
    }
  }
  return count_workers(threads, alongside, any_measured);
}

Result<void> run_tests(const RunPlan& plan, RunObserver& observer) {
  if (plan.in_process) return run_in_process(plan, observer);
  WorkerRun run(plan, observer);
  return run.execute();
}

RunPlan make_run_plan(std::span<const TestEntry* const> selected, const RunOptions& options,
                      std::uint64_t threads, std::optional<std::uint64_t> shuffle_seed,
                      bool integration_suite) {
  std::vector<const TestEntry*> ordered(selected.begin(), selected.end());
  if (shuffle_seed) {
    order_by_shuffle(ordered, *shuffle_seed);
  } else {
    order_by_name(ordered);
  }
  // The tests run first, side by side; then the benchmarks, one at a time.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const TestEntry* entry) { return !entry->benchmark; });
  RunPlan plan;
  const bool run_ignored = options.ignored_selection != IgnoredSelection::kExclude;
  // Measuring in the harness's own process would put the measurement
  // beside the harness and its report; a run in process is for debugging,
  // where calling the routine once is what is wanted.
  const bool measure = !options.force_in_process;
  plan.tests.reserve(ordered.size());
  for (const TestEntry* entry : ordered) {
    plan.tests.push_back({entry, run_ignored || !entry->ignored, entry->benchmark && measure});
  }
  plan.threads = static_cast<std::size_t>(threads);
  plan.capture = !options.no_capture;
  plan.keep_passed_output = options.show_output;
  plan.fail_fast = options.fail_fast;
  plan.in_process = options.force_in_process;
  if (options.time_thresholds && options.time_thresholds->excess_is_error) {
    const TimeThresholds& thresholds = *options.time_thresholds;
    plan.critical_ms = (integration_suite ? thresholds.integration_limits : thresholds.unit_limits)
                           .critical_limit_ms;
  }
  return plan;
}

}  // namespace proctor

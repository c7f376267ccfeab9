#include "workers/process_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "base/output.h"
#include "process/captured_output.h"
#include "process/clock.h"
#include "process/pending_output.h"
#include "process/posix.h"
#include "runtime/body.h"
#include "workers/worker.h"

namespace proctor {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// What a worker may say on its way out (a sanitizer's leak report, say).
constexpr std::size_t kPartingWordsLimit = std::size_t{16} << 20;

// What the handlers note. Signals are delivered only inside ppoll, where
// nothing else touches these.
volatile sig_atomic_t g_child_changed = 0;
volatile sig_atomic_t g_interrupt = 0;

void on_child_changed(int) { g_child_changed = 1; }

void on_interrupt(int signal) {
  if (g_interrupt == 0) g_interrupt = signal;
}

Result<void> set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return IoError::from_errno(errno);
  }
  return {};
}

void wait_for_exit(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Whether `pid` has ended (or stopped, with `stops`), without reaping it.
bool has_changed(pid_t pid, siginfo_t& info, bool stops) {
  info.si_pid = 0;
  const int options = WEXITED | WNOHANG | WNOWAIT | (stops ? WSTOPPED : 0);
  return waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0 && info.si_pid == pid;
}

bool stopped(const siginfo_t& info) {
  return info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED;
}

// A process as /proc/PID/stat shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  bool zombie = false;
};

// Every process of the system that /proc shows; appended to `into`.
void list_processes(std::vector<ProcessEntry>& into) {
  DIR* const proc = opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    (void)::close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, even ")".
    const char* const close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0') continue;
    const char state = close[2];
    const long parent = std::strtol(close + 3, nullptr, 10);
    into.push_back(
        {static_cast<pid_t>(pid), static_cast<pid_t>(parent), state == 'Z' || state == 'X'});
  }
  closedir(proc);
}

// The processes below `root` in `all`, however deep, except those `skip`
// refuses and everything below them. Each process is taken once: /proc is
// read one process at a time, and ids freed and taken again meanwhile
// could make a loop of parents.
template <class Skip>
std::vector<ProcessEntry> descendants_in(const std::vector<ProcessEntry>& all, pid_t root,
                                         const Skip& skip) {
  std::vector<bool> taken(all.size(), false);
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents = {root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const ProcessEntry& entry = all[i];
      if (taken[i] || entry.parent != parent || entry.pid == root || skip(entry.pid)) continue;
      taken[i] = true;
      parents.push_back(entry.pid);
      found.push_back(entry);
    }
  }
  return found;
}

// The processes below `root` that have not ended, however deep.
std::vector<pid_t> live_descendants(pid_t root) {
  std::vector<ProcessEntry> all;
  list_processes(all);
  std::vector<pid_t> live;
  for (const ProcessEntry& entry : descendants_in(all, root, [](pid_t) { return false; })) {
    if (!entry.zombie) live.push_back(entry.pid);
  }
  return live;
}

// Kills everything the live worker `pid` started, wherever it went: a
// daemon leaves the worker's process group and session, but not its tree.
// The worker is stopped first, so that it starts nothing more; as the
// subreaper of its tests' processes, it stays the parent of every orphan,
// so each round finds what a killed process forked before it died, until
// none is left.
void end_tree(pid_t pid) {
  (void)::kill(pid, SIGSTOP);
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<pid_t> live = live_descendants(pid);
    if (live.empty()) return;
    for (const pid_t descendant : live) (void)::kill(descendant, SIGKILL);
    // The killed take a moment to become zombies.
    const timespec pause{0, 1'000'000};
    (void)nanosleep(&pause, nullptr);
  }
}

// Kills what the worker `pid` started and its group while the worker
// itself, dead or alive, still holds its id (so the id names no other
// group), then reaps the worker. The tree of a worker that has already
// ended is beyond reach: its orphans went to an older ancestor.
void end_group_and_reap(pid_t pid, int* status) {
  siginfo_t info{};
  if (!has_changed(pid, info, false)) end_tree(pid);
  // ESRCH (nothing left) is what was wanted.
  (void)::kill(-pid, SIGKILL);
  (void)::kill(pid, SIGKILL);
  wait_for_exit(pid, status);
}

}  // namespace

ProcessSet::ProcessSet(std::size_t slots) : workers_(slots) {
  // A worker is the subreaper of what its tests start; this process is the
  // subreaper of what a worker that died leaves behind.
  (void)prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_);
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
}

ProcessSet::~ProcessSet() {
  // One look for orphans once every worker has ended, not one per worker.
  ending_all_ = true;
  for (std::size_t slot = 0; slot < workers_.size(); ++slot) empty_slot(slot);
  ending_all_ = false;
  end_orphans();
  (void)prctl(PR_SET_CHILD_SUBREAPER, was_subreaper_);
  if (!installed_) return;
  // Putting back what take_signals read cannot fail.
  take_pending_interrupts();
  (void)sigaction(SIGCHLD, &previous_child_, nullptr);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (interrupt_taken_[i]) (void)sigaction(kInterrupts[i], &previous_interrupts_[i], nullptr);
  }
  (void)sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

Result<void> ProcessSet::take_signals() {
  g_child_changed = 0;
  g_interrupt = 0;
  // These fail only for a null set or an invalid signal.
  (void)sigemptyset(&blocked_);
  (void)sigaddset(&blocked_, SIGCHLD);

  struct sigaction action {};
  (void)sigemptyset(&action.sa_mask);
  // Stops are reported too: a stopped worker would otherwise hold up the
  // run for ever.
  action.sa_flags = SA_RESTART;
  action.sa_handler = &on_child_changed;
  if (sigaction(SIGCHLD, &action, &previous_child_) != 0) return IoError::from_errno(errno);
  action.sa_handler = &on_interrupt;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    struct sigaction previous {};
    if (sigaction(kInterrupts[i], nullptr, &previous) != 0) return IoError::from_errno(errno);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    if (sigaction(kInterrupts[i], &action, &previous_interrupts_[i]) != 0) {
      return IoError::from_errno(errno);
    }
    interrupt_taken_[i] = true;
    (void)sigaddset(&blocked_, kInterrupts[i]);
  }
  (void)sigprocmask(SIG_BLOCK, &blocked_, &previous_mask_);
  installed_ = true;
  // Inside ppoll: the caller's mask, with SIGCHLD open whatever the caller
  // blocks (the run must see its workers end), and the interrupts open
  // unless the caller blocked them.
  wait_mask_ = previous_mask_;
  (void)sigdelset(&wait_mask_, SIGCHLD);
  return {};
}

Result<void> ProcessSet::start(std::size_t slot, const RunPlan& plan, bool capture) {
  WorkerProcess& worker = workers_[slot];
  int control[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    return IoError::from_errno(errno);
  }
  UniqueFd harness_control(control[0]);
  UniqueFd worker_control(control[1]);
  UniqueFd capture_file;
  if (capture) {
    auto file = open_capture_file(true);
    if (!file) return file.error();
    capture_file = std::move(file.value());
  }
  if (auto nonblocking = set_nonblocking(harness_control.get()); !nonblocking) {
    return nonblocking;
  }

  // Whatever this process still buffers would otherwise be written again
  // by the worker when a test flushes.
  flush_test_streams();
  worker.results.reset();
  const pid_t harness = getpid();
  const pid_t pid = fork();
  if (pid < 0) return IoError::from_errno(errno);
  if (pid == 0) {
    // A group of its own; the harness sets it too, so that it holds
    // whichever of the two runs first. It fails only when the worker is
    // already a group leader.
    (void)setpgid(0, 0);
    worker.journal.attach();
    for (WorkerProcess& other : workers_) {
      if (&other != &worker) other.results.unmap();
    }
    worker_main(plan, {harness, worker_control.get(), capture_file.get(), &worker.results});
  }
  // EACCES (the worker has moved on) or ESRCH (it is gone) both mean the
  // worker's own call has done it or no longer matters.
  (void)setpgid(pid, pid);

  worker.pid = pid;
  worker.control = std::move(harness_control);
  worker.unflushed.clear();
  worker.capture = std::move(capture_file);
  worker.capture_bound = capture ? capture_bound(plan) : 0;
  return {};
}

void ProcessSet::end_worker(std::size_t slot) {
  WorkerProcess& worker = workers_[slot];
  if (worker.pid < 0) return;
  // A worker killed in a test could not write out what the test left in
  // stdout's buffer; it is read from its memory while it is stopped.
  if (worker.capture.valid())
    worker.unflushed = read_pending_stdout(worker.pid, worker.capture.get());
  end_group_and_reap(worker.pid, nullptr);
  worker.pid = -1;
  end_orphans();
}

void ProcessSet::end_orphans() const {
  if (ending_all_) return;
  const pid_t self = getpid();
  const auto is_worker = [this](pid_t pid) {
    return std::any_of(workers_.begin(), workers_.end(),
                       [pid](const WorkerProcess& worker) { return worker.pid == pid; });
  };
  // Each round kills the orphans found and everything below them (the
  // workers' own trees are theirs); what a killed one forked meanwhile is
  // adopted in turn and found by the next.
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ProcessEntry> all;
    list_processes(all);
    const std::vector<ProcessEntry> below = descendants_in(all, self, is_worker);
    if (below.empty()) return;
    for (const ProcessEntry& entry : below) {
      if (!entry.zombie) (void)::kill(entry.pid, SIGKILL);
    }
    for (const ProcessEntry& entry : below) {
      if (entry.parent != self) continue;
      while (waitpid(entry.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

void ProcessSet::empty_slot(std::size_t slot) {
  end_worker(slot);
  WorkerProcess& worker = workers_[slot];
  worker.control.reset();
  worker.capture.reset();
  worker.unflushed.clear();
}

void ProcessSet::wait_until_left(std::size_t slot) {
  WorkerProcess& worker = workers_[slot];
  if (worker.pid < 0) {
    empty_slot(slot);
    return;
  }
  worker.control.reset();
  siginfo_t info{};
  while (g_interrupt == 0 && !has_changed(worker.pid, info, true)) {
    // Woken through SIGCHLD by its end.
    const int ready = ppoll(nullptr, 0, nullptr, &wait_mask_);
    if (ready < 0 && errno != EINTR) break;
  }
  end_group_and_reap(worker.pid, nullptr);
  worker.pid = -1;
  end_orphans();
  forward_parting_words(slot);
  worker.capture.reset();
}

void ProcessSet::forward_parting_words(std::size_t slot) {
  WorkerProcess& worker = workers_[slot];
  if (!worker.capture.valid()) return;
  // What a runtime says on the way out is best effort: nothing could
  // report its loss better.
  // The worker writes its last words from the start of the file.
  CapturedOutput words(kPartingWordsLimit);
  if (!workers_[slot].capture.valid()) return;
  read_capture(slot, 0, words);
  (void)write_all(STDERR_FILENO, words.take());
}

Delivery ProcessSet::send_commands(std::size_t slot, std::span<const std::uint32_t> indexes) {
  const std::size_t size = indexes.size_bytes();
  while (true) {
    const ssize_t sent = ::send(workers_[slot].control.get(), indexes.data(), size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A worker holds at most a few dozen commands unread, far less than
    // the socket holds: anything short of them all means it is gone.
    return sent == static_cast<ssize_t>(size) ? Delivery::kSent : Delivery::kWorkerGone;
  }
}

void ProcessSet::read_capture(std::size_t slot, std::uint64_t from, CapturedOutput& output) {
  WorkerProcess& worker = workers_[slot];
  if (!worker.capture.valid()) return;
  // The file's size is as far as the running test has written.
  struct stat file {};
  if (fstat(worker.capture.get(), &file) != 0) return;
  const auto written_to = static_cast<std::uint64_t>(file.st_size);
  // A read that fails leaves the rest counted as left out.
  (void)output.append_file(worker.capture.get(), from, written_to);
  if (worker.capture_bound != 0 && written_to >= worker.capture_bound &&
      growth_stopped(worker.capture.get())) {
    output.mark_overflowed();
  }
  output.append(worker.unflushed);
  std::string().swap(worker.unflushed);
}

void ProcessSet::bound_captures() {
  // A look at every file per wake of a busy harness would cost more than
  // the bound needs.
  const std::uint64_t now = monotonic_ns();
  if (now < next_capture_watch_ns_) return;
  next_capture_watch_ns_ = now + kCaptureWatchNs;
  for (WorkerProcess& worker : workers_) {
    if (worker.pid < 0 || !worker.capture.valid() || worker.capture_bound == 0) continue;
    struct stat file {};
    if (fstat(worker.capture.get(), &file) != 0) continue;
    // Once: a file that cannot be sealed stays a file that grows.
    if (static_cast<std::uint64_t>(file.st_size) >= worker.capture_bound &&
        !growth_stopped(worker.capture.get())) {
      (void)stop_growth(worker.capture.get());
    }
  }
}

Result<void> ProcessSet::wait(int timeout_ms, std::vector<ProcessEvent>& events) {
  pollfds_.clear();
  owners_.clear();
  for (std::size_t slot = 0; slot < workers_.size(); ++slot) {
    const WorkerProcess& worker = workers_[slot];
    if (worker.pid < 0 || !worker.control.valid()) continue;
    pollfds_.push_back({worker.control.get(), POLLIN, 0});
    owners_.push_back(slot);
  }
  // A change already noted must not wait for the next one.
  const bool noted = g_child_changed != 0 || g_interrupt != 0;
  timespec limit{};
  const timespec* timeout = nullptr;
  if (noted) {
    timeout = &limit;
  } else if (timeout_ms >= 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    timeout = &limit;
  }
  const int ready = ppoll(pollfds_.data(), pollfds_.size(), timeout, &wait_mask_);
  if (ready < 0 && errno != EINTR) return IoError::from_errno(errno);
  if (ready > 0) {
    for (std::size_t i = 0; i < pollfds_.size(); ++i) {
      if (pollfds_[i].revents != 0) events.push_back({owners_[i], ProcessEvent::Kind::kControl, 0});
    }
  }
  if (g_child_changed != 0) {
    g_child_changed = 0;
    reap(events);
  }
  return {};
}

void ProcessSet::nap(std::uint64_t ns) {
  if (g_child_changed != 0 || g_interrupt != 0) return;
  const timespec length{static_cast<time_t>(ns / 1000000000U), static_cast<long>(ns % 1000000000U)};
  // Interrupted by SIGCHLD or an interrupting signal, which set the flags
  // that wait() reads.
  (void)ppoll(nullptr, 0, &length, &wait_mask_);
}

void ProcessSet::reap(std::vector<ProcessEvent>& events) {
  const std::size_t before = events.size();
  for (std::size_t slot = 0; slot < workers_.size(); ++slot) {
    WorkerProcess& worker = workers_[slot];
    if (worker.pid < 0) continue;
    siginfo_t info{};
    if (!has_changed(worker.pid, info, true)) continue;
    int status = 0;
    if (stopped(info)) {
      // Taken, so that the same stop is not seen again.
      while (waitpid(worker.pid, &status, WNOHANG | WUNTRACED) < 0 && errno == EINTR) {
      }
      events.push_back({slot, ProcessEvent::Kind::kStopped, status});
      continue;
    }
    end_group_and_reap(worker.pid, &status);
    worker.pid = -1;
    events.push_back({slot, ProcessEvent::Kind::kEnded, status});
  }
  // What the workers that died left behind came to this process.
  if (std::any_of(
          events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
          [](const ProcessEvent& event) { return event.kind == ProcessEvent::Kind::kEnded; })) {
    end_orphans();
  }
}

void ProcessSet::take_pending_interrupts() {
  if (!installed_) return;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (!interrupt_taken_[i]) continue;
    sigset_t one;
    (void)sigemptyset(&one);
    (void)sigaddset(&one, kInterrupts[i]);
    const timespec now{0, 0};
    if (sigtimedwait(&one, nullptr, &now) == kInterrupts[i] && g_interrupt == 0) {
      g_interrupt = kInterrupts[i];
    }
  }
}

int ProcessSet::interrupted_by() const { return g_interrupt; }

}  // namespace proctor

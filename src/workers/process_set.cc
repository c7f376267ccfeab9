#include "workers/process_set.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>

#include "base/output.h"
#include "process/captured_output.h"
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

// Kills the group of the worker `pid` while the worker itself, dead or
// alive, still holds its id (so the id names no other group), then reaps
// the worker.
void end_group_and_reap(pid_t pid, int* status) {
  // ESRCH (nothing left) is what was wanted.
  (void)::kill(-pid, SIGKILL);
  (void)::kill(pid, SIGKILL);
  wait_for_exit(pid, status);
}

}  // namespace

ProcessSet::ProcessSet(std::size_t slots) : workers_(slots) {}

ProcessSet::~ProcessSet() {
  for (std::size_t slot = 0; slot < workers_.size(); ++slot) empty_slot(slot);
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
    auto file = open_capture_file(capture_bound(plan));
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
  // The file's offset, shared with the worker, is where it has written to.
  const off_t end = lseek(worker.capture.get(), 0, SEEK_CUR);
  if (end < 0) return;
  const auto written_to = static_cast<std::uint64_t>(end);
  // A read that fails leaves the rest counted as left out.
  (void)output.append_file(worker.capture.get(), from, written_to);
  if (worker.capture_bound != 0 && written_to >= worker.capture_bound) output.mark_overflowed();
  output.append(worker.unflushed);
  std::string().swap(worker.unflushed);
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

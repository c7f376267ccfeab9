#include "process/pending_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "process/posix.h"

// Every function here is [[gnu::cold]]: none runs when a program starts,
// and the linker then keeps them apart from the code that does, so the
// start of a program that runs no test faults in no more pages of text.

namespace proctor {

namespace {

// More than this many pending bytes means the write pointers are not
// those of a buffer (a stream scribbled over): nothing is written or read.
constexpr std::ptrdiff_t kMostPending = std::ptrdiff_t{16} << 20;

// Small: a line longer than it goes out in pieces, and one write carries
// the lines a large fwrite brings in whole buffers.
constexpr std::size_t kLineBufferBytes = 256;

// The buffers and the handlers' stack are made when first needed, in the
// processes that run tests: in the program's zeroed data they would make
// every start of it slower, the start of one that runs nothing included.
[[gnu::cold]] char* full_buffer() {
  static char* const buffer = new char[kStdoutBufferBytes];
  return buffer;
}

char g_line_buffer[kLineBufferBytes];

// The crashes, and the end a program asks for itself. The signals a
// process is told to end by keep their default: a test sees them as a
// program started from a shell does.
constexpr int kEndingSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};

// What each handler replaced, put back before the signal is sent again.
struct sigaction g_replaced[NSIG];

// The size of the stack for the handlers of the thread that installed
// them, given when it had none: a test that overflows its stack still has
// its output written.
constexpr std::size_t kAlternateStackBytes = std::size_t{64} * 1024;

#ifdef __GLIBC__

// The bytes `stream` holds that are not written yet, between glibc's write
// base and write pointer; false when the pointers make no buffer.
[[gnu::cold]] bool pending_range(const FILE& stream, const char*& begin, std::size_t& size) {
  begin = stream._IO_write_base;
  const char* const end = stream._IO_write_ptr;
  if (begin == nullptr || end <= begin || end - begin > kMostPending) return false;
  size = static_cast<std::size_t>(end - begin);
  return true;
}

// Writes what stdout holds to its descriptor, with nothing but write(2),
// and empties the buffer, so that a handler the signal goes on to (one
// that calls exit, which flushes) does not write it twice. Called only
// from a signal handler, with every signal blocked.
[[gnu::cold]] void write_pending_stdout() {
  FILE* const stream = stdout;
  if (stream == nullptr) return;
  const char* at = nullptr;
  std::size_t size = 0;
  if (!pending_range(*stream, at, size)) return;
  const char* const end = at + size;
  bool broken_pipe = false;
  while (at < end) {
    const ssize_t n = ::write(stream->_fileno, at, static_cast<std::size_t>(end - at));
    if (n > 0) {
      at += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
  }
  stream->_IO_write_ptr = stream->_IO_write_base;
  if (broken_pipe) {
    // The SIGPIPE that this write raised is not the test's: taken, so that
    // the process ends by the signal it got.
    sigset_t pipe;
    (void)sigemptyset(&pipe);
    (void)sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    (void)sigtimedwait(&pipe, nullptr, &now);
  }
}

#else

void write_pending_stdout() {}

#endif

// glibc's flags for the modes other than full buffering, and for a stream
// set up for writing (libio.h).
constexpr int kUnbuffered = 0x0002;
constexpr int kLineBuffered = 0x0200;
constexpr int kCurrentlyPutting = 0x0800;

// Gives stdout `buffer`, unless it has it in that mode already. glibc's
// setvbuf keeps a stream that has written before marked as set up for
// writing, with no room in the new buffer: its next bytes would go
// straight out, ahead of stderr's. Without the mark the next write sets
// the buffer up as for a fresh stream.
[[gnu::cold]] void set_stdout_buffer(char* buffer, std::size_t size, int mode) {
#ifdef __GLIBC__
  FILE& stream = *stdout;
  const int modes = stream._flags & (kUnbuffered | kLineBuffered);
  if (stream._IO_buf_base == buffer && stream._IO_buf_end == buffer + size &&
      modes == (mode == _IOLBF ? kLineBuffered : 0)) {
    return;
  }
  if (std::setvbuf(&stream, buffer, mode, size) == 0) stream._flags &= ~kCurrentlyPutting;
#else
  (void)std::setvbuf(stdout, buffer, mode, size);
#endif
}

[[gnu::cold]] void on_ending_signal(int signal, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  write_pending_stdout();
  (void)sigaction(signal, &g_replaced[signal], nullptr);
  // Sent again to this thread with the details it came with (the faulting
  // address, the sender), blocked until this handler returns; then it acts
  // as it would have without this handler. raise(), should that fail,
  // keeps the signal at least.
  if (syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), signal, info) != 0) {
    (void)raise(signal);
  }
  errno = saved_errno;
}

[[gnu::cold]] void give_alternate_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  static char* const memory = new char[kAlternateStackBytes];
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackBytes;
  // Fails only for a bad size: the handlers then run on the thread's stack.
  (void)sigaltstack(&stack, nullptr);
}

// ---- in the harness ----------------------------------------------------

// The state letter of /proc/PID/stat; 0 when it cannot be read (the
// process is gone, or there is no /proc).
[[gnu::cold]] char state_of(pid_t pid) {
  char path[64];
  (void)std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text);
  (void)::close(fd);
  if (n <= 0) return 0;
  // "PID (COMMAND) S ...": the command may hold anything, ")" included.
  const std::string_view stat(text, static_cast<std::size_t>(n));
  const std::size_t close = stat.rfind(')');
  return close != std::string_view::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

// Stops `pid` and waits, briefly, until it has: true once it is stopped,
// false when it ended or does not stop.
[[gnu::cold]] bool stop(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  constexpr long kLongestNapNs = 10'000'000;
  constexpr long kPatienceNs = 500'000'000;
  long nap_ns = 20'000;
  for (long waited_ns = 0; waited_ns < kPatienceNs; waited_ns += nap_ns) {
    siginfo_t info{};
    const int options = WSTOPPED | WEXITED | WNOHANG | WNOWAIT;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0 && info.si_pid == pid) {
      return info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED;
    }
    // A stop already reported (a worker that stopped itself) is not
    // reported again; its state says it.
    const char state = state_of(pid);
    if (state == 'T' || state == 't') return true;
    if (state == 0 || state == 'Z' || state == 'X') return false;
    const timespec nap{0, nap_ns};
    (void)nanosleep(&nap, nullptr);
    nap_ns = std::min(nap_ns * 2, kLongestNapNs);
  }
  return false;
}

// Where the threads of a stopped process are, as /proc/PID/task/*/syscall
// tells: in a system call that writes to a descriptor, or running its own
// code (stopped between two system calls).
struct ThreadPlaces {
  bool writing = false;
  bool in_own_code = false;
};

[[gnu::cold]] ThreadPlaces places_of(pid_t pid, int fd) {
  ThreadPlaces places;
  char path[64];
  (void)std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* const tasks = opendir(path);
  if (tasks == nullptr) {
    places.in_own_code = true;
    return places;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string file = std::string(entry->d_name) + "/syscall";
    const int calls = openat(dirfd(tasks), file.c_str(), O_RDONLY | O_CLOEXEC);
    char text[256];
    const ssize_t n = calls < 0 ? -1 : ::read(calls, text, sizeof text - 1);
    if (calls >= 0) (void)::close(calls);
    // "NUMBER ARG1 ARG2 ...", the number in decimal and the arguments in
    // hex; "-1 SP PC" for a thread outside any system call. What cannot be
    // read counts as the latter, which trusts the least.
    text[n > 0 ? n : 0] = '\0';
    char* after = text;
    const long number = std::strtol(text, &after, 10);
    if (after == text || number < 0) {
      places.in_own_code = true;
    } else if ((number == SYS_write || number == SYS_writev || number == SYS_pwrite64 ||
                number == SYS_pwritev || number == SYS_pwritev2) &&
               std::strtol(after, nullptr, 16) == fd) {
      places.writing = true;
    }
  }
  (void)closedir(tasks);
  return places;
}

// Whether the bytes of `file` just before its offset are `bytes`.
[[gnu::cold]] bool ends_with(int file, std::string_view bytes) {
  const off_t end = lseek(file, 0, SEEK_CUR);
  if (end < 0 || static_cast<std::uint64_t>(end) < bytes.size()) return false;
  std::string tail(bytes.size(), '\0');
  off_t at = end - static_cast<off_t>(bytes.size());
  for (std::size_t got = 0; got < tail.size();) {
    const ssize_t n = pread(file, tail.data() + got, tail.size() - got, at);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
    at += n;
  }
  return tail == bytes;
}

// The bytes stdout of the stopped `pid` holds, as its memory says; false
// when its memory cannot be read.
[[gnu::cold]] bool read_buffer(pid_t pid, std::string& pending, int& fd) {
  pending.clear();
#ifdef __GLIBC__
  // Where its stdout points: a test may have pointed it at another stream.
  std::uintptr_t remote = 0;
  FILE stream{};
  if (!read_process_memory(pid, &stdout, &remote, sizeof remote) || remote == 0 ||
      !read_process_memory(pid, reinterpret_cast<const void*>(remote), &stream, sizeof stream)) {
    return false;
  }
  fd = stream._fileno;
  const char* begin = nullptr;
  std::size_t size = 0;
  if (!pending_range(stream, begin, size)) return true;
  pending.resize(size);
  if (!read_process_memory(pid, begin, pending.data(), size)) return false;
  return true;
#else
  (void)pid;
  (void)fd;
  return false;
#endif
}

}  // namespace

[[gnu::cold]] void buffer_stdout_fully() {
  set_stdout_buffer(full_buffer(), kStdoutBufferBytes, _IOFBF);
}

[[gnu::cold]] void buffer_stdout_by_line() {
  set_stdout_buffer(g_line_buffer, sizeof g_line_buffer, _IOLBF);
}

[[gnu::cold]] void flush_stdout_before_forks() {
  static const bool registered =
      pthread_atfork([] { (void)std::fflush(stdout); }, nullptr, nullptr) == 0;
  (void)registered;
}

std::span<const int> ending_signals() { return kEndingSignals; }

[[gnu::cold]] void write_pending_stdout_on_ending_signals() {
  give_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = &on_ending_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  // Nothing else runs meanwhile: a signal raised by the write itself
  // (SIGPIPE) must not end the process first.
  (void)sigfillset(&action.sa_mask);
  for (const int signal : kEndingSignals) {
    struct sigaction replaced {};
    if (sigaction(signal, &action, &replaced) != 0) continue;
    // Installing twice must not make the handler its own replacement.
    if ((replaced.sa_flags & SA_SIGINFO) != 0 && replaced.sa_sigaction == &on_ending_signal) {
      continue;
    }
    g_replaced[signal] = replaced;
  }
}

[[gnu::cold]] std::string read_pending_stdout(pid_t pid, int file) {
  // The C library writes a full buffer out and only then moves its
  // pointers back: a process stopped in that write, or just out of it,
  // seems to hold bytes that are already in the file. It is let go on a
  // moment and stopped again, a few times, until it is found elsewhere;
  // when it never is, its pending bytes are given up rather than shown
  // twice.
  constexpr int kAttempts = 8;
  constexpr long kRunNs = 200'000;
  std::string pending;
  for (int attempt = 1;; ++attempt) {
    int fd = -1;
    if (!stop(pid) || !read_buffer(pid, pending, fd)) return {};
    if (pending.empty()) return pending;
    const ThreadPlaces places = places_of(pid, fd);
    // Stopped in a system call that is not that write (asleep, waiting):
    // the buffer is as the test left it. Stopped in its own code: it is,
    // unless the bytes are the very ones the file ends with.
    if (!places.writing && (!places.in_own_code || !ends_with(file, pending))) return pending;
    if (attempt == kAttempts) return {};
    (void)::kill(pid, SIGCONT);
    const timespec run{0, kRunNs};
    (void)nanosleep(&run, nullptr);
  }
}

}  // namespace proctor

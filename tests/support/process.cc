/*
 * Starts child processes with a chosen argument vector, environment and descriptors, and gathers
 * what they write and how they end. run_process builds the vectors and pipes before the fork,
 * rewires descriptors in the child, then polls in the parent until the captured streams end or the
 * deadline passes, and reaps the child. Beside it stand helpers for temporary directories, whole
 * files and test bodies that run in a fork of their own.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifndef PROCTOR_BINARY
#error "PROCTOR_BINARY must name the executable under test"
#endif

namespace proctor::testing {

std::string proctor_path() { return PROCTOR_BINARY; }

namespace {

// Used between fork and execve: plain write and _exit leave alone the stdio buffers and exit
// handlers copied from the parent. errno is saved first because the writes may change it.
[[noreturn]] void child_fail(const char* what) {
  const int code = errno;
  (void)!write(2, what, strlen(what));
  (void)!write(2, ": ", 2);
  const char* message = strerror(code);
  (void)!write(2, message, strlen(message));
  _exit(127);
}

void move_fd(int from, int to) {
  // dup2 onto the same descriptor does nothing, and the close below would then lose it.
  if (from == to) return;
  if (dup2(from, to) < 0) child_fail("dup2");
  close(from);
}

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

ProcessResult run_process(const ChildProcess& spec) {
  const std::string program = spec.program.empty() ? proctor_path() : spec.program;
  // argv and envp point into these copies, so neither may change once the pointers are taken.
  std::vector<std::string> args = spec.args;
  if (args.empty()) args.push_back(program);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = spec.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int master = -1, slave = -1;
  // Close-on-exec keeps the spare pipe ends out of the new program; if it held the reading end of
  // its own output, it would never see a broken pipe.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  switch (spec.stdout_mode) {
    case StdoutMode::kPipe:
    case StdoutMode::kClosedPipe:
      if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      if (spec.stdout_mode == StdoutMode::kClosedPipe) {
        // Closed before the fork, so neither process holds a reader when the child first writes.
        close(out_pipe[0]);
        out_pipe[0] = -1;
      }
      break;
    case StdoutMode::kTerminal:
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
      }
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      break;
    case StdoutMode::kDevFull:
    case StdoutMode::kClosed:
    case StdoutMode::kFile: break;
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (spec.umask) umask(*spec.umask);
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0) child_fail("chdir");
    move_fd(err_pipe[1], 2);
    // When the pipe already was descriptor 2, move_fd did nothing and close-on-exec is still set;
    // it must go or execve would close stderr.
    fcntl(2, F_SETFD, 0);
    int out = -1;
    switch (spec.stdout_mode) {
      case StdoutMode::kPipe:
      case StdoutMode::kClosedPipe: out = out_pipe[1]; break;
      case StdoutMode::kTerminal:
        // Only a session leader can take a controlling terminal, so setsid comes before TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        out = slave;
        break;
      case StdoutMode::kDevFull: out = open("/dev/full", O_WRONLY); break;
      case StdoutMode::kFile:
        out = open(spec.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case StdoutMode::kClosed: break;
    }
    if (spec.stdout_mode == StdoutMode::kClosed) {
      close(1);
    } else {
      if (out < 0) child_fail("stdout");
      if (dup2(out, 1) < 0) child_fail("dup2");
      fcntl(1, F_SETFD, 0);
    }
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // With descriptor 1 closed above, open may return 1 here; closing it after the copy to 0
    // leaves 1 closed again, as kClosed asks.
    if (in != 0) close(in);
    if (spec.close_stdin) close(0);
    if (spec.close_stderr) close(2);
    // An ignored signal stays ignored across execve, so the default action is restored for the
    // child.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    child_fail("execve");
  }

  // The parent must drop its writing ends, or its reads would never reach end of file.
  close(err_pipe[1]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (slave >= 0) close(slave);

  ProcessResult result;
  // Stays -1 in the modes that capture nothing, and the loop then watches stderr alone.
  int out_fd = spec.stdout_mode == StdoutMode::kTerminal ? master : out_pipe[0];
  int err_fd = err_pipe[0];
  const long long deadline = now_ms() + 20000;
  bool killed = false;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // Worked out anew each round, so a child that keeps writing cannot push the deadline back.
    const long long left = deadline - now_ms();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, n, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      // Chosen by descriptor, not by index: once stdout has ended, stderr moves to slot 0.
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A terminal master reports EIO once the slave side is gone.
        if (fds[i].fd == out_fd) {
          close(out_fd);
          out_fd = -1;
        } else {
          close(err_fd);
          err_fd = -1;
        }
      }
    }
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (killed) result.err += "\n[killed after 20 s]";
  return result;
}

ProcessResult run_proctor(std::vector<std::string> args, std::vector<std::string> env) {
  ChildProcess spec;
  spec.args.push_back("proctor");
  for (auto& a : args) spec.args.push_back(std::move(a));
  spec.program = proctor_path();
  spec.env = std::move(env);
  return run_process(spec);
}

TempDir::TempDir() {
  char pattern[] = "/tmp/proctor-test-XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  const std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) {
    std::fputs("could not remove a temporary directory\n", stderr);
  }
}

std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    contents.append(buffer, static_cast<size_t>(got));
  close(fd);
  return contents;
}

void write_file(const std::string& path, const std::string& contents) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
    close(fd);
    throw std::runtime_error("short write to " + path);
  }
  close(fd);
}

int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and buffered output inherited from the test process.
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool drop_privileges() {
  if (geteuid() != 0) return true;
  // Groups go first, since after setuid the process no longer has the right to change them.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

}  // namespace proctor::testing

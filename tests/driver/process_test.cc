/*
 * Checks how a test process ends, as its parent sees it. A helper forks a child that leaves
 * buffered output behind and ends through exit_process, while the parent collects the output
 * through a pipe and then the wait status. Two tests use it to show that the report is written
 * before the process exits or dies by a signal. The last test needs no child: it checks how a
 * run's outcome is turned into the way the process ends.
 */
#include "driver/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/output.h"
#include "driver/harness.h"

namespace proctor {
namespace {

// The defaults match no expected ending, so a child that could not be set up fails the tests.
struct Ended {
  std::string out;
  int status = -1;  ///< -1 unless it exited
  int signal = 0;   ///< the signal that ended it, if any
};

// Ends a child through exit_process(end) with "report tail" still held in
// standard output's buffer, and `signal` (if any) ignored and blocked, as
// an interrupted run leaves it; with `pending`, one more of it is pending.
Ended end_child(ProcessEnd end, int signal, bool pending = false) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The statuses 120 to 122 tell which setup step failed, and _exit keeps the child from running
    // the parent's exit handlers.
    if (dup2(out[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(120);
    if (signal != 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigset_t blocked{};
      // The signal is raised last, once it is blocked. An ignored signal that is not blocked would
      // be discarded and leave nothing pending.
      if (sigemptyset(&ignore.sa_mask) != 0 || sigaction(signal, &ignore, nullptr) != 0 ||
          sigemptyset(&blocked) != 0 || sigaddset(&blocked, signal) != 0 ||
          sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0 || (pending && raise(signal) != 0)) {
        _exit(121);
      }
    }
    if (!standard_output().write("report tail")) _exit(122);
    exit_process(end, Teardown::kSkip);
  }
  // Until the parent's own write end is closed, the read loop would never see the end of the pipe.
  close(out[1]);
  Ended ended;
  char chunk[256];
  ssize_t got = 0;
  // Draining the pipe before waiting means the child cannot get stuck on a full one.
  while ((got = read(out[0], chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    ended.out.append(chunk, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

// The child can die by the signal only if its default action is restored and it is unblocked. With
// one already pending, that must not happen before the report is out.
TEST(ExitProcess, InterruptedRunEndsAsKilledByItsSignalAfterTheReport) {
  const struct {
    int signal;
    bool pending;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const auto [signal, pending] : cases) {
    SCOPED_TRACE(std::string(strsignal(signal)) + (pending ? ", one pending" : ""));
    const Ended ended = end_child(ProcessEnd::killed_by(signal), signal, pending);
    EXPECT_EQ(ended.out, "report tail");
    EXPECT_EQ(ended.signal, signal);
    EXPECT_EQ(ended.status, -1);
  }
}

TEST(ExitProcess, ExitStatusAfterTheReport) {
  const Ended ended = end_child(ProcessEnd::exit_status(ERROR_EXIT_STATUS), 0);
  EXPECT_EQ(ended.out, "report tail");
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.status, ERROR_EXIT_STATUS);
}

// Even a successful verdict ends by the signal when the run was interrupted.
TEST(ProcessEndOf, InterruptionOutranksTheVerdict) {
  const struct {
    RunOutcome outcome;
    ProcessEnd end;
  } cases[] = {
      {{Verdict::kSuccess, 0}, ProcessEnd::exit_status(0)},
      {{Verdict::kFailure, 0}, ProcessEnd::exit_status(ERROR_EXIT_STATUS)},
      {{Verdict::kFailure, SIGINT}, ProcessEnd::killed_by(SIGINT)},
      {{Verdict::kSuccess, SIGTERM}, ProcessEnd::killed_by(SIGTERM)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_end_of(c.outcome), c.end);
  }
  EXPECT_EQ(ProcessEnd::killed_by(SIGTERM).signal(), SIGTERM);
  EXPECT_EQ(ProcessEnd::exit_status(3).signal(), 0);
}

}  // namespace
}  // namespace proctor

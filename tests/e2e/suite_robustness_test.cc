// The example suite in hostile surroundings: standard output that fails
// before or while tests run, Ctrl-C and SIGTERM during the slow test, and
// a test table that names a test twice. Each run ends in an ordinary
// report or by the signal, never in a hang, and leaves no process behind.
//
// The processes of one run are found by a variable unique to the run in
// their environment (workers are forked, so they carry the harness's).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

#ifndef PROCTOR_DUPLICATE_NAMES
#error "PROCTOR_DUPLICATE_NAMES must name the table with a test named twice"
#endif
#ifndef PROCTOR_DUPLICATE_SOURCES
#error "PROCTOR_DUPLICATE_SOURCES must name the directory of its sources"
#endif

namespace proctor::testing::suite {
namespace {

/// The example suite started in a process group of its own, its standard
/// output and error pipes, and default signal dispositions.
class Harness {
 public:
  Harness(const std::vector<std::string>& args, std::vector<std::string> env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {example_path(), "-Zunstable-options"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = example_path();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      setpgid(0, 0);
      for (const int sig : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(out[1], 1);
      dup2(err[1], 2);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      execve(program.c_str(), argp.data(), envp.data());
      _exit(127);
    }
    setpgid(pid_, pid_);  // either side may get there first
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Harness() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  /// Reads standard output until it holds `text` (true) or 10 s pass.
  bool read_until(const std::string& text) {
    const long long deadline = now_ms() + 10000;
    while (out_text_.find(text) == std::string::npos) {
      const long long left = deadline - now_ms();
      if (left <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n > 0) {
        out_text_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        close(out_);
        out_ = -1;
      }
    }
    return true;
  }

  /// Closes the only reading end of standard output.
  void close_stdout() {
    close(out_);
    out_ = -1;
  }

  void signal_process(int sig) const { kill(pid_, sig); }
  void signal_group(int sig) const { kill(-pid_, sig); }

  /// Waits at most 20 s for the harness to end; the rest of its standard
  /// output and error are collected meanwhile.
  ProcessResult wait() {
    ProcessResult r;
    const long long deadline = now_ms() + 20000;
    while (out_ >= 0 || err_ >= 0) {
      const long long left = deadline - now_ms();
      if (left <= 0) break;
      pollfd fds[2];
      nfds_t n = 0;
      if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
      if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
      if (poll(fds, n, static_cast<int>(left)) <= 0) continue;
      for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        std::string& sink = fds[i].fd == out_ ? out_text_ : r.err;
        if (got > 0) {
          sink.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(fds[i].fd);
          (fds[i].fd == out_ ? out_ : err_) = -1;
        }
      }
    }
    int status = 0;
    pid_t done = 0;
    while (now_ms() < deadline && (done = waitpid(pid_, &status, WNOHANG)) == 0) usleep(10 * 1000);
    if (done != pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      r.err += "\n[killed after 20 s]";
    }
    waited_ = true;
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = out_text_;
    return r;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
  std::string out_text_;
};

constexpr char kBrokenPipe[] =
    "error: io error when listing tests: broken_pipe: Broken pipe (os error 32)\n";
constexpr char kNoSpace[] =
    "error: io error when listing tests: no_space_on_device: No space left on device (os "
    "error 28)\n";
constexpr char kTooLarge[] =
    "error: io error when listing tests: file_too_large: File too large (os error 27)\n";

// ---- standard output that cannot be written ------------------------------

TEST(SuiteUnwritableStdout, FailsAtTheFirstWriteInEveryFormat) {
  for (const StdoutMode mode : {StdoutMode::kClosedPipe, StdoutMode::kDevFull}) {
    for (const char* format : {"pretty", "terse", "json", "junit"}) {
      for (const char* threads : {"1", "3"}) {
        const bool pipe = mode == StdoutMode::kClosedPipe;
        SCOPED_TRACE(std::string(format) + " with " + threads + " workers to " +
                     (pipe ? "a closed pipe" : "/dev/full"));
        const std::string marker = run_marker();
        auto spec = example_spec({"--format", format, "--test-threads", threads, "--skip=slowly"},
                                 {marker});
        spec.stdout_mode = mode;
        const auto r = run_process(spec);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 101);
        EXPECT_EQ(r.err, pipe ? kBrokenPipe : kNoSpace);
        EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
      }
    }
  }
}

TEST(SuiteUnwritableStdout, WriteFailsWhileTheSlowTestRuns) {
  PROCTOR_NEED_PROGRAM("/usr/bin/prlimit", "util-linux");
  // The file may hold the first line and no more: the next write fails
  // while the slow test is still running in its worker.
  const std::vector<std::string> tests = {"--exact", "text::split_slowly",
                                          "arithmetic::gcd_is_symmetric",
                                          "arithmetic::gcd_of_coprimes_is_one"};
  const struct {
    const char* format;
    std::string first_line;
  } cases[] = {
      {"pretty", "\nrunning 3 tests\n"},
      {"json", "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    const std::string marker = run_marker();
    ChildProcess spec;
    spec.program = "/usr/bin/prlimit";
    spec.args = {"prlimit",         "--fsize=" + std::to_string(c.first_line.size()),
                 example_path(),    "-Zunstable-options",
                 "--format",        c.format,
                 "--test-threads=3"};
    spec.args.insert(spec.args.end(), tests.begin(), tests.end());
    spec.env = example_env({marker});
    spec.stdout_mode = StdoutMode::kFile;
    spec.stdout_file = dir.file("out");
    const auto r = run_process(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, kTooLarge);
    EXPECT_EQ(read_file(spec.stdout_file), c.first_line);
    EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
  }
}

TEST(SuiteUnwritableStdout, PipeClosedByItsReaderDuringTheRun) {
  for (const char* format : {"pretty", "json"}) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(format) + " with " + threads + " workers");
      const std::string marker = run_marker();
      Harness harness({"--format", format, "--test-threads", threads, "--exact",
                       "arithmetic::gcd_is_symmetric", "text::split_slowly"},
                      example_env({marker}));
      ASSERT_TRUE(harness.read_until(format == std::string("json") ? "\"test_count\": 2 }\n"
                                                                   : "running 2 tests\n"));
      harness.close_stdout();
      const auto r = harness.wait();
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, kBrokenPipe);
      EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
    }
  }
}

// ---- signals -----------------------------------------------------------

TEST(SuiteSignals, InterruptOrTerminateDuringTheSlowTestLeavesNothing) {
  const struct {
    const char* what;
    int sig;
    bool to_group;  ///< as a terminal's Ctrl-C does
  } cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGINT to the harness", SIGINT, false},
      {"SIGTERM to the harness", SIGTERM, false},
      {"SIGTERM to the group", SIGTERM, true},
  };
  for (const auto& c : cases) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + " with " + threads + " workers");
      const std::string marker = run_marker();
      Harness harness({"--format=json", "--test-threads", threads, "--exact",
                       "arithmetic::gcd_is_symmetric", "text::split_slowly", "text::split_on_tabs"},
                      example_env({marker}));
      ASSERT_TRUE(harness.read_until(
          "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"text::split_slowly\" }\n"));
      // The started event comes after the worker was told to go; it is
      // running, or about to.
      EXPECT_GE(processes_with(marker).size(), 2U);
      if (c.to_group) {
        harness.signal_group(c.sig);
      } else {
        harness.signal_process(c.sig);
      }
      const auto r = harness.wait();
      // It ends by the signal, or reports and fails; either way at once
      // and with nothing left running.
      EXPECT_TRUE(r.signal == c.sig || r.exit_status == 101)
          << "signal " << r.signal << ", status " << r.exit_status << "\n"
          << r.err;
      EXPECT_EQ(left_behind(marker), std::vector<std::string>{});
    }
  }
}

// ---- a test named twice ----------------------------------------------------

TEST(DuplicateNames, TableRefusesToStart) {
  const std::string sources = PROCTOR_DUPLICATE_SOURCES;
  const std::string first =
      sources +
      "/first.cc:" + std::to_string(line_of(sources + "/first.cc", "PROCTOR_TEST(same_name)"));
  const std::string second =
      sources +
      "/second.cc:" + std::to_string(line_of(sources + "/second.cc", "PROCTOR_TEST(same_name)"));
  const std::string prefix = "fatal error: two tests are named `twice::same_name`: one at ";
  const std::string either[] = {prefix + first + " and one at " + second + "\n",
                                prefix + second + " and one at " + first + "\n"};
  const std::vector<std::string> variants[] = {
      {},
      {"--list"},
      {"-q"},
      {"--test-threads=1"},
      {"-Zunstable-options", "--format=json"},
      {"-Zunstable-options", "--format=junit", "--list"},
      // Leaving one of them out of the run changes nothing: the table
      // itself is wrong.
      {"only_here"},
      {"--skip", "same_name"},
      {"--exact", "twice::also_only_here"},
  };
  for (const auto& args : variants) {
    SCOPED_TRACE(join(args));
    ChildProcess spec;
    spec.program = PROCTOR_DUPLICATE_NAMES;
    spec.args = {spec.program};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = {kUnstable};
    const auto r = run_process(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err == either[0] || r.err == either[1]) << r.err;
  }
}

}  // namespace
}  // namespace proctor::testing::suite

// The hostile table (tests/e2e/hostile) through its own executable: each
// way a test can take its worker, the harness or the tests after it down
// must still end in a complete report, in every format, with one worker and
// with several; and so must a run whose harness is interrupted.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

#ifndef PROCTOR_HOSTILE_TESTS
#error "PROCTOR_HOSTILE_TESTS must name the executable of the hostile tests"
#endif
#ifndef PROCTOR_HOSTILE_SOURCE
#error "PROCTOR_HOSTILE_SOURCE must name the source of the hostile tests"
#endif

namespace proctor::testing::suite {
namespace {

// ---- the table ---------------------------------------------------------------

/// `text`, kept for the life of the program.
std::string_view keep(std::string text) {
  static std::deque<std::string> kept;
  kept.push_back(std::move(text));
  return kept.back();
}

/// "path:line: " of the line of the hostile source that holds `needle`,
/// then `text`.
std::string at_line(std::string_view needle, std::string_view text) {
  return std::string(PROCTOR_HOSTILE_SOURCE) + ":" +
         std::to_string(line_of(PROCTOR_HOSTILE_SOURCE, needle)) + ": " + std::string(text);
}

/// Every test of the hostile table as it behaves on its own, in name order.
const std::vector<ExampleTest>& hostile_tests() {
  static const std::vector<ExampleTest> tests = {
      example("hostile::a_test_that_passes"),
      example("hostile::aborts_after_printing_a_line")
          .writing("last words before the abort\n", "", "last words before the abort\n")
          .failing("terminated by signal 6 (SIGABRT)"),
      example("hostile::appends_to_its_output_then_fails")
          .writing("appended\n", "", "appended\n")
          .failing(keep(
              at_line("PROCTOR_FAIL(\"after appending\")", "explicit failure: after appending"))),
      example("hostile::arms_a_timer_that_fires_later"),
      example("hostile::compares_values_that_cannot_be_printed")
          .failing(
              keep(at_line("PROCTOR_EXPECT_EQ(Unprintable{1}, Unprintable{2})",
                           "expectation failed: Unprintable{1} == Unprintable{2}\n"
                           "   left: (cannot be shown: its operator<< threw std::runtime_error: "
                           "no way to print this)\n"
                           "  right: (cannot be shown: its operator<< threw std::runtime_error: "
                           "no way to print this)\n") +
                   std::string(at_line("PROCTOR_EXPECT_EQ(3, 4)",
                                       "expectation failed: 3 == 4\n   left: 3\n  right: 4")))),
      example("hostile::leaves_a_thread_that_crashes"),
      example("hostile::leaves_a_thread_that_fails_a_check"),
      example("hostile::prints_a_carriage_return")
          .writing("50%\r100%\n", "", "50%\r100%\n")
          .failing("terminated by signal 6 (SIGABRT)"),
      example("hostile::prints_a_line_and_passes")
          .writing("a line from a passing test\n", "", "a line from a passing test\n"),
      example("hostile::prints_then_fails")
          .writing("printed\n", "", "printed\n")
          .failing(keep(
              at_line("PROCTOR_FAIL(\"after printing\")", "explicit failure: after printing"))),
      // What it wrote first, its first bytes written over, as in a file.
      example("hostile::rewinds_its_output_then_fails")
          .writing("OVER\nen first, partly over\n", "", "OVER\nen first, partly over\n")
          .failing(keep(
              at_line("PROCTOR_FAIL(\"after rewinding\")", "explicit failure: after rewinding"))),
      example("hostile::runs_a_pipeline_whose_reader_leaves_early").writing("x\n", "", "x\n"),
      example("hostile::scribbles_over_shared_memory")
          .writing("before the scribbling\n", "", "before the scribbling\n")
          .failing(
              keep(at_line("PROCTOR_FAIL(\"after scribbling\")",
                           "explicit failure: after scribbling\nthe test wrote over the memory "
                           "its worker shares with the harness"))),
      example("hostile::signals_its_process_group").failing("terminated by signal 15 (SIGTERM)"),
      example("hostile::sleeps_a_moment"),
      example("hostile::sleeps_a_second"),
      example("hostile::sleeps_for_a_minute"),
      example("hostile::starts_a_daemon"),
      example("hostile::starts_a_daemon_then_aborts")
          .failing(
              keep("terminated by signal 6 (SIGABRT)\n   last check reached: " +
                   std::string(PROCTOR_HOSTILE_SOURCE) + ":" +
                   std::to_string(line_of(PROCTOR_HOSTILE_SOURCE,
                                          "PROCTOR_ASSERT_EQ(access(path.c_str(), F_OK), 0);")))),
      example("hostile::starts_a_daemon_then_hangs")
          .failing(keep(
              "timed out after 1 s\n   last check reached: " + std::string(PROCTOR_HOSTILE_SOURCE) +
              ":" +
              std::to_string(line_of(PROCTOR_HOSTILE_SOURCE,
                                     "PROCTOR_ASSERT_EQ(access(path.c_str(), F_OK), 0);")))),
      example("hostile::stops_itself").failing("stopped by signal 19 (SIGSTOP)"),
      example("hostile::the_next_test_passes"),
      example("hostile::writes_to_descriptors_it_was_not_given"),
  };
  return tests;
}

const ExampleTest& hostile_test(std::string_view leaf) {
  for (const auto& t : hostile_tests()) {
    if (t.name.substr(t.name.rfind("::") + 2) == leaf) return t;
  }
  throw std::logic_error("no hostile test " + std::string(leaf));
}

struct Death {
  std::string last_test;
  std::string how;

  std::string line() const { return "worker process died after running " + last_test + ": " + how; }
};

/// What a run should report: its tests (results as they should come out,
/// in the order run by one worker) and the workers that died between tests.
class Expected {
 public:
  explicit Expected(std::vector<ExampleTest> tests, std::vector<Death> deaths = {})
      : tests_(std::move(tests)), deaths_(std::move(deaths)) {
    std::sort(tests_.begin(), tests_.end(),
              [](const ExampleTest& a, const ExampleTest& b) { return a.name < b.name; });
    for (const auto& t : tests_) selection_.tests.push_back(&t);
    selection_.filtered_out = hostile_tests().size() - tests_.size();
  }
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;

  const Selection& selection() const { return selection_; }
  const std::vector<Death>& deaths() const { return deaths_; }
  bool failed() const { return count(selection_, Outcome::kFailed) != 0 || !deaths_.empty(); }

  /// The --exact arguments that select the tests.
  std::vector<std::string> exact_filters() const {
    std::vector<std::string> args = {"--exact"};
    for (const auto& t : tests_) args.emplace_back(t.name);
    return args;
  }

 private:
  std::vector<ExampleTest> tests_;
  std::vector<Death> deaths_;
  Selection selection_;
};

// ---- expected reports ---------------------------------------------------------

/// The console's sections after the test lines: failure blocks, then the
/// deaths, then the names of the failed tests and the summary.
std::string console_tail(const Expected& e) {
  const Selection& s = e.selection();
  if (e.deaths().empty()) return report_tail(s);
  std::string text = "\nfailures:\n";
  std::vector<std::string> names;
  for (const auto* t : s.tests) {
    if (t->outcome != Outcome::kFailed) continue;
    text += "\n---- " + std::string(t->name) + " stdout ----\n" + std::string(t->captured) +
            failure_message(*t) + "\n";
    names.emplace_back(t->name);
  }
  for (const auto& d : e.deaths()) text += "\n" + d.line() + "\n";
  if (!names.empty()) {
    text += "\nfailures:\n";
    for (const auto& n : names) text += "    " + n + "\n";
  }
  return text + "\ntest result: FAILED. " + std::to_string(count(s, Outcome::kOk)) + " passed; " +
         std::to_string(count(s, Outcome::kFailed)) + " failed; " +
         std::to_string(count(s, Outcome::kIgnored)) + " ignored; 0 measured; " +
         std::to_string(s.filtered_out) + " filtered out; finished in Ts\n\n";
}

std::string json_death(const Death& d) {
  return "{ \"type\": \"worker\", \"event\": \"died\", \"last_test\": " + json_string(d.last_test) +
         ", \"message\": " + json_string(d.how) + " }\n";
}

std::string json_end(const Expected& e) {
  std::string line = json_suite_finished(e.selection());
  // A death fails the run without failing a test.
  const std::string ok = "\"event\": \"ok\"";
  if (const auto at = line.find(ok); e.failed() && at != std::string::npos) {
    line.replace(at, ok.size(), "\"event\": \"failed\"");
  }
  return line;
}

std::string junit_close(const Expected& e) {
  if (e.deaths().empty()) return kJunitClose;
  std::string deaths;
  for (const auto& d : e.deaths()) deaths += d.line() + "\n";
  return "<system-out/><system-err><![CDATA[" + deaths +
         "]]></system-err></testsuite></testsuites>\n";
}

/// The whole report of one worker, times masked; a run with deaths has no
/// place for them fixed in advance.
std::string one_worker_report(const std::string& format, const Expected& e) {
  const Selection& s = e.selection();
  if (format == "pretty") return pretty_report(s);
  if (format == "terse") return terse_report(s);
  if (format == "json") {
    std::string text = json_report(s);
    return text.substr(0, text.size() - json_suite_finished(s).size()) + json_end(e);
  }
  return junit_report(s);
}

/// The lines of `text` between its first `head` lines and its last `tail`
/// ones, sorted; "<too short>" when there are not that many.
std::vector<std::string> middle_lines(const std::string& text, std::size_t head, std::size_t tail) {
  const auto lines = lines_of(text);
  if (lines.size() < head + tail) return {"<too short>"};
  return sorted({lines.begin() + static_cast<std::ptrdiff_t>(head),
                 lines.end() - static_cast<std::ptrdiff_t>(tail)});
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// Checks a report whose tests (and deaths) may come in any order, as with
/// several workers: the fixed start and end exactly, what lies between as a
/// set.
void expect_report_in_any_order(const std::string& format, const std::string& actual,
                                const Expected& e) {
  const Selection& s = e.selection();
  const std::string got = mask_times(actual);
  if (format == "junit") {
    const std::string open = junit_open(s);
    EXPECT_TRUE(starts_with(got, open)) << got;
    EXPECT_TRUE(ends_with(got, junit_close(e))) << got;
    std::vector<std::string> want;
    for (const auto* t : s.tests) want.push_back(junit_case(s, *t));
    EXPECT_EQ(sorted(junit_cases(got)), sorted(want));
    return;
  }
  if (format == "json") {
    const std::string start = json_suite_started(s);
    const std::string end = json_end(e);
    EXPECT_TRUE(starts_with(got, start)) << got;
    EXPECT_TRUE(ends_with(got, end)) << got;
    std::vector<std::string> want;
    for (const auto* t : s.tests) {
      want.push_back(json_started(*t));
      want.push_back(json_result(s, *t));
    }
    for (const auto& d : e.deaths()) want.push_back(json_death(d));
    EXPECT_EQ(middle_lines(got, 1, 1), sorted(want)) << got;
    return;
  }
  const std::string start = header(s);
  const std::string tail = console_tail(e);
  ASSERT_TRUE(starts_with(got, start)) << got;
  ASSERT_TRUE(ends_with(got, tail)) << got;
  const std::string middle = got.substr(start.size(), got.size() - start.size() - tail.size());
  // A death ends the line of results where it stands.
  std::vector<std::string> deaths;
  std::string rest;
  for (const auto& line : lines_of(middle)) {
    if (starts_with(line, "worker process died")) {
      deaths.push_back(line);
    } else {
      rest += line;
    }
  }
  std::vector<std::string> want_deaths;
  for (const auto& d : e.deaths()) want_deaths.push_back(d.line() + "\n");
  EXPECT_EQ(sorted(deaths), sorted(want_deaths)) << got;
  if (format == "pretty") {
    std::vector<std::string> want;
    for (const auto* t : s.tests) want.push_back(result_line(s, *t));
    EXPECT_EQ(sorted(lines_of(rest)), sorted(want)) << got;
  } else {
    std::string marks;
    std::string want;
    for (const char c : rest) {
      if (c != '\n') marks += c;
    }
    for (const auto* t : s.tests) want += t->outcome == Outcome::kOk ? '.' : 'F';
    std::sort(marks.begin(), marks.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(marks, want) << got;
  }
}

void expect_report(const std::string& format, const std::string& actual, const Expected& e,
                   int workers) {
  if (workers == 1 && e.deaths().empty()) {
    EXPECT_EQ(mask_times(actual), one_worker_report(format, e));
  } else {
    expect_report_in_any_order(format, actual, e);
  }
}

// ---- running the table ---------------------------------------------------------

struct Launch {
  /// After the program path and -Zunstable-options.
  std::vector<std::string> args;
  /// Added to the run's own: PATH, the unstable gate and the run's marker.
  std::vector<std::string> env;
  /// Sent to the harness once a test of the run is asleep; 0 for none.
  int interrupt = 0;
  /// Then the harness is killed, with every process of the run.
  int deadline_ms = 30000;
};

struct Finished {
  std::string out;
  std::string err;
  int exit_status = -1;  ///< -1 when the harness did not exit normally
  int signal = 0;        ///< the signal that ended the harness
  long long took_ms = 0;
  bool killed_at_deadline = false;
  bool interrupted = false;  ///< the signal of Launch::interrupt was sent
  long long interrupted_at_ms = 0;
  /// What the harness had written to standard output when the signal was
  /// sent.
  std::string out_when_interrupted;
  std::vector<std::string> left_behind;
};

std::string hostile_path() { return PROCTOR_HOSTILE_TESTS; }

/// Reads what `fd` holds now, without waiting; 0 or less when nothing.
ssize_t recv_nonblocking(int fd, char* buffer, std::size_t size) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return 0;
  return read(fd, buffer, size);
}

/// The first number of /proc/PID/task/TID/syscall for each thread of pid:
/// the system call it is blocked in.
std::vector<long> system_calls_of(const std::string& pid) {
  std::vector<long> calls;
  DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
  if (tasks == nullptr) return calls;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const auto text = read_file("/proc/" + pid + "/task/" + entry->d_name + "/syscall");
    if (text && !text->empty() && std::isdigit(static_cast<unsigned char>((*text)[0]))) {
      calls.push_back(std::stol(*text));
    }
  }
  closedir(tasks);
  return calls;
}

bool can_see_system_calls() {
  const auto own = read_file("/proc/self/syscall");
  return own && !own->empty() && std::isdigit(static_cast<unsigned char>((*own)[0]));
}

/// Whether a process of the run other than the harness sleeps, as a test
/// that sleeps does (nanosleep or clock_nanosleep).
bool a_test_sleeps(const std::string& marker, pid_t harness) {
  for (const auto& found : processes_with(marker)) {
    const std::string pid = found.substr(0, found.find(' '));
    if (pid == std::to_string(harness)) continue;
    for (const long call : system_calls_of(pid)) {
      if (call == SYS_nanosleep || call == SYS_clock_nanosleep) return true;
    }
  }
  return false;
}

void kill_all(const std::vector<std::string>& processes) {
  for (const auto& found : processes) {
    kill(static_cast<pid_t>(std::stol(found.substr(0, found.find(' ')))), SIGKILL);
  }
}

/// Runs the hostile table in a process group of its own, with standard
/// input /dev/null, no descriptor but the standard three, default signal
/// dispositions and nothing blocked. Whatever of the run is still there at
/// the end is reported, then killed.
Finished launch(const Launch& l) {
  const std::string marker = run_marker();
  std::vector<std::string> args = {hostile_path(), "-Zunstable-options"};
  args.insert(args.end(), l.args.begin(), l.args.end());
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PROCTOR_UNSTABLE=1",
                                  "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0", marker};
  env.insert(env.end(), l.env.begin(), l.env.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const long long start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) != 0 || dup2(out[1], 1) != 1 || dup2(err[1], 2) != 2) _exit(127);
    close_range(3, ~0U, 0);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);
  close(err[1]);

  Finished f;
  const bool see_calls = can_see_system_calls();
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&f.out, &f.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polled[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      which[n] = i;
      polled[n++] = {fds[i], POLLIN, 0};
    }
    if (poll(polled, n, 50) < 0 && errno != EINTR) break;
    for (nfds_t k = 0; k < n; ++k) {
      if (polled[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(polled[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[which[k]]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[which[k]]);
        fds[which[k]] = -1;
      }
    }
    const long long now = now_ms();
    if (l.interrupt != 0 && !f.interrupted &&
        (see_calls ? a_test_sleeps(marker, pid) : now - start > 2000)) {
      // The sleeping test is the one to interrupt; give the harness a
      // moment past the start to be sure it counts it as running.
      usleep(300 * 1000);
      // What reached the pipe by now, as a reader watching it sees it.
      char buffer[4096];
      ssize_t got = 0;
      while (fds[0] >= 0 && (got = recv_nonblocking(fds[0], buffer, sizeof buffer)) > 0) {
        f.out.append(buffer, static_cast<std::size_t>(got));
      }
      f.out_when_interrupted = f.out;
      kill(pid, l.interrupt);
      f.interrupted = true;
      f.interrupted_at_ms = now_ms() - start;
    }
    if (now - start > l.deadline_ms && !f.killed_at_deadline) {
      f.killed_at_deadline = true;
      kill(-pid, SIGKILL);
      kill_all(processes_with(marker));
    }
    // Whatever still holds the pipes open is not worth waiting for.
    if (f.killed_at_deadline && now - start > l.deadline_ms + 2000) break;
  }
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  f.took_ms = now_ms() - start;
  if (WIFEXITED(status)) f.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
  f.left_behind = left_behind(marker);
  kill_all(f.left_behind);
  return f;
}

std::string describe(const Finished& f) {
  return "exit status " + std::to_string(f.exit_status) + ", signal " + std::to_string(f.signal) +
         ", " + std::to_string(f.took_ms) + " ms" +
         (f.killed_at_deadline ? ", killed at the deadline" : "") + "\nstdout:\n" + f.out +
         "\nstderr:\n" + f.err;
}

const char* const kFormats[] = {"pretty", "terse", "json", "junit"};

/// One worker, and several.
const int kWorkers[] = {1, 3};

/// Runs `args` (plus --format and --test-threads) in every format with each
/// count of workers and checks the report, the exit status, that the run
/// ended by itself within `deadline_ms` and that it left nothing behind.
void expect_every_report(const std::vector<std::string>& args, const Expected& e,
                         const std::vector<int>& workers = {std::begin(kWorkers),
                                                            std::end(kWorkers)},
                         int deadline_ms = 30000) {
  for (const int threads : workers) {
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(format) + " with " + std::to_string(threads) + " workers");
      Launch l;
      l.args = args;
      l.args.insert(l.args.end(), {"--format", format, "--test-threads", std::to_string(threads)});
      l.deadline_ms = deadline_ms;
      const Finished f = launch(l);
      EXPECT_FALSE(f.killed_at_deadline) << describe(f);
      EXPECT_EQ(f.exit_status, e.failed() ? 101 : 0) << describe(f);
      EXPECT_EQ(f.err, "");
      EXPECT_EQ(f.left_behind, std::vector<std::string>{});
      expect_report(format, f.out, e, threads);
    }
  }
}

// ---- tests that fail alone ----------------------------------------------------

TEST(HostileTests, EachTestThatTakesItsWorkerDownFailsAloneAndTheRunGoesOn) {
  const struct {
    const char* what;
    std::vector<std::string> filters;
    std::vector<const char*> tests;
  } cases[] = {
      {"a signal to the process group (exact names)",
       {"--exact", "hostile::signals_its_process_group", "hostile::the_next_test_passes"},
       {"signals_its_process_group", "the_next_test_passes"}},
      {"a stop signal (substrings)",
       {"stops_itself", "the_next"},
       {"stops_itself", "the_next_test_passes"}},
      {"an abort after a printed line",
       {"--exact", "hostile::aborts_after_printing_a_line", "hostile::a_test_that_passes"},
       {"aborts_after_printing_a_line", "a_test_that_passes"}},
      {"an abort after a carriage return, which JUnit's readers would turn into a newline",
       {"--exact", "hostile::prints_a_carriage_return", "hostile::a_test_that_passes"},
       {"prints_a_carriage_return", "a_test_that_passes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ExampleTest> tests;
    for (const char* leaf : c.tests) tests.push_back(hostile_test(leaf));
    const Expected e(std::move(tests));
    expect_every_report(c.filters, e);
  }
}

TEST(HostileTests, AWorkerThatDiesBetweenTestsFailsTheRun) {
  // The timer goes off 200 ms after its test passed. With two workers its
  // worker is idle then, the other still in the second's sleep: every test
  // passes, and the run fails for the death alone.
  {
    const Expected e(
        {hostile_test("arms_a_timer_that_fires_later"), hostile_test("sleeps_a_second")},
        {{"hostile::arms_a_timer_that_fires_later", "terminated by signal 14 (SIGALRM)"}});
    expect_every_report(e.exact_filters(), e, {2});
  }
  // With one worker it goes off during the next test, which fails.
  {
    const Expected e(
        {hostile_test("arms_a_timer_that_fires_later"),
         hostile_test("sleeps_a_second").failing("terminated by signal 14 (SIGALRM)")});
    expect_every_report(e.exact_filters(), e, {1});
  }
}

TEST(HostileTests, AThreadATestLeavesRunningNeverReachesTheTestsAfterIt) {
  // A worker whose test leaves a thread running runs nothing more: the
  // thread's crash, and its failed check, never land in the next test, and
  // no worker dies.
  for (const char* thread :
       {"leaves_a_thread_that_crashes", "leaves_a_thread_that_fails_a_check"}) {
    SCOPED_TRACE(thread);
    const Expected e({hostile_test(thread), hostile_test("sleeps_a_moment")});
    expect_every_report(e.exact_filters(), e, {1, 2});
  }
}

// ---- what a test must not reach -------------------------------------------------

TEST(HostileTests, ATestCannotWriteIntoTheHarnessDescriptors) {
  const bool have_xmllint = !missing_program("xmllint", "libxml2-utils");
  for (const int threads : kWorkers) {
    for (const char* format : kFormats) {
      SCOPED_TRACE(std::string(format) + " with " + std::to_string(threads) + " workers");
      TempDir dir;
      const std::string xml = dir.file("report.xml");
      const std::string log = dir.file("log");
      const Expected e({hostile_test("writes_to_descriptors_it_was_not_given"),
                        hostile_test("a_test_that_passes")});
      Launch l;
      l.args = e.exact_filters();
      l.args.insert(l.args.end(), {"--logfile", log, "--format", format, "--test-threads",
                                   std::to_string(threads)});
      l.env = {"XML_OUTPUT_FILE=" + xml};
      const Finished f = launch(l);
      EXPECT_EQ(f.exit_status, 0) << describe(f);
      EXPECT_EQ(f.err, "warning: `--logfile` is deprecated");
      expect_report(format, f.out, e, threads);
      // Neither file holds a byte of the test's.
      EXPECT_EQ(read_file(log), std::optional<std::string>(""));
      const std::string document = read_file(xml).value_or("<no file>");
      expect_report("junit", document, e, threads);
      EXPECT_EQ(document.find("not-a-report"), std::string::npos) << document;
      if (have_xmllint) {
        const auto lint = run_shell("xmllint --noout " + shell_quote(xml));
        EXPECT_EQ(lint.exit_status, 0) << lint.err;
      }
    }
  }
  if (!have_xmllint) {
    std::fprintf(stderr, "the XML files were checked as text only: %s\n",
                 missing_program("xmllint", "libxml2-utils")->c_str());
  }
}

TEST(HostileTests, APipelineWhoseReaderLeavesEarlyEnds) {
  // A writer that ignored the broken pipe would loop until the deadline,
  // and take the run with it.
  const Expected e({hostile_test("runs_a_pipeline_whose_reader_leaves_early")});
  expect_every_report(e.exact_filters(), e, {std::begin(kWorkers), std::end(kWorkers)}, 15000);
}

// ---- what a test must not take from the tests after it -------------------------

TEST(HostileTests, ATestCannotSwitchOffTheCaptureOfTheTestsAfterIt) {
  // Appending to standard output writes where writing would: the test's
  // own output is kept, and the next test starts with the flags back.
  const Expected e(
      {hostile_test("appends_to_its_output_then_fails"), hostile_test("prints_then_fails")});
  expect_every_report(e.exact_filters(), e);
}

TEST(HostileTests, ATestThatRewindsItsOutputKeepsWhatItWrote) {
  // After a test that wrote a line, its output does not start at the start
  // of the file unless each test has a file of its own; after one that
  // appended, it would not write over its first bytes.
  for (const char* before : {"prints_a_line_and_passes", "appends_to_its_output_then_fails"}) {
    SCOPED_TRACE(before);
    const Expected e({hostile_test(before), hostile_test("rewinds_its_output_then_fails")});
    expect_every_report(e.exact_filters(), e);
  }
}

TEST(HostileTests, ATestThatWritesOverSharedMemoryIsBlamedAloneAndRunsOnce) {
  // The empty test's result may wait in the memory the next one writes
  // over: it still passes; the scribbler fails, once, with its own failure
  // and the reason, and its output.
  const Expected e(
      {hostile_test("a_test_that_passes"), hostile_test("scribbles_over_shared_memory")});
  expect_every_report(e.exact_filters(), e);
}

TEST(HostileTests, AValueThatCannotBePrintedFailsItsCheckAndTheTestGoesOn) {
  const Expected e({hostile_test("compares_values_that_cannot_be_printed")});
  expect_every_report(e.exact_filters(), e, {1});
}

/// Whether the process `pid` runs (a zombie has ended).
bool running(pid_t pid) {
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  const auto close = stat->rfind(')');
  const char state =
      close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
  return state != 'Z' && state != 'X';
}

TEST(HostileTests, NoDaemonATestStartsOutlivesItsWorker) {
  // A daemon leaves the worker's session and process group; it is killed
  // all the same when its test returns, when its test times out, and when
  // its worker dies first.
  const Expected e({hostile_test("starts_a_daemon"), hostile_test("starts_a_daemon_then_aborts"),
                    hostile_test("starts_a_daemon_then_hangs")});
  const struct {
    int workers;
    const char* format;
  } runs[] = {{1, "pretty"}, {1, "terse"}, {1, "json"}, {1, "junit"}, {2, "pretty"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.format) + " with " + std::to_string(run.workers) + " workers");
    TempDir dir;
    Launch l;
    l.args = e.exact_filters();
    l.args.insert(l.args.end(),
                  {"--format", run.format, "--test-threads", std::to_string(run.workers)});
    l.env = {"HOSTILE_DAEMON_DIR=" + dir.path()};
    const Finished f = launch(l);
    EXPECT_EQ(f.exit_status, 101) << describe(f);
    EXPECT_EQ(f.err, "");
    expect_report(run.format, f.out, e, run.workers);
    for (const char* daemon : {"returned", "aborted", "timed-out"}) {
      SCOPED_TRACE(daemon);
      const auto pid_text = read_file(dir.file(daemon));
      ASSERT_TRUE(pid_text.has_value()) << "the daemon did not start";
      const auto pid = static_cast<pid_t>(std::stol(*pid_text));
      // A killed process takes a moment to go.
      const long long deadline = now_ms() + 2000;
      while (running(pid) && now_ms() < deadline) usleep(10 * 1000);
      EXPECT_FALSE(running(pid)) << "daemon " << pid << " outlived its worker";
      if (running(pid)) kill(pid, SIGKILL);
    }
    // The run's launcher finds none of the run's processes either.
    EXPECT_EQ(f.left_behind, std::vector<std::string>{});
  }
}

// ---- an interrupted harness ----------------------------------------------------

TEST(HostileTests, AnInterruptedRunReportsEverythingThenEndsByTheSignal) {
  if (!can_see_system_calls()) {
    std::fprintf(stderr, "/proc/PID/syscall is unreadable: interrupting after 2 s instead\n");
  }
  const struct {
    int signal;
    const char* interrupted;
  } signals[] = {
      {SIGTERM, "interrupted by signal 15 (SIGTERM)"},
      {SIGINT, "interrupted by signal 2 (SIGINT)"},
      {SIGHUP, "interrupted by signal 1 (SIGHUP)"},
  };
  // With several workers the passing test has long ended when the other
  // one is interrupted.
  for (const auto& sig : signals) {
    for (const int threads : kWorkers) {
      for (const char* format : kFormats) {
        SCOPED_TRACE(std::string(format) + " with " + std::to_string(threads) + " workers, " +
                     sig.interrupted);
        TempDir dir;
        const std::string xml = dir.file("report.xml");
        const Expected e({hostile_test("a_test_that_passes"),
                          hostile_test("sleeps_for_a_minute").failing(sig.interrupted)});
        Launch l;
        l.args = e.exact_filters();
        l.args.insert(l.args.end(),
                      {"--format", format, "--test-threads", std::to_string(threads)});
        l.env = {"XML_OUTPUT_FILE=" + xml};
        l.interrupt = sig.signal;
        const Finished f = launch(l);
        ASSERT_TRUE(f.interrupted) << describe(f);
        EXPECT_EQ(f.signal, sig.signal) << describe(f);
        EXPECT_FALSE(f.killed_at_deadline);
        // Well before the test's minute is up.
        EXPECT_LT(f.took_ms - f.interrupted_at_ms, 10000) << describe(f);
        EXPECT_EQ(f.err, "");
        EXPECT_EQ(f.left_behind, std::vector<std::string>{});
        expect_report(format, f.out, e, threads);
        expect_report("junit", read_file(xml).value_or("<no file>"), e, threads);
        // An interrupt comes from outside: the failure does not point at
        // the test the worker ran before (which the comparisons mask).
        EXPECT_EQ(f.out.find("the worker process had run"), std::string::npos) << f.out;
      }
    }
  }
}

TEST(HostileTests, WithOneWorkerARunningTestShowsItsNameWhileItRuns) {
  // The tests around the sleeping one are short: the one after it is sent
  // to the worker before it ends, and never starts.
  const std::string sleeper(hostile_test("sleeps_for_a_minute").name);
  Launch l;
  l.args = {"--exact",        std::string(hostile_test("a_test_that_passes").name),
            sleeper,          std::string(hostile_test("the_next_test_passes").name),
            "--test-threads", "1"};
  l.interrupt = SIGTERM;
  const Finished f = launch(l);
  ASSERT_TRUE(f.interrupted) << describe(f);
  EXPECT_EQ(f.signal, SIGTERM) << describe(f);
  const std::string shown = f.out_when_interrupted;
  const std::string prefix = "test " + sleeper + " ... ";
  ASSERT_GE(shown.size(), prefix.size()) << shown;
  EXPECT_EQ(shown.substr(shown.size() - prefix.size()), prefix) << shown;
  EXPECT_NE(
      shown.find("test " + std::string(hostile_test("a_test_that_passes").name) + " ... ok\n"),
      std::string::npos)
      << shown;
  // The test sent behind the sleeping one never started: not reported.
  EXPECT_EQ(f.out.find(std::string(hostile_test("the_next_test_passes").name)), std::string::npos)
      << f.out;
  EXPECT_EQ(f.left_behind, std::vector<std::string>{});
}

}  // namespace
}  // namespace proctor::testing::suite

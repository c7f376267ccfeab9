// Output that a worker holds in stdout's buffer, end to end
// (tests/e2e/buffered): a test that prints and then crashes, aborts,
// overflows its stack, runs past its time limit or is running when the run
// is interrupted shows every byte it printed, in order, the last line
// without its newline too; a test whose process forks (a death check, a
// child of its own) shows its output once. In every format, with one worker
// and two, and without capture.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

// What print_lines() in the table writes.
constexpr std::string_view kLines =
    "first line, from puts\n"
    "second line, from printf: 2\n"
    "third line, from std::cout: 3\n"
    "and a last one without a newline";

// What print_many_lines() writes: more than the worker's buffer holds.
std::string many_lines() {
  std::string text;
  for (int n = 0; n < 6000; ++n) {
    static constexpr const char* kHow[] = {"puts", "printf", "std::cout"};
    text += "line " + std::to_string(n) + " by " + kHow[n % 3] + "\n";
  }
  return text + "the end, without a newline";
}

constexpr char kAbort[] = "terminated by signal 6 (SIGABRT)";
constexpr char kSegfault[] = "terminated by signal 11 (SIGSEGV)";
constexpr char kTimeout[] = "timed out after 0.5 s";
constexpr char kInterrupt[] = "interrupted by signal 2 (SIGINT)";

// Every test of the table in name order, as the reports show them. The
// pretty, terse and JSON reports end output that lacks a newline with one
// before the failure message (`shown`); JUnit's <system-out> holds the
// bytes as they were written.
std::vector<ExampleTest> make_table(bool shown, std::string_view interrupted_by) {
  static std::deque<std::string> texts;
  const auto keep = [](std::string text) -> std::string_view {
    texts.push_back(std::move(text));
    return texts.back();
  };
  const std::string_view lines = keep(std::string(kLines));
  const std::string_view lines_shown = keep(std::string(kLines) + (shown ? "\n" : ""));
  const std::string_view many = keep(many_lines());
  const std::string_view many_shown = keep(many_lines() + (shown ? "\n" : ""));
  const std::string_view around_death = "before the death check\nafter the death check\n";
  const std::string_view own_child =
      "the parent, before the fork\nthe child\nthe parent, after the fork\n";
  return {
      example("dies::after_many_lines").failing(kAbort).writing(many, "", many_shown),
      example("dies::by_a_segfault").failing(kSegfault).writing(lines, "", lines_shown),
      example("dies::by_a_stack_overflow").failing(kSegfault).writing(lines, "", lines_shown),
      example("dies::by_an_abort").failing(kAbort).writing(lines, "", lines_shown),
      example("forks::a_child_of_its_own").writing(own_child, "", own_child),
      example("forks::around_a_death_check").writing(around_death, "", around_death),
      example("hangs::past_its_limit").failing(kTimeout).writing(lines, "", lines_shown),
      example("hangs::past_its_limit_after_many_lines")
          .failing(kTimeout)
          .writing(many, "", many_shown),
      example("hangs::until_interrupted")
          .failing(keep(std::string(interrupted_by)))
          .writing(lines, "", lines_shown),
  };
}

const std::vector<ExampleTest>& table() {
  static const std::vector<ExampleTest> tests = make_table(true, kInterrupt);
  return tests;
}

const std::vector<ExampleTest>& junit_table() {
  static const std::vector<ExampleTest> tests = make_table(false, kInterrupt);
  return tests;
}

Selection without_interrupt(const std::vector<ExampleTest>& tests) {
  return select_from(tests,
                     [](const ExampleTest& t) { return t.name != "hangs::until_interrupted"; });
}

Selection named(const std::vector<ExampleTest>& tests, const std::vector<std::string_view>& names) {
  return select_from(tests, [&](const ExampleTest& t) {
    return std::find(names.begin(), names.end(), t.name) != names.end();
  });
}

std::vector<std::string> exact(const std::vector<std::string_view>& names) {
  std::vector<std::string> args = {"--exact"};
  for (const auto name : names) args.emplace_back(name);
  return args;
}

// Each <testcase> element of `s` is in the JUnit document, whatever their
// order (the regular expressions of expect_in_any_order are too deep for
// the large outputs here).
void expect_junit_cases(const std::string& document, const Selection& s) {
  const std::string got = mask_times(document);
  std::size_t cases = 0;
  for (std::size_t at = got.find("<testcase "); at != std::string::npos;
       at = got.find("<testcase ", at + 1)) {
    ++cases;
  }
  EXPECT_EQ(cases, s.tests.size());
  for (const ExampleTest* t : s.tests) {
    EXPECT_NE(got.find(junit_case(s, *t)), std::string::npos) << t->name;
  }
  EXPECT_EQ(got.substr(0, junit_open(s).size()), junit_open(s));
}

// Every test that ends its worker, one worker and two, in every format:
// each report holds all that the test printed, byte for byte.
TEST(BufferedOutput, ATestThatDiesShowsEverythingItPrinted) {
  for (const char* threads : {"1", "2"}) {
    for (const auto& f : kFormats) {
      SCOPED_TRACE(std::string(f.name) + " with " + threads + " workers");
      const Selection s = without_interrupt(f.format == Format::kJunit ? junit_table() : table());
      const auto r = run_example(
          {"--format", f.name, "--test-threads", threads, "--skip", "hangs::until_interrupted"});
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      if (std::string_view(threads) == "1") {
        EXPECT_EQ(mask_times(r.out), report(f.format, s));
      } else if (f.format == Format::kJunit) {
        expect_junit_cases(r.out, s);
      } else {
        expect_in_any_order(f.format, r.out, s);
      }
    }
  }
}

// Passing tests whose processes fork show their output once: the worker's
// buffer is written out before a death check forks, and before the test's
// own fork, so neither child writes it again.
TEST(BufferedOutput, AForkDoesNotWriteTheTestsOutputTwice) {
  const std::vector<std::string_view> names = {"forks::a_child_of_its_own",
                                               "forks::around_a_death_check"};
  Selection s = named(table(), names);
  s.show_output = true;
  auto args = exact(names);
  args.insert(args.end(), {"--show-output", "--test-threads", "1"});
  const auto r = run_example(args);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

// The same in the harness's own process.
TEST(BufferedOutput, InTheHarnessProcessAForkDoesNotWriteTheTestsOutputTwice) {
  const std::vector<std::string_view> names = {"forks::a_child_of_its_own",
                                               "forks::around_a_death_check"};
  Selection s = named(table(), names);
  s.show_output = true;
  auto args = exact(names);
  args.insert(args.end(), {"--show-output", "--force-run-in-process"});
  const auto r = run_example(args);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

// Without capture the output goes straight through, a line at a time; a
// test that dies still writes its last, unfinished line.
TEST(BufferedOutput, WithoutCaptureTheLastLineOfATestThatDiesIsWritten) {
  const std::vector<std::string_view> names = {"dies::by_a_segfault", "dies::by_an_abort",
                                               "forks::a_child_of_its_own",
                                               "forks::around_a_death_check"};
  for (const auto& f : kFormats) {
    if (f.format == Format::kJunit) continue;  // no output to see
    SCOPED_TRACE(f.name);
    Selection s = named(table(), names);
    s.capture = false;
    auto args = exact(names);
    args.insert(args.end(), {"--no-capture", "--format", f.name, "--test-threads", "1"});
    const auto r = run_example(args);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, s));
  }
}

struct Interrupted {
  std::string out;
  std::string err;
  int signal = 0;
  bool ready = false;
};

// Runs the table's `args` with stdout and stderr in files, sends SIGINT to
// the harness once hangs::until_interrupted has printed, and waits for it.
Interrupted run_until_interrupted(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string ready = dir.file("ready");
  const std::string out = dir.file("out");
  const std::string err = dir.file("err");
  ChildProcess spec = example_spec(args, {"PROCTOR_E2E_READY_FILE=" + ready});
  std::vector<char*> argv;
  for (auto& a : spec.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : spec.env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) != 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2) {
      _exit(127);
    }
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    execve(spec.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  Interrupted result;
  const long long deadline = now_ms() + 20000;
  while (now_ms() < deadline && !result.ready) {
    result.ready = access(ready.c_str(), F_OK) == 0;
    if (!result.ready) usleep(10 * 1000);
  }
  (void)kill(pid, result.ready ? SIGINT : SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file(out).value_or("<no output>");
  result.err = read_file(err).value_or("<no output>");
  return result;
}

// The harness reads what the interrupted test left in its worker's buffer
// before it ends the worker.
TEST(BufferedOutput, AnInterruptedTestShowsEverythingItPrinted) {
  const std::vector<std::string_view> names = {"dies::by_an_abort", "hangs::until_interrupted"};
  for (const auto& f : {kFormats[0], kFormats[3]}) {
    SCOPED_TRACE(f.name);
    const Selection s = named(f.format == Format::kJunit ? junit_table() : table(), names);
    auto args = exact(names);
    args.insert(args.end(), {"--format", f.name, "--test-threads", "1"});
    const Interrupted r = run_until_interrupted(args);
    ASSERT_TRUE(r.ready) << r.out << r.err;
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_times(r.out), report(f.format, s));
  }
}

}  // namespace
}  // namespace proctor::testing::suite

// Getting the whole report to its reader: through a standard output that is
// non-blocking with a reader that takes its time, and as a JUnit document
// whose counts agree with its test cases when --fail-fast leaves tests out.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"

#ifndef PROCTOR_NONBLOCKING_TESTS
#error "PROCTOR_NONBLOCKING_TESTS must name the table that makes standard output non-blocking"
#endif

namespace proctor::testing::suite {
namespace {

// Checks that a whole report reaches its reader when standard output is a nearly full pipe, and
// that the counts in a JUnit document agree with its test cases when a run stops early. The first
// part forks the harness by hand, because the pipe's size, flags and filling must be set before it
// starts, and returns what was read and how the process ended in this struct. The second part
// produces the documents of fail-fast runs once per test and checks them by text search, with
// xmllint and with junitparser.
struct SlowRead {
  std::string out;
  std::string err;
  // Stays -1 when the process was ended by a signal; signal then holds its number.
  int exit_status = -1;
  int signal = 0;
};

/// How much of the pipe is taken before the harness starts.
constexpr std::size_t kFiller = 3072;

/// Runs `child` with standard output a pipe that holds one page, most of it
/// already taken, made non-blocking when `nonblocking` says so, and read
/// late and in small pieces: the harness finds it full again and again.
SlowRead run_with_slow_reader(const ChildProcess& child, bool nonblocking) {
  SlowRead result;
  int out[2];
  // Close-on-exec keeps the original pipe ends out of the harness. The copy that dup2 puts on
  // descriptor 1 does not inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // One page of 4096 bytes less the 3072 of filler leaves the harness 1024 bytes before it has to
  // wait.
  if (fcntl(out[1], F_SETPIPE_SZ, 4096) < 0) throw std::runtime_error("F_SETPIPE_SZ");
  const std::string filler(kFiller, '#');
  if (write(out[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    throw std::runtime_error("filler");
  }
  // The flag belongs to the open pipe end, not to a descriptor, so it carries over through fork
  // and dup2 to the harness. It is set after the filler is written. The read end is separate and
  // stays blocking, as the read loop below needs.
  if (nonblocking) (void)fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
  TempDir dir;
  const std::string err_path = dir.file("stderr");
  std::vector<std::string> args = child.args;
  std::vector<std::string> env = child.env;
  // execve takes arrays of plain pointers that end in a null. They point into the copies above,
  // which must not change or go away before the call.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Standard error goes to a file, so there is only one pipe to read and the harness cannot get
    // stuck on the other stream.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (dup2(out[1], 1) != 1 || err < 0 || dup2(err, 2) != 2) _exit(127);
    execve(child.program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit leaves without flushing the stdio buffers copied from
    // the parent, which would otherwise be written twice.
    _exit(127);
  }
  // While this process holds a write end, the read loop would never see the end of the stream.
  close(out[1]);
  // Gives the harness time to start and run into the full pipe before the first byte is taken out.
  usleep(300 * 1000);
  char chunk[256];
  // Takes at most 256 bytes per millisecond until read returns 0, which happens once the last
  // writer has closed its end. Only then is the process waited for: waiting first would block both
  // sides as soon as the pipe was full.
  while (true) {
    const ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.append(chunk, static_cast<std::size_t>(got));
    usleep(1000);
  }
  close(out[0]);
  // The filler has to come out first and whole. If it does not, the output gets a mark that makes
  // the comparison with the report fail and say why.
  if (result.out.compare(0, kFiller, filler) == 0) {
    result.out.erase(0, kFiller);
  } else {
    result.out = "<filler lost> " + result.out;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Read after the process has ended, so the file is complete.
  result.err = read_file(err_path).value_or("<no stderr>");
  return result;
}

TEST(SuiteDelivery, NonBlockingStandardOutputWithASlowReaderGetsTheWholeReport) {
  // The selection has to match the --skip=slowly passed below, or the expected reports would list
  // tests that were not run.
  const Selection s = select([](const ExampleTest& t) { return !t.slow; });
  const struct {
    const char* format;
    std::string report;
  } cases[] = {
      {"pretty", pretty_report(s)},
      {"terse", terse_report(s)},
      {"json", json_report(s)},
      {"junit", junit_report(s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // More than the pipe has room for, so the harness must wait for the
    // reader.
    ASSERT_GT(c.report.size(), 4096U - kFiller);
    const auto r = run_with_slow_reader(
        example_spec({"--format", c.format, "--test-threads=1", "--skip=slowly"}), true);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(mask_times(r.out), c.report);
  }
}

TEST(SuiteDelivery, TestThatMakesStandardOutputNonBlockingDoesNotEndTheRun) {
  // Without capture the test shares the harness's standard output; the
  // flag it sets holds for the harness too.
  ChildProcess child;
  child.program = PROCTOR_NONBLOCKING_TESTS;
  child.args = {child.program, "--nocapture", "--test-threads=1"};
  child.env = {};
  // 101 is the one test that changes the flag plus the hundred that pass after it and fill the
  // pipe.
  std::string want = "\nrunning 101 tests\n";
  want += "test nonblocking::a_test_sets_o_nonblock_on_standard_output ... ok\n";
  for (int i = 0; i < 100; ++i) {
    // Two digits with a leading zero, so 7 becomes "07" and 42 becomes "42", and the order by name
    // is also the order by number.
    const char n[] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
    want += "test nonblocking::passes_with_a_name_long_enough_to_fill_a_pipe_page_";
    want += n;
    want += " ... ok\n";
  }
  want +=
      "\ntest result: ok. 101 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in Ts\n\n";
  ASSERT_GT(want.size(), 4096U - kFiller);
  // The pipe starts out blocking here, so that it is the test inside the run that changes it.
  const auto r = run_with_slow_reader(child, false);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(mask_times(r.out), want);
}

// ---- JUnit counts under --fail-fast -----------------------------------------

/// The value of the attribute `name` of the first element `tag`.
std::string attribute_of(const std::string& document, const std::string& tag,
                         const std::string& name) {
  // The space after the tag matters: without it "<testsuite" would also match the "<testsuites>"
  // element around it.
  const auto element = document.find("<" + tag + " ");
  if (element == std::string::npos) return "<no " + tag + ">";
  const auto end = document.find('>', element);
  const std::string start = document.substr(element, end - element);
  // The space in front keeps the name from matching the tail of a longer attribute name. When
  // something is missing, the text returned names it and cannot equal a number.
  const auto at = start.find(" " + name + "=\"");
  if (at == std::string::npos) return "<no " + name + ">";
  // Skips the space, the name, the equals sign and the opening quote: 5 + 3 = 8 characters for
  // "tests".
  const auto value = at + name.size() + 3;
  return start.substr(value, start.find('"', value) - value);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// JUnit documents of fail-fast runs, in the console and in XML_OUTPUT_FILE,
/// with one worker and with three.
std::vector<std::pair<std::string, std::string>> fail_fast_documents(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> documents;
  for (const char* threads : {"--test-threads=1", "--test-threads=3"}) {
    // Dropping the two dashes gives names such as test-threads=1.xml, one file for each number of
    // workers.
    const std::string path = dir.file(std::string(threads + 2) + ".xml");
    const auto r = run_example({"--fail-fast", "--format=junit", threads, "--skip=slowly"},
                               {"XML_OUTPUT_FILE=" + path});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    documents.emplace_back(std::string("console ") + threads, r.out);
    // A file that was not written gives an empty document, which then fails the checks of the
    // caller.
    documents.emplace_back(std::string("file ") + threads, read_file(path).value_or(""));
  }
  return documents;
}

TEST(SuiteJunitCounts, FailFastCountsOnlyTheReportedTestcases) {
  TempDir dir;
  for (const auto& [what, document] : fail_fast_documents(dir)) {
    SCOPED_TRACE(what);
    const std::size_t cases = junit_cases(document).size();
    // Fail-fast left tests out: fewer cases than the 25 selected.
    EXPECT_GE(cases, 2U);
    EXPECT_LT(cases, 25U);
    EXPECT_EQ(attribute_of(document, "testsuite", "tests"), std::to_string(cases));
    EXPECT_EQ(attribute_of(document, "testsuite", "failures"),
              std::to_string(occurrences(document, "<failure ")));
    EXPECT_EQ(attribute_of(document, "testsuite", "skipped"),
              std::to_string(occurrences(document, "<skipped/>")));
  }
}

TEST(SuiteJunitCounts, XmllintCountsAgreeUnderFailFast) {
  // Asked beforehand, so a machine without the tool skips the test instead of failing it.
  if (run_shell("command -v xmllint").exit_status != 0) {
    GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  }
  TempDir dir;
  for (const auto& [what, document] : fail_fast_documents(dir)) {
    SCOPED_TRACE(what);
    const std::string path = dir.file("document.xml");
    write_file(path, document);
    const auto counted = run_shell(
        "for q in 'string(//testsuite/@tests)' 'count(//testcase)' "
        "'string(//testsuite/@failures)' 'count(//testcase[failure])' "
        "'string(//testsuite/@skipped)' 'count(//testcase[skipped])'; do "
        "xmllint --xpath \"$q\" " +
        shell_quote(path) + "; done");
    ASSERT_EQ(counted.exit_status, 0) << counted.err;
    const auto lines = lines_of(counted.out);
    // Has to stop the test on failure, because the lines are then read by index.
    ASSERT_EQ(lines.size(), 6U) << counted.out;
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[2], lines[3]);
    EXPECT_EQ(lines[4], lines[5]);
  }
}

TEST(SuiteJunitCounts, JunitparserCountsAgreeUnderFailFast) {
  if (run_shell("/usr/bin/python3 -c 'import junitparser'").exit_status != 0) {
    GTEST_SKIP() << "junitparser is not installed (Debian package python3-junitparser)";
  }
  TempDir dir;
  for (const auto& [what, document] : fail_fast_documents(dir)) {
    SCOPED_TRACE(what);
    const std::string path = dir.file("document.xml");
    write_file(path, document);
    // The script stands in single quotes for the shell and so must contain none itself; the path
    // is passed as an argument. A case counts as failed or skipped when at least one of its
    // results is of that class, so two failures in one case count once.
    const auto read = run_shell(
        "/usr/bin/python3 -c 'import sys\n"
        "from junitparser import JUnitXml, Failure, Skipped\n"
        "suite = next(iter(JUnitXml.fromfile(sys.argv[1])))\n"
        "cases = list(suite)\n"
        "kinds = lambda k: sum(1 for c in cases if any(isinstance(r, k) for r in c.result))\n"
        "print(suite.tests == len(cases), suite.failures == kinds(Failure), "
        "suite.skipped == kinds(Skipped))' " +
        shell_quote(path));
    EXPECT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(read.out, "True True True\n");
  }
}

}  // namespace
}  // namespace proctor::testing::suite

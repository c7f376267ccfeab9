// Unwritable and closed standard descriptors: every failure is a report and
// status 101, never a death by signal or a hang.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace proctor::testing {
namespace {

// Whole stderr text for a write to a pipe without a reader. The wording "when listing tests" is
// expected for ordinary runs as well as for --list, so both kinds of row share it.
constexpr char kBrokenPipe[] =
    "error: io error when listing tests: broken_pipe: Broken pipe (os error 32)\n";
constexpr char kNoSpace[] =
    "error: io error when listing tests: no_space_on_device: No space left on device (os "
    "error 28)\n";

// One run: options without the program name, what stdout is connected to, and the exact status and
// stderr. An empty `err` requires that nothing is written there.
struct Case {
  std::vector<std::string> args;
  StdoutMode mode;
  int status;
  const char* err;
};

TEST(UnwritableStdout, EveryFormatReportsTheFirstFailedWrite) {
  // In the --logfile row the warning has no newline, so the error follows it directly on the same
  // line.
  const Case cases[] = {
      {{}, StdoutMode::kClosedPipe, 101, kBrokenPipe},
      {{}, StdoutMode::kDevFull, 101, kNoSpace},
      {{"-q"}, StdoutMode::kDevFull, 101, kNoSpace},
      {{"--list"}, StdoutMode::kClosedPipe, 101, kBrokenPipe},
      {{"--list"}, StdoutMode::kDevFull, 101, kNoSpace},
      // The terse listing writes nothing, so it cannot fail.
      {{"--list", "-q"}, StdoutMode::kClosedPipe, 0, ""},
      {{"--list", "-q"}, StdoutMode::kDevFull, 0, ""},
      {{"-Zunstable-options", "--format=json"}, StdoutMode::kClosedPipe, 101, kBrokenPipe},
      {{"-Zunstable-options", "--format=json", "--list"}, StdoutMode::kDevFull, 101, kNoSpace},
      {{"-Zunstable-options", "--format=junit"}, StdoutMode::kClosedPipe, 101, kBrokenPipe},
      {{"-Zunstable-options", "--format=junit"}, StdoutMode::kDevFull, 101, kNoSpace},
      {{"-Zunstable-options", "--format=junit", "--list"}, StdoutMode::kDevFull, 101, kNoSpace},
      {{"--logfile=/dev/null"},
       StdoutMode::kDevFull,
       101,
       "warning: `--logfile` is deprecatederror: io error when listing tests: "
       "no_space_on_device: No space left on device (os error 28)\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    // Modes other than kDevFull are labelled as a closed pipe, which fits the two modes the table
    // uses.
    SCOPED_TRACE(trace + (c.mode == StdoutMode::kDevFull ? "> /dev/full" : "| closed"));
    ChildProcess spec;
    spec.args = {"proctor"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    // Set for every row, though only those with -Zunstable-options depend on it.
    spec.env = {kUnstable};
    spec.stdout_mode = c.mode;
    const auto r = run_process(spec);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default; zero
    // shows the program exited by itself.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ClosedDescriptors, ReopenedOnTheNullDevice) {
  ChildProcess spec;
  spec.stdout_mode = StdoutMode::kClosed;
  spec.close_stdin = true;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"proctor"}, {"proctor", "--list"}, {"proctor", "--help"}}) {
    spec.args = args;
    const auto r = run_process(spec);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // With stderr closed too, an error still ends with 101 and no signal, and
  // the log file lands where it should rather than on a standard descriptor.
  TempDir dir;
  // `spec` is reused, so stdin and stdout stay closed too. Nothing can be read from stderr now,
  // leaving status and signal to check.
  spec.close_stderr = true;
  spec.cwd = dir.path();
  spec.args = {"proctor", "--bogus"};
  auto r = run_process(spec);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.signal, 0);
  spec.args = {"proctor", "--logfile=log"};
  r = run_process(spec);
  EXPECT_EQ(r.exit_status, 0);
  // A new file gets the lowest free descriptor, so with 0 to 2 closed the log could become stdout
  // and collect the report. Comparing with an optional also tells an empty file from a missing
  // one.
  EXPECT_EQ(read_file(dir.file("log")), std::optional<std::string>(""));
}

}  // namespace
}  // namespace proctor::testing

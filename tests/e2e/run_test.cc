// The run and list flows seen from outside: exact bytes on each stream,
// the exit status and what is left on disk.
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace proctor::testing {
namespace {

// Starts the proctor program as a child process with chosen arguments and environment, then
// compares both output streams and the exit status with exact expected text. Console reports carry
// an elapsed time, so they go through a mask first; JSON times are matched by a pattern instead.
// The program holds no tests of its own here, so each report is the empty one and differences come
// from options alone. The log file tests share a fixture that runs the program inside a temporary
// directory and then looks at what was left there. The last test feeds the machine formats to
// outside parsers.
TEST(Run, NoArgumentsWritesTheRunReport) {
  const auto r = run_proctor({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The mask hides the time in this comparison, so the time's own form is checked on the raw
  // output below.
  EXPECT_EQ(mask_finished_time(r.out), kRunReport);
  // The elapsed time in seconds with two decimals and no leading zeros;
  // its value depends on the machine's load.
  static const std::regex kElapsed("finished in (0|[1-9][0-9]*)\\.[0-9][0-9]s\n\n$");
  // A search is enough because the pattern is tied to the end of the report. It takes 0.00s and
  // 12.34s but refuses 00.10s, where a digit follows a leading zero.
  EXPECT_TRUE(std::regex_search(r.out, kElapsed)) << r.out;
}

// With no tests there is nothing for a filter, a style or a thread count to act on, so every row
// must give the same bytes as the first one, which has no arguments. In the last row the words
// after the bare -- are no longer options: --list there does not list, and the run report still
// comes out.
TEST(Run, ConsoleStylesAndOptionsThatDoNotChangeTheReport) {
  const std::vector<std::vector<std::string>> variants = {
      {},
      {"-q"},
      {"--format=terse"},
      {"--format", "pretty"},
      {"foo", "bar", "--exact", "--skip", "x"},
      {"--ignored"},
      {"--include-ignored"},
      {"--bench"},
      {"--bench", "--test"},
      {"--test-threads=1"},
      {"--color=never"},
      {"--nocapture", "--no-capture"},
      {"-", ""},
      {"--", "--list", "-q"},
  };
  for (const auto& args : variants) {
    // Brackets around each argument keep an empty one visible in the trace: the row with a dash
    // and an empty argument shows as [-][].
    std::string trace;
    for (const auto& a : args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const auto r = run_proctor(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_finished_time(r.out), kRunReport);
  }
}

// The heading is written twice even though there is nothing to put under either one.
TEST(Run, ShowOutputAddsTheSuccessSection) {
  const auto r = run_proctor({"--show-output"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(mask_finished_time(r.out),
            "\nrunning 0 tests\n\nsuccesses:\n\nsuccesses:\n"
            "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in Ts\n\n");
}

TEST(Run, ShuffleSeedInTheHeader) {
  // A seed given alone is enough to show up in the header, without --shuffle. The third row is the
  // largest 64-bit number, 2^64 - 1, and its plus sign is not printed back. When option and
  // variable are both set, the option wins: 5 against 42 prints 5.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* header;
  } cases[] = {
      {{"-Zunstable-options", "--shuffle-seed=7"},
       {kUnstable},
       "\nrunning 0 tests (shuffle seed: 7)\n"},
      {{"-Zunstable-options", "--shuffle-seed", "0"},
       {kUnstable},
       "\nrunning 0 tests (shuffle seed: 0)\n"},
      {{"-Zunstable-options", "-q", "--shuffle", "--shuffle-seed=+18446744073709551615"},
       {kUnstable},
       "\nrunning 0 tests (shuffle seed: 18446744073709551615)\n"},
      {{"-Zunstable-options"},
       {kUnstable, "PROCTOR_SHUFFLE_SEED=42"},
       "\nrunning 0 tests (shuffle seed: 42)\n"},
      {{"-Zunstable-options", "--shuffle-seed=5"},
       {kUnstable, "PROCTOR_SHUFFLE_SEED=42"},
       "\nrunning 0 tests (shuffle seed: 5)\n"},
      // Without the unstable options the variables are not consulted.
      {{}, {"PROCTOR_SHUFFLE_SEED=42", "PROCTOR_SHUFFLE=1"}, "\nrunning 0 tests\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto r = run_proctor(c.args, c.env);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. Each header includes its newline, so in the last row a seed after "0
    // tests" would fail.
    EXPECT_EQ(r.out.rfind(c.header, 0), 0U) << r.out;
  }
}

TEST(Run, ClockDerivedSeedDiffersBetweenRuns) {
  const std::regex header("^\nrunning 0 tests \\(shuffle seed: ([0-9]+)\\)\n");
  std::string seeds[2];
  for (auto& seed : seeds) {
    // No seed is given, only the request to shuffle, so the harness has to choose one and print
    // it.
    const auto r = run_proctor({"-Zunstable-options"}, {kUnstable, "PROCTOR_SHUFFLE="});
    ASSERT_EQ(r.exit_status, 0);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.out, match, header)) << r.out;
    // The match points into r.out, which is gone at the end of this turn; assigning to the string
    // copies the digits out in time.
    seed = match[1];
  }
  EXPECT_NE(seeds[0], seeds[1]);
}

// The terse style leaves out even the line of totals, so with no tests it prints nothing. A JUnit
// listing has the console form, not XML.
TEST(List, ConsoleAndJunitListings) {
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--list"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "-q"}, ""},
      {{"--list", "--format=terse"}, ""},
      {{"--list", "-Zunstable-options", "--format=junit"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "--color=always"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "--test-threads=2"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "-Zunstable-options", "--shuffle"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "a", "b", "--exact"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "--show-output"}, "0 tests, 0 benchmarks\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // A thread count that is not a number is set for every row, and listing must succeed all the
    // same. TERM is set so that --color=always has a terminal type to work with, and still no
    // colour codes may appear.
    const auto r = run_proctor(c.args, {kUnstable, "PROCTOR_TEST_THREADS=bogus", "TERM=xterm"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// Gives each test a temporary directory that is also the program's working directory, so a
// relative --logfile name lands where dir_.file() can find it.
class LogFileTest : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {},
                    std::optional<mode_t> mask = std::nullopt) {
    // The program's name goes first because args is the whole argument vector, including argv[0].
    // Without a mask the umask field stays empty.
    ChildProcess spec;
    spec.args = {"proctor"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = std::move(env);
    spec.cwd = dir_.path();
    spec.umask = mask;
    return run_process(spec);
  }
  // Lives as long as one test, so files made in one turn of a loop are still there in the next.
  TempDir dir_;
};

TEST_F(LogFileTest, CreatedEmptyWithTheUmaskAppliedAndAWarning) {
  for (const char* mode : {"run", "list"}) {
    SCOPED_TRACE(mode);
    // Each mode has a file name of its own. With a shared name the list turn would find the file
    // left by the run turn and would show nothing about creation.
    std::vector<std::string> args = {"--logfile", std::string("log-") + mode};
    if (mode == std::string("list")) args.push_back("--list");
    const auto r = run(args, {}, 027);
    EXPECT_EQ(r.exit_status, 0);
    // The warning ends without a newline, which is why the error texts expected further down
    // follow it directly on the same line.
    EXPECT_EQ(r.err, "warning: `--logfile` is deprecated");
    const std::string path = dir_.file(std::string("log-") + mode);
    EXPECT_EQ(read_file(path), std::optional<std::string>(""));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask 027 takes write from the group and everything from others: 0666 & ~027 = 0640. The
    // & 0777 drops the file type bits that stat puts in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0640U);
  }
}

TEST_F(LogFileTest, ExistingContentsAreTruncated) {
  for (const char* mode : {"run", "list"}) {
    SCOPED_TRACE(mode);
    // Written again in each turn, since the run turn leaves the file empty and the list turn needs
    // old contents to remove.
    write_file(dir_.file("log"), "old contents\n");
    std::vector<std::string> args = {"--logfile=log"};
    if (mode == std::string("list")) args.push_back("--list");
    const auto r = run(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(dir_.file("log")), std::optional<std::string>(""));
  }
}

// Each path makes opening fail in its own way: a parent that does not exist, a directory opened
// for writing, and a plain file used as a directory. The program must stop with 101 whether it was
// asked to run or to list.
TEST_F(LogFileTest, UncreatableLogFileIsAnIoError) {
  write_file(dir_.file("plain"), "x");
  mkdir(dir_.file("dir").c_str(), 0755);
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {"missing/log", "no_such_file_or_directory: No such file or directory (os error 2)"},
      {"", "no_such_file_or_directory: No such file or directory (os error 2)"},
      {"dir", "is_a_directory: Is a directory (os error 21)"},
      {"plain/log", "not_a_directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    for (const bool list : {false, true}) {
      SCOPED_TRACE(c.path + (list ? " list" : " run"));
      std::vector<std::string> args = {"--logfile", c.path};
      if (list) args.push_back("--list");
      const auto r = run(args);
      EXPECT_EQ(r.exit_status, 101);
      // Nothing may reach standard output, so the log file has to be opened before the first byte
      // of a report is written.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("warning: `--logfile` is deprecated"
                                   "error: io error when listing tests: ") +
                           c.error + "\n");
    }
  }
}

TEST_F(LogFileTest, FifoWithoutAReaderIsAnErrorNotAHang) {
  // This must succeed for the test to mean anything: without the FIFO the program would create a
  // regular file of that name and end normally.
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  for (const bool list : {false, true}) {
    std::vector<std::string> args = {"--logfile=fifo"};
    if (list) args.push_back("--list");
    // An ordinary open for writing waits until a FIFO has a reader, and here none ever comes. A
    // non-blocking open fails at once with error 6 instead, and that is the message expected
    // below.
    const auto r = run(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "warning: `--logfile` is deprecatederror: io error when listing tests: "
              "no_such_device_or_address: No such device or address (os error 6)\n");
  }
}

// Help, a bad colour, a bad thread count and an unknown option all end the program before the log
// file is touched. The rows share one directory and one file name, so a file created by an early
// row would fail the later ones too.
TEST_F(LogFileTest, NotCreatedWhenTheInvocationStopsEarlier) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
  } cases[] = {
      {{"--logfile=log", "-h"}, {}, 0},
      {{"--logfile=log", "--color=x"}, {}, 101},
      {{"--logfile=log"}, {"PROCTOR_TEST_THREADS=0"}, 101},
      {{"--logfile=log", "--bogus"}, {}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.exit_status, c.status);
    // nullopt means there is no file at all; a file created empty would read back as an empty
    // string.
    EXPECT_EQ(read_file(dir_.file("log")), std::nullopt);
  }
}

TEST(MachineFormats, JsonRunAndListLines) {
  // The seconds carry no trailing zeros: 0, 0.5 and 1.25 match, while 0.50 and a bare "1." do not.
  // The filtered_out count stays 0 even in the row with filters, as there are no tests to leave
  // out.
  const std::regex exec_time(
      "^\\{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
      "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": "
      "(0|[1-9][0-9]*)(\\.[0-9]*[1-9])? \\}\n$");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* first;
  } runs[] = {
      {{"-Zunstable-options", "--format=json"},
       {kUnstable},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"},
      {{"-Zunstable-options", "--format=json", "filter", "--skip=x", "--color=always"},
       {kUnstable, "TERM=xterm"},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"},
      {{"-Zunstable-options", "--format", "json", "--shuffle-seed=42"},
       {kUnstable},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, \"shuffle_seed\": 42 "
       "}\n"},
      {{"-Zunstable-options", "--format", "json"},
       {kUnstable, "PROCTOR_SHUFFLE_SEED=18446744073709551615"},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, \"shuffle_seed\": "
       "18446744073709551615 }\n"},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.first);
    const auto r = run_proctor(c.args, c.env);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // This has to stop the test on failure, because the substr below throws when the output is
    // shorter than the first line.
    ASSERT_EQ(r.out.rfind(c.first, 0), 0U) << r.out;
    // The whole remainder must match, so nothing can stand between the first line and the closing
    // one, or after it.
    EXPECT_TRUE(std::regex_match(r.out.substr(std::string(c.first).size()), exec_time)) << r.out;
  }

  const auto list =
      run_proctor({"--list", "-Zunstable-options", "--format=json", "a"}, {kUnstable});
  EXPECT_EQ(list.exit_status, 0);
  EXPECT_EQ(list.out,
            "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
            "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 0, \"benchmarks\": 0, "
            "\"total\": 0, \"ignored\": 0 }\n");
}

TEST(MachineFormats, JunitDocument) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
      "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"0\" skipped=\"0\" "
      "><system-out/><system-err/></testsuite></testsuites>\n";
  // Unlike the console header and the JSON start line, the document does not show the seed. It has
  // no time in it either with no tests, so it is compared without a mask.
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {}, {"--shuffle-seed=9"}, {"some", "filters"}, {"--color=always", "--show-output"}}) {
    std::vector<std::string> args = {"-Zunstable-options", "--format=junit"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_proctor(args, {kUnstable, "TERM=xterm"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, document);
  }
}

TEST(MachineFormats, ValidatedByJqAndXmllint) {
  TempDir dir;
  ChildProcess spec;
  spec.env = {kUnstable};
  // The output goes to a file so that the shell commands below can read it by path.
  spec.stdout_mode = StdoutMode::kFile;

  // Each expected line holds type, event, number of tests, seed and the JSON type of exec_time. A
  // field that is absent shows as null: the start line of a run has a count and the seed 3 but no
  // time, giving "suite,started,0,3,null". A listing does not show the seed even when one is
  // given.
  const struct {
    bool list;
    const char* events;
  } streams[] = {
      {false, "suite,started,0,3,null\nsuite,ok,null,null,number\n"},
      {true, "suite,discovery,null,null,null\nsuite,completed,0,null,null\n"},
  };
  for (const auto& stream : streams) {
    spec.stdout_file = dir.file(stream.list ? "list.jsonl" : "run.jsonl");
    spec.args = {"proctor", "-Zunstable-options", "--format=json", "--shuffle-seed=3"};
    if (stream.list) spec.args.push_back("--list");
    ASSERT_EQ(run_process(spec).exit_status, 0);
    // Every line must parse on its own; the fields are read back.
    ChildProcess jq;
    jq.program = "/bin/sh";
    // In jq the // operator falls back only on null or false, so a test_count of 0 is kept and
    // .total is used just where test_count is absent.
    jq.args = {"sh", "-c",
               "jq -r '[.type, .event, (.test_count // .total | tostring), "
               "(.shuffle_seed | tostring), (.exec_time | type)] | join(\",\")' < '" +
                   spec.stdout_file + "'"};
    jq.env = {"PATH=/usr/bin:/bin"};
    const auto parsed = run_process(jq);
    // The shell reports a missing command on standard error. Skipping returns from the whole test,
    // so without jq the xmllint half does not run either.
    if (parsed.err.find("not found") != std::string::npos) GTEST_SKIP() << "jq missing";
    EXPECT_EQ(parsed.exit_status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, stream.events);
  }

  // The environment and the file mode set at the top still hold; just the file and the arguments
  // change.
  spec.stdout_file = dir.file("report.xml");
  spec.args = {"proctor", "-Zunstable-options", "--format=junit"};
  ASSERT_EQ(run_process(spec).exit_status, 0);
  ChildProcess xmllint;
  xmllint.program = "/bin/sh";
  xmllint.args = {"sh", "-c",
                  "xmllint --xpath 'concat(count(//testsuite), \",\", //testsuite/@tests, \",\", "
                  "//testsuite/@failures, \",\", //testsuite/@skipped, \",\", "
                  "count(//testcase))' '" +
                      spec.stdout_file + "'"};
  xmllint.env = {"PATH=/usr/bin:/bin"};
  const auto checked = run_process(xmllint);
  if (checked.err.find("not found") != std::string::npos) GTEST_SKIP() << "xmllint missing";
  EXPECT_EQ(checked.exit_status, 0) << checked.err;
  // One suite, whose tests, failures and skipped attributes are all 0, and no test cases.
  EXPECT_EQ(checked.out, "1,0,0,0,0\n");
}

}  // namespace
}  // namespace proctor::testing

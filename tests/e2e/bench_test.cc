// The benchmarks of examples/bench run by its own executable: how they are
// selected, measured and reported in every format. A measurement takes one
// to three seconds, so only three runs here measure anything, one
// benchmark each; the rest check what needs no measurement.

#include <regex>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "support/tools.h"

#ifndef PROCTOR_BENCH_EXAMPLE
#error "PROCTOR_BENCH_EXAMPLE must name the benchmark example executable"
#endif

namespace proctor::testing {
namespace {

// Builds the child process without starting it, so a caller can still change the spec, as the JSON
// tests do to send stdout to a file. Callers with nothing to change go through run_example.
ChildProcess example(std::vector<std::string> args, std::vector<std::string> env = {}) {
  ChildProcess spec;
  spec.program = PROCTOR_BENCH_EXAMPLE;
  // The first argument is the program's own name by convention; the harness reads its options from
  // the one after it, so the caller's arguments must be appended behind it.
  spec.args = {"proctor_bench_example"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  // Under AddressSanitizer its own handler would turn the crash into an
  // ordinary exit; the harness is to see the signal.
  spec.env = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0"};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  return spec;
}

ProcessResult run_example(std::vector<std::string> args, std::vector<std::string> env = {}) {
  return run_process(example(std::move(args), std::move(env)));
}

// A bench line's figures: whole nanoseconds in groups of three digits.
constexpr char kFigures[] = "[0-9]{1,3}(,[0-9]{3})* ns/iter \\(\\+/- [0-9]{1,3}(,[0-9]{3})*\\)";

// The report with each bench line's figures replaced by "F" and the time by
// "T"; figures of another shape are left as they are and fail the
// comparison.
std::string mask_figures(const std::string& text) {
  // The commas are required: "1,234 ns/iter (+/- 56)" is masked, while "1234 ns/iter (+/- 56)" is
  // not, since after at most three digits a comma or the unit must follow. The newline in the
  // pattern also rejects a line with anything after the closing parenthesis.
  static const std::regex kBench(std::string("bench: ") + kFigures + "\n");
  return mask_finished_time(std::regex_replace(text, kBench, "bench: F\n"));
}

// The command is a single argument to sh -c, so the shell handles its quotes and redirections, and
// callers must quote paths themselves. The check is an EXPECT because gtest's ASSERT macros cannot
// return from a function with a value; after a failure the output still goes to the caller's
// comparison.
std::string run_shell(const std::string& command) {
  ChildProcess shell;
  shell.program = "/bin/sh";
  shell.args = {"sh", "-c", command};
  shell.env = {"PATH=/usr/bin:/bin"};
  const auto result = run_process(shell);
  EXPECT_EQ(result.exit_status, 0) << command << "\n" << result.err;
  return result.out;
}

// The part of a pretty report between the progress lines and the result line when the crash is the
// sole failure. It opens with a newline, so it is appended directly to the last progress line.
constexpr char kCrashFailure[] =
    "\nfailures:\n"
    "\n---- timing::crashes_with_a_signal stdout ----\n"
    "terminated by signal 11 (SIGSEGV)\n"
    "\nfailures:\n"
    "    timing::crashes_with_a_signal\n";

TEST(BenchExample, PrettyRunMeasuresTheBenchmarksAfterACrashAndWritesJunit) {
  PROCTOR_NEED_PROGRAM("xmllint", "libxml2-utils");
  TempDir dir;
  // --bench alone: the benchmarks and not the test; the skip keeps the
  // measurements of this file to one a run.
  const auto r = run_example({"--bench", "--exact", "--skip", "timing::sum_of_squares"},
                             {"XML_OUTPUT_FILE=" + dir.file("report.xml")});
  // The crash alone makes the run fail, yet the benchmark after it is still measured.
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  // The counts add up to the five entries of the example: one failed, one ignored and one measured
  // make the three announced, and the two filtered out are the skipped benchmark and the test that
  // --bench alone leaves out. With --exact the skip matches that one full name.
  EXPECT_EQ(mask_figures(r.out),
            std::string("\nrunning 3 tests\n"
                        "test timing::crashes_with_a_signal ... FAILED\n"
                        "test timing::empty_closure ... bench: F\n"
                        "test timing::sort_a_million_numbers ... ignored\n") +
                kCrashFailure +
                "\ntest result: FAILED. 0 passed; 1 failed; 1 ignored; 1 measured; "
                "2 filtered out; finished in Ts\n\n")
      << r.out;

  // The JUnit document has a testcase for each, the measured one plain.
  const std::string xpath =
      "concat(//testsuite/@tests, ',', //testsuite/@failures, ',', //testsuite/@skipped, ',', "
      "count(//testcase), ',', count(//testcase[@classname='timing'][@name='empty_closure']"
      "[not(*)][@time > 0]), ',', count(//testcase[@name='crashes_with_a_signal']/failure), "
      "',', count(//testcase[@name='sort_a_million_numbers']/skipped))";
  // The figures follow the order of the concat: 3 tests, 1 failure, 1 skipped, 3 testcase
  // elements, then one each for the measured case, the failure and the skip. The measured case
  // must have no child element and a time above zero. The expression holds single quotes, hence
  // the double quotes around it in the shell.
  EXPECT_EQ(run_shell("xmllint --xpath \"" + xpath + "\" '" + dir.file("report.xml") + "'"),
            "3,1,1,3,1,1,1\n");
}

TEST(BenchExample, TerseRunMixesTheTestAndAMeasuredBenchmark) {
  // The filter keeps a test and a benchmark; the test runs first although
  // its name sorts after the benchmark's.
  const auto r = run_example({"--bench", "--test", "--format=terse", "sum_of_squares"});
  // Without --exact the filter matches part of a name, so "sum_of_squares" also selects
  // timing::sum_of_squares_is_right.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The test is a dot even here, but a measured benchmark gets its full line, which starts only
  // after the row of dots is ended. It counts as measured and not as passed.
  EXPECT_EQ(mask_figures(r.out),
            "\nrunning 2 tests\n"
            ".\n"
            "test timing::sum_of_squares ... bench: F\n"
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 1 measured; 3 filtered out; "
            "finished in Ts\n\n")
      << r.out;
}

TEST(BenchExample, JsonBenchLinesHoldWholeNanoseconds) {
  PROCTOR_NEED_PROGRAM("jq", "jq");
  TempDir dir;
  ChildProcess spec = example({"-Zunstable-options", "--format=json", "--bench", "--exact",
                               "timing::empty_closure", "timing::crashes_with_a_signal"},
                              {kUnstable});
  spec.stdout_mode = StdoutMode::kFile;
  spec.stdout_file = dir.file("run.jsonl");
  const auto r = run_process(spec);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  // A file that cannot be read becomes empty text, which fails the search below with a plain
  // message.
  const std::string lines = read_file(spec.stdout_file).value_or("");
  // Matched on the raw text, because jq would accept other spacing or key order. The number
  // pattern takes 0 or 1234 but not 012, 1.5 or 1,234.
  const std::regex bench_line(
      "\\{ \"type\": \"bench\", \"name\": \"timing::empty_closure\", \"median\": "
      "(0|[1-9][0-9]*), \"deviation\": (0|[1-9][0-9]*) \\}\n");
  EXPECT_TRUE(std::regex_search(lines, bench_line)) << lines;

  // Every line parses; the events and the counts are read back.
  EXPECT_EQ(run_shell("jq -r '[.type, (.event // \"-\"), (.name // \"-\"), "
                      "(if .type == \"bench\" then (.median | type) + \"/\" + "
                      "(.median == (.median | floor) and .deviation == (.deviation | floor) "
                      "| tostring) else \"-\" end), (.measured // \"-\" | tostring), "
                      "(.failed // \"-\" | tostring)] | join(\",\")' < '" +
                      spec.stdout_file + "'"),
            "suite,started,-,-,-,-\n"
            "test,started,timing::crashes_with_a_signal,-,-,-\n"
            "test,failed,timing::crashes_with_a_signal,-,-,-\n"
            "test,started,timing::empty_closure,-,-,-\n"
            "bench,-,timing::empty_closure,number/true,-,-\n"
            "suite,failed,-,-,1,1\n");
}

TEST(BenchExample, WithoutBenchTheBenchmarksDoNotRun) {
  // --include-ignored changes nothing here, since the one ignored entry is a benchmark and
  // benchmarks are not selected without --bench.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--test"},
        std::vector<std::string>{"--include-ignored"}}) {
    const auto r = run_example(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_finished_time(r.out),
              "\nrunning 1 test\n"
              "test timing::sum_of_squares_is_right ... ok\n"
              "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; "
              "finished in Ts\n\n");
  }
}

TEST(BenchExample, ACrashingBenchmarkFailsAndFailFastStopsThere) {
  // In the second case five tests are announced but the result counts only two: the three that
  // fail-fast never started appear in no total, not even as filtered out.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--bench", "crashes"},
       std::string("\nrunning 1 test\ntest timing::crashes_with_a_signal ... FAILED\n") +
           kCrashFailure +
           "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 4 filtered out; "
           "finished in Ts\n\n"},
      // The crash is the first benchmark: nothing starts after it.
      {{"-Zunstable-options", "--bench", "--test", "--fail-fast"},
       std::string("\nrunning 5 tests\ntest timing::sum_of_squares_is_right ... ok\n"
                   "test timing::crashes_with_a_signal ... FAILED\n") +
           kCrashFailure +
           "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in Ts\n\n"},
  };
  for (const auto& c : cases) {
    // The last argument differs between the cases, so it is enough to tell them apart.
    SCOPED_TRACE(c.args.back());
    const auto r = run_example(c.args, {kUnstable});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mask_finished_time(r.out), c.out);
  }
}

TEST(BenchExample, InProcessTheBenchmarksRunAsTests) {
  // The crashing benchmark has to be skipped: in process, its signal would hit the harness itself
  // and end the run without a report.
  const auto r = run_example(
      {"-Zunstable-options", "--bench", "--test", "--force-run-in-process", "--skip", "crashes"},
      {kUnstable});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The benchmarks print "ok" and count as passed, so three passed is the test and two benchmarks,
  // and measured stays 0. There are no figures to mask.
  EXPECT_EQ(mask_finished_time(r.out),
            "\nrunning 4 tests\n"
            "test timing::sum_of_squares_is_right ... ok\n"
            "test timing::empty_closure ... ok\n"
            "test timing::sort_a_million_numbers ... ignored\n"
            "test timing::sum_of_squares ... ok\n"
            "\ntest result: ok. 3 passed; 0 failed; 1 ignored; 0 measured; 1 filtered out; "
            "finished in Ts\n\n");
}

TEST(BenchExample, ListingSelectsLikeARun) {
  // A listing is in name order with tests and benchmarks mixed, whereas a run puts the test first.
  // Ignored entries are listed without a mark, and the totals use the singular for one.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{}, "timing::sum_of_squares_is_right: test\n\n1 test, 0 benchmarks\n"},
      {{"--bench"},
       "timing::crashes_with_a_signal: benchmark\n"
       "timing::empty_closure: benchmark\n"
       "timing::sort_a_million_numbers: benchmark\n"
       "timing::sum_of_squares: benchmark\n"
       "\n0 tests, 4 benchmarks\n"},
      {{"--bench", "--test"},
       "timing::crashes_with_a_signal: benchmark\n"
       "timing::empty_closure: benchmark\n"
       "timing::sort_a_million_numbers: benchmark\n"
       "timing::sum_of_squares: benchmark\n"
       "timing::sum_of_squares_is_right: test\n"
       "\n1 test, 4 benchmarks\n"},
      {{"--bench", "--test", "sum_of_squares"},
       "timing::sum_of_squares: benchmark\n"
       "timing::sum_of_squares_is_right: test\n"
       "\n1 test, 1 benchmark\n"},
      {{"--bench", "--test", "--exact", "timing::sum_of_squares"},
       "timing::sum_of_squares: benchmark\n\n0 tests, 1 benchmark\n"},
      {{"--bench", "--skip", "sum", "--skip", "sort"},
       "timing::crashes_with_a_signal: benchmark\n"
       "timing::empty_closure: benchmark\n"
       "\n0 tests, 2 benchmarks\n"},
      {{"--bench", "--test", "--ignored"},
       "timing::sort_a_million_numbers: benchmark\n\n0 tests, 1 benchmark\n"},
      {{"-Zunstable-options", "--bench", "--test", "--exclude-should-panic", "empty"},
       "timing::empty_closure: benchmark\n\n0 tests, 1 benchmark\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string trace;
    // The trace shows the whole command line, as in "[--list][--bench]"; the first case has no
    // arguments of its own to name it by.
    for (const auto& a : args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const auto r = run_example(args, {kUnstable});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // Compared without masking, since a listing runs nothing and so holds no times or figures.
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(BenchExample, JsonListingReadByJq) {
  PROCTOR_NEED_PROGRAM("jq", "jq");
  TempDir dir;
  ChildProcess spec =
      example({"--list", "--bench", "--test", "-Zunstable-options", "--format=json"}, {kUnstable});
  spec.stdout_mode = StdoutMode::kFile;
  spec.stdout_file = dir.file("list.jsonl");
  // An ASSERT, because reading the file back is pointless if the listing itself failed.
  ASSERT_EQ(run_process(spec).exit_status, 0);
  // tostring turns a key that is not there into "null" and keeps "false" visible, which // would
  // have hidden; the ignore column depends on that. Only the closing suite line carries the
  // totals: 1 test and 4 benchmarks, 5 in all.
  EXPECT_EQ(run_shell("jq -r '[.type, .event, .name, .ignore, .tests, .benchmarks, .total] "
                      "| map(tostring) | join(\",\")' < '" +
                      spec.stdout_file + "'"),
            "suite,discovery,null,null,null,null,null\n"
            "bench,discovered,timing::crashes_with_a_signal,false,null,null,null\n"
            "bench,discovered,timing::empty_closure,false,null,null,null\n"
            "bench,discovered,timing::sort_a_million_numbers,true,null,null,null\n"
            "bench,discovered,timing::sum_of_squares,false,null,null,null\n"
            "test,discovered,timing::sum_of_squares_is_right,false,null,null,null\n"
            "suite,completed,null,null,1,4,5\n");
}

}  // namespace
}  // namespace proctor::testing

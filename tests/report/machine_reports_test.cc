/*
 * Drives the JSON and JUnit report sinks with hand-made entries, results and tallies, and compares
 * the exact bytes they write. A test first makes a ScopedWriteLog, then a sink whose ConsoleOutput
 * writes through the fixture's Output, so every write lands in the log's list of calls. The JSON
 * sink writes at every event, and most JSON tests compare the calls one by one; the JUnit sink
 * holds its document back until end_run. The log is reached through one static pointer, so the
 * fixture has to outlive the sink and two fixtures must not be live at once.
 */
#include <gtest/gtest.h>

#include "report/json_report.h"
#include "report/junit_report.h"
#include "report/sink_fixture.h"

namespace proctor {
namespace {

using testing::result_of;
using testing::ScopedWriteLog;

constexpr TestOutcome kPassed = TestOutcome::kPassed;
constexpr TestOutcome kFailed = TestOutcome::kFailed;
constexpr TestOutcome kIgnored = TestOutcome::kIgnored;

// U+FFFD in UTF-8.
#define REPL "\xEF\xBF\xBD"

// The list of calls is compared, not the joined text: an event split over two writes, or two
// events merged into one, would leave the joined text the same but fail here.
TEST(JsonReport, EachEventIsOneWholeLineInOneWrite) {
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  ListTally list;
  // The printed total is tests plus benchmarks, 2 + 3 = 5. The ignored entry is shown beside the
  // total and not added to it.
  list.test_entries = 2;
  list.benchmark_entries = 3;
  list.ignored_entries = 1;
  ASSERT_TRUE(sink.begin_discovery());
  ASSERT_TRUE(sink.end_discovery(list));
  // The seed is the largest 64-bit unsigned value. Printed through a signed type or a double it
  // would come out negative or with wrong digits.
  ASSERT_TRUE(sink.begin_run(0, 18446744073709551615ULL));
  RunTally run;
  // Elapsed holds seconds, then nanoseconds. A whole number of seconds prints as 2, without a
  // decimal point.
  run.elapsed = Elapsed{2, 0};
  const auto ended = sink.end_run(run, Verdict::kSuccess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{
                "{ \"type\": \"suite\", \"event\": \"discovery\" }\n",
                "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": "
                "3, \"total\": 5, \"ignored\": 1 }\n",
                "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, "
                "\"shuffle_seed\": 18446744073709551615 }\n",
                "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
                "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 2 }\n",
            }));
}

// The tally's elapsed time is left unset here, and the expected line then has no exec_time key at
// all, not a zero or a null.
TEST(JsonReport, FailedVerdictAndNoTime) {
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  RunTally run;
  run.failed_count = 1;
  const auto ended = sink.end_run(run, Verdict::kFailure);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().joined(),
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
            "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n");
}

// Both rows have the same counts and differ only in the verdict, so a sink that worked out the
// event from the failed count would get the first row wrong.
TEST(JsonReport, SuiteEventShowsTheVerdictItIsGiven) {
  const struct {
    std::uint64_t failed;
    Verdict verdict;
    const char* line;
  } cases[] = {
      // A worker that died between tests fails a run in which every test
      // passed.
      {0, Verdict::kFailure,
       "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, \"failed\": 0, "
       "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n"},
      {0, Verdict::kSuccess,
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 2, \"failed\": 0, "
       "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh log for each row keeps its calls down to that row's single line.
    ScopedWriteLog fixture;
    JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
    RunTally run;
    run.passed_count = 2;
    run.failed_count = c.failed;
    ASSERT_TRUE(sink.end_run(run, c.verdict));
    EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
  }
}

TEST(JsonReport, WorkerDeathIsAnEventLineOfItsOwn) {
  // The name holds two hazards for JSON: quotes, which come out escaped with a backslash, and the
  // lone byte 0x80, which is not valid UTF-8 and comes out as U+FFFD.
  const TestEntry entry{.name = "odd \"name\"\x80"};
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  ASSERT_TRUE(sink.worker_died(entry, "terminated by signal 11 (SIGSEGV)"));
  EXPECT_EQ(fixture.log().calls,
            std::vector<std::string>{
                "{ \"type\": \"worker\", \"event\": \"died\", \"last_test\": \"odd "
                "\\\"name\\\"" REPL "\", \"message\": \"terminated by signal 11 (SIGSEGV)\" }\n"});
}

TEST(JsonReport, WriteErrorIsReturned) {
  ScopedWriteLog fixture;
  // Call 0 is the first write, and the log fails it with its default errno, EPIPE. The JSON sink
  // writes during begin_run, so the error comes back from that very call.
  fixture.log().fail_call = 0;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  const auto started = sink.begin_run(0, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), IoError::from_errno(EPIPE));
}

TEST(JsonReport, DiscoveredEntries) {
  // The benchmark flag turns the type into "bench" and the ignored flag turns "ignore" to true.
  // The last entry has backslashes and a raw newline in its path, which must be escaped or the
  // event would break into two lines, and the largest 32-bit line number, which must not turn
  // negative.
  const TestEntry entries[] = {
      {.name = "a::b", .source_path = "src/a.cc", .start_line = 12},
      {.name = "slow", .ignored = true, .source_path = "t.cc", .start_line = 1},
      {.name = "perf::sort", .benchmark = true, .source_path = "bench/s.cc", .start_line = 7},
      {.name = "q\"uote", .source_path = "C:\\dir\\x\n.cc", .start_line = 4294967295u},
  };
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  for (const TestEntry& entry : entries) ASSERT_TRUE(sink.discovered(entry));
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"a::b\", \"ignore\": "
                "false, \"source_path\": \"src/a.cc\", \"start_line\": 12 }\n",
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"slow\", \"ignore\": "
                "true, \"source_path\": \"t.cc\", \"start_line\": 1 }\n",
                "{ \"type\": \"bench\", \"event\": \"discovered\", \"name\": \"perf::sort\", "
                "\"ignore\": false, \"source_path\": \"bench/s.cc\", \"start_line\": 7 }\n",
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"q\\\"uote\", "
                "\"ignore\": false, \"source_path\": \"C:\\\\dir\\\\x\\n.cc\", \"start_line\": "
                "4294967295 }\n",
            }));
}

TEST(JsonReport, TestEventsOneLineAWrite) {
  // The results below keep the address of this entry, not a copy, so it has to live until the last
  // row has been reported.
  const TestEntry entry{.name = "m::t"};
  const struct {
    bool report_time;
    bool show_output;
    TestResult result;
    const char* line;
  } cases[] = {
      {false, false, result_of(entry, kPassed, {0, 12000000}),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\" }\n"},
      {true, false, result_of(entry, kPassed, {0, 12000000}),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\", \"exec_time\": 0.012 }\n"},
      {true, false, result_of(entry, kPassed, {2, 0}),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\", \"exec_time\": 2 }\n"},
      {true, false, result_of(entry, kPassed, {0, 3000}),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\", \"exec_time\": 0.000003 }\n"},
      // Passed output is reported only with show_output, and only when there is some.
      {false, false, result_of(entry, kPassed, {}, "hello\n"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\" }\n"},
      {false, true, result_of(entry, kPassed, {}, "hello\n"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\", \"stdout\": \"hello\\n\" }\n"},
      {false, true, result_of(entry, kPassed),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ok\" }\n"},
      // A failure always carries its output and message, even when both are empty.
      {false, false, result_of(entry, kFailed, {}, "out\n", "assertion \"x\" failed"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"stdout\": "
       "\"out\\nassertion \\\"x\\\" failed\" }\n"},
      {true, true, result_of(entry, kFailed, {1, 500000000}),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"exec_time\": 1.5, "
       "\"stdout\": \"\" }\n"},
      // Output whose last line is unterminated is ended before the message.
      {false, false, result_of(entry, kFailed, {}, "partial", "boom"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"stdout\": "
       "\"partial\\nboom\" }\n"},
      {false, false, result_of(entry, kFailed, {}, "partial", ""),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"stdout\": "
       "\"partial\" }\n"},
      {false, false, result_of(entry, kFailed, {}, "\x1b[31m\t\xff\n", "\x01"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"failed\", \"stdout\": "
       "\"\\u001b[31m\\t" REPL "\\n\\u0001\" }\n"},
      // An ignored test did not run: no time, no output.
      {true, true, result_of(entry, kIgnored, {}, "x"),
       "{ \"type\": \"test\", \"name\": \"m::t\", \"event\": \"ignored\" }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.report_time = c.report_time;
    settings.show_output = c.show_output;
    JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), settings);
    // Even a row with output, message and time has to arrive as one call, as the comparison below
    // is with a list of exactly one string.
    ASSERT_TRUE(sink.test_finished(c.result));
    EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
  }
}

// A test that is still running is reported under the event name "timeout", though it has not
// ended. In both lines the event comes before the name, the reverse of the order in a finished
// test's line.
TEST(JsonReport, StartedAndStillRunning) {
  const TestEntry entry{.name = "weird\\name\x80"};
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  ASSERT_TRUE(sink.test_started(entry));
  ASSERT_TRUE(sink.test_still_running(entry));
  EXPECT_EQ(
      fixture.log().calls,
      (std::vector<std::string>{
          "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"weird\\\\name" REPL "\" }\n",
          "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"weird\\\\name" REPL "\" }\n",
      }));
}

TEST(JsonReport, LongLineIsStillOneWrite) {
  const TestEntry entry{.name = "big"};
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  // The 5,000 bytes of output do not end in a newline, so one is put in, as the escape \n, before
  // the message "f".
  ASSERT_TRUE(sink.test_finished(result_of(entry, kFailed, {}, std::string(5000, 'x'), "f")));
  // A fatal check, because the next statement reads calls[0], which does not exist if nothing was
  // written.
  ASSERT_EQ(fixture.log().calls.size(), 1u);
  EXPECT_EQ(fixture.log().calls[0],
            "{ \"type\": \"test\", \"name\": \"big\", \"event\": \"failed\", \"stdout\": \"" +
                std::string(5000, 'x') + "\\nf\" }\n");
}

TEST(JsonReport, BenchEventsInWholeNanoseconds) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  const TestEntry odd{.name = "b\"e\\nch\x80", .benchmark = true};
  const struct {
    const TestEntry* entry;
    BenchSummary summary;
    const char* line;
  } cases[] = {
      {&bench,
       {1234567.4, 89.5, 10, 50, 2},
       "{ \"type\": \"bench\", \"name\": \"perf::sort\", \"median\": 1234567, "
       "\"deviation\": 90 }\n"},
      {&bench,
       {0.283, 0.021, 3515736, 39, 11},
       "{ \"type\": \"bench\", \"name\": \"perf::sort\", \"median\": 0, \"deviation\": 0 "
       "}\n"},
      {&bench,
       {2.5, 0.5, 1, 5, 0},
       "{ \"type\": \"bench\", \"name\": \"perf::sort\", \"median\": 3, \"deviation\": 1 "
       "}\n"},
      {&odd,
       {40e9, 1e9, 1, 5, 0},
       "{ \"type\": \"bench\", \"name\": \"b\\\"e\\\\nch" REPL
       "\", \"median\": 40000000000, \"deviation\": 1000000000 }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedWriteLog fixture;
    // The time option adds nothing to a benchmark's line.
    ReportSettings settings;
    settings.report_time = true;
    settings.show_output = true;
    JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), settings);
    // The duration of one second passed here is left out of the line, even with both settings on.
    ASSERT_TRUE(sink.bench_finished(*c.entry, c.summary, {1, 0}));
    EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
  }
}

// A name is split at its last "::": the part before it is the classname and the rest the name, so
// perf::sort::<big> gives perf::sort and an escaped <big>. A name without "::", such as hash, gets
// the classname "test".
TEST(JunitReport, BenchmarkIsATestcaseWithItsDuration) {
  const TestEntry bench{.name = "perf::sort::<big>", .benchmark = true};
  const TestEntry top{.name = "hash", .benchmark = true};
  const TestEntry test{.name = "t::ok"};
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ASSERT_TRUE(sink.begin_run(3, std::nullopt));
  // The testcase's time is the duration argument, 2 s and 250,000,000 ns or 2.25, not the median
  // in the summary. The testcases keep the order in which they were reported, benchmarks and tests
  // mixed.
  ASSERT_TRUE(sink.bench_finished(bench, BenchSummary{12, 1, 100, 50, 0}, {2, 250000000}));
  ASSERT_TRUE(sink.test_finished(result_of(test, kPassed, {0, 1000000})));
  ASSERT_TRUE(sink.bench_finished(top, BenchSummary{}, {0, 0}));
  RunTally run;
  // Measured benchmarks count as tests in the suite's header: 1 passed and 2 measured give
  // tests="3".
  run.passed_count = 1;
  run.measured_count = 2;
  const auto ended = sink.end_run(run, Verdict::kSuccess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().joined(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"3\" skipped=\"0\" >"
            "<testcase classname=\"perf::sort\" name=\"&lt;big&gt;\" time=\"2.25\"/>"
            "<testcase classname=\"t\" name=\"ok\" time=\"0.001\"/>"
            "<testcase classname=\"test\" name=\"hash\" time=\"0\"/>"
            "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitReport, TestcasesInsideTheSuite) {
  const TestEntry entries[] = {
      {.name = "alpha::beta::one"},
      {.name = "top"},
      {.name = "a::<b>"},
      {.name = "x::skip"},
  };
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ASSERT_TRUE(sink.begin_run(4, std::nullopt));
  // The started and still-running events are accepted but leave no trace in the document; a
  // testcase comes from the finished event.
  ASSERT_TRUE(sink.test_started(entries[0]));
  ASSERT_TRUE(sink.test_still_running(entries[0]));
  // The output of a passed test is dropped: its text does not appear in the expected document.
  ASSERT_TRUE(sink.test_finished(result_of(entries[0], kPassed, {0, 12000000}, "ignored output")));
  ASSERT_TRUE(sink.test_finished(result_of(entries[1], kPassed, {3, 0})));
  // The output holds "]]>", which would end its CDATA section early, so the section is closed
  // after "]]" and a new one opened for ">". Byte 0x02 is not allowed in XML and becomes U+FFFD.
  // The failure's message attribute has only the first line of the text, while the element's body
  // has both, with the newline as &#10;.
  ASSERT_TRUE(
      sink.test_finished(result_of(entries[2], kFailed, {0, 500000000}, "out ]]> \x02 end\n",
                                   "left != \"right\"\nsecond line")));
  ASSERT_TRUE(sink.test_finished(result_of(entries[3], kIgnored)));
  // Nothing is written before the end of the run.
  EXPECT_EQ(fixture.log().calls, std::vector<std::string>{});
  // The header's numbers come from this tally: 2 passed, 1 failed and 1 ignored give tests="4",
  // failures="1" and skipped="1".
  RunTally run;
  run.passed_count = 2;
  run.failed_count = 1;
  run.ignored_count = 1;
  const auto ended = sink.end_run(run, Verdict::kFailure);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().joined(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"4\" skipped=\"1\" >"
            "<testcase classname=\"alpha::beta\" name=\"one\" time=\"0.012\"/>"
            "<testcase classname=\"test\" name=\"top\" time=\"3\"/>"
            "<testcase classname=\"a\" name=\"&lt;b&gt;\" time=\"0.5\"><failure type=\"assert\" "
            "message=\"left != &quot;right&quot;\">left != &quot;right&quot;&#10;second line"
            "</failure><system-out><![CDATA[out ]]]]><![CDATA[> " REPL
            " end\n]]></system-out></testcase>"
            "<testcase classname=\"x\" name=\"skip\" time=\"0\"><skipped/></testcase>"
            "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitReport, DocumentOnOneLineDeliveredAtItsNewline) {
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  // Neither the seed given here nor the elapsed time set below appears in the document.
  ASSERT_TRUE(sink.begin_run(3, 9));
  // No test was reported to the sink, yet the header shows failures="1" and skipped="2": these
  // counts are taken from the tally, not from a count of testcases.
  RunTally run;
  run.failed_count = 1;
  run.ignored_count = 2;
  run.elapsed = Elapsed{1, 0};
  const auto ended = sink.end_run(run, Verdict::kFailure);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
                "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"3\" "
                "skipped=\"2\" ><system-out/><system-err/></testsuite></testsuites>\n"}));
}

TEST(JunitReport, CountsAreThoseOfTheTestcases) {
  // Under fail-fast only some of the announced tests are reported: the
  // counts cover those, never the ones that did not start.
  const TestEntry entries[] = {{.name = "a::one"}, {.name = "a::two"}, {.name = "a::three"}};
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  // Five tests are announced but three are reported, and the header must say 3, which is the sum
  // of the tally: 1 passed, 1 failed and 1 ignored.
  ASSERT_TRUE(sink.begin_run(5, std::nullopt));
  ASSERT_TRUE(sink.test_finished(result_of(entries[0], kPassed)));
  ASSERT_TRUE(sink.test_finished(result_of(entries[1], kFailed, {}, "", "x")));
  ASSERT_TRUE(sink.test_finished(result_of(entries[2], kIgnored)));
  RunTally run;
  run.passed_count = 1;
  run.failed_count = 1;
  run.ignored_count = 1;
  ASSERT_TRUE(sink.end_run(run, Verdict::kFailure));
  const std::string document = fixture.log().joined();
  EXPECT_NE(document.find("errors=\"0\" failures=\"1\" tests=\"3\" skipped=\"1\" >"),
            std::string::npos)
      << document;
}

TEST(JunitReport, WorkerDeathsGoToTheSuitesSystemErr) {
  const TestEntry first{.name = "a::one"};
  // The name puts "]]>" in two places with different rules: in the attribute its ">" becomes &gt;,
  // while in the system-err text the CDATA section is split around it.
  const TestEntry odd{.name = "b::]]>"};
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ASSERT_TRUE(sink.begin_run(2, std::nullopt));
  ASSERT_TRUE(sink.test_finished(result_of(first, kPassed)));
  // Deaths are collected and written together, in order, after the testcases. Each becomes a line
  // naming the last test and the reason, and changes neither that test's testcase nor the failure
  // and error counts.
  ASSERT_TRUE(sink.worker_died(first, "terminated by signal 11 (SIGSEGV)"));
  ASSERT_TRUE(sink.test_finished(result_of(odd, kPassed)));
  ASSERT_TRUE(sink.worker_died(odd, "exited with status 3"));
  // Nothing is written before the end of the run.
  EXPECT_EQ(fixture.log().calls, std::vector<std::string>{});
  RunTally run;
  run.passed_count = 2;
  // The run fails although each of its tests passed. The verdict has no attribute of its own here,
  // so the deaths show only in system-err.
  ASSERT_TRUE(sink.end_run(run, Verdict::kFailure));
  EXPECT_EQ(fixture.log().joined(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"0\" >"
            "<testcase classname=\"a\" name=\"one\" time=\"0\"/>"
            "<testcase classname=\"b\" name=\"]]&gt;\" time=\"0\"/>"
            "<system-out/><system-err><![CDATA["
            "worker process died after running a::one: terminated by signal 11 (SIGSEGV)\n"
            "worker process died after running b::]]]]><![CDATA[>: exited with status 3\n"
            "]]></system-err></testsuite></testsuites>\n");
}

TEST(JunitReport, FailedDeliveryIsReportedByEndRun) {
  ScopedWriteLog fixture;
  fixture.log().fail_call = 0;
  // An errno other than the log's default, so the test also shows that the error passed back is
  // the one from the write.
  fixture.log().fail_errno = ENOSPC;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  // Succeeds even though the first write is set to fail, because begin_run writes nothing. The
  // error surfaces in end_run, where the document is delivered.
  ASSERT_TRUE(sink.begin_run(0, std::nullopt));
  const auto ended = sink.end_run(RunTally{}, Verdict::kSuccess);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), IoError::from_errno(ENOSPC));
}

}  // namespace
}  // namespace proctor

// The machine formats read back by the tools their consumers use: jq for the
// JSON stream, xmllint and junitparser (Debian's python3-junitparser, for
// /usr/bin/python3) for the JUnit document.

#include <sstream>

#include <gtest/gtest.h>

#include "report/json_report.h"
#include "report/junit_report.h"
#include "report/sink_fixture.h"
#include "support/process.h"
#include "support/tools.h"

namespace proctor {
namespace {

using testing::ChildProcess;
using testing::ProcessResult;
using testing::result_of;
using testing::ScopedWriteLog;
using testing::TempDir;

constexpr TestOutcome kPassed = TestOutcome::kPassed;
constexpr TestOutcome kFailed = TestOutcome::kFailed;
constexpr TestOutcome kIgnored = TestOutcome::kIgnored;

// U+FFFD in UTF-8.
#define REPL "\xEF\xBF\xBD"

// The args include argv[0], so callers pass the tool's short name first and its path as program.
// Nothing is checked here; each caller looks at the exit status and error text.
ProcessResult run_tool(const std::string& program, std::vector<std::string> args) {
  ChildProcess spec;
  spec.program = program;
  spec.args = std::move(args);
  return testing::run_process(spec);
}

// A separator at the end adds no empty part: "a\nb\n" and "a\nb" both give two parts, and empty
// text gives none. Empty parts in the middle are kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A listing and a run with every kind of event and awkward strings.
std::string json_stream() {
  // The calls below pick entries by index, so their order matters. The last name holds two
  // ill-formed sequences, a lone continuation byte and a truncated three-byte character, and each
  // must read back as one U+FFFD.
  static const TestEntry entries[] = {
      {.name = "plain::one", .source_path = "src/one.cc", .start_line = 3},
      {.name = "say \"hi\"\\now", .ignored = true, .source_path = "dir\\a\tb.cc", .start_line = 9},
      {.name = "perf::bench", .benchmark = true, .source_path = "b.cc", .start_line = 1},
      {.name = "bad\x80utf8\xE2\x82", .source_path = "\x01.cc", .start_line = 2},
  };
  // Declared before the sink that writes to its output, so it is destroyed after it.
  ScopedWriteLog fixture;
  // The records expected from jq hold exec_time, and stdout even for the passed test, so both
  // settings are on.
  ReportSettings settings;
  settings.report_time = true;
  settings.show_output = true;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), settings);
  // The tally is filled in by hand and must agree with the entries: three tests, one of them
  // ignored, plus one benchmark, which makes the 4 given to begin_run.
  ListTally list;
  list.test_entries = 3;
  list.benchmark_entries = 1;
  list.ignored_entries = 1;
  EXPECT_TRUE(sink.begin_discovery());
  for (const TestEntry& entry : entries) EXPECT_TRUE(sink.discovered(entry));
  EXPECT_TRUE(sink.end_discovery(list));
  // The second argument is the shuffle seed, read back as "7" from the suite's started event.
  EXPECT_TRUE(sink.begin_run(4, 7));
  // Two tests are open at once, so their events interleave as in a parallel run.
  EXPECT_TRUE(sink.test_started(entries[0]));
  EXPECT_TRUE(sink.test_started(entries[3]));
  EXPECT_TRUE(sink.test_still_running(entries[3]));
  // Elapsed is seconds, then nanoseconds: {0, 12000000} must read back as 0.012, and {61,
  // 250000000} below as 61.25.
  EXPECT_TRUE(
      sink.test_finished(result_of(entries[0], kPassed, {0, 12000000}, "out \xF0\x9F\x98\x80\n")));
  // Output and message share one stdout value. This output has no final newline, so one is
  // expected between the two.
  EXPECT_TRUE(
      sink.test_finished(result_of(entries[3], kFailed, {61, 250000000},
                                   "\x1b[31mred\x1b[0m\r\n\b\f\x7f", "panicked at \"x\"\xC0")));
  // An ignored test is finished without having been started.
  EXPECT_TRUE(sink.test_finished(result_of(entries[1], kIgnored)));
  EXPECT_TRUE(sink.test_started(entries[2]));
  // Median and deviation are read back as whole numbers: 1234567.4 gives 1234567 and 89.5 gives
  // 90. The elapsed time does not appear in the benchmark's record.
  EXPECT_TRUE(sink.bench_finished(entries[2], BenchSummary{1234567.4, 89.5, 100, 50, 3}, {2, 0}));
  RunTally run;
  run.passed_count = 1;
  run.failed_count = 1;
  run.ignored_count = 1;
  run.measured_count = 1;
  run.elapsed = Elapsed{61, 500000000};
  EXPECT_TRUE(sink.end_run(run, Verdict::kFailure));
  return fixture.log().joined();
}

TEST(JsonReadBack, EveryLineIsOneJsonObjectForJq) {
  PROCTOR_NEED_PROGRAM("/usr/bin/jq", "jq");
  const std::string stream = json_stream();
  TempDir dir;
  testing::write_file(dir.file("events.json"), stream);
  // With -c, jq prints each value on a line of its own and keeps newlines inside strings escaped,
  // so splitting its output is reliable.
  const auto compact = run_tool("/usr/bin/jq", {"jq", "-c", ".", dir.file("events.json")});
  ASSERT_EQ(compact.exit_status, 0) << compact.err;
  EXPECT_EQ(compact.err, "");
  const auto lines = split(stream, '\n');
  const auto objects = split(compact.out, '\n');
  // jq would also accept an object spread over several lines or two objects on one line; equal
  // counts rule out either fault on its own.
  ASSERT_EQ(objects.size(), lines.size());
  for (const std::string& object : objects) {
    EXPECT_EQ(object.front(), '{');
    EXPECT_EQ(object.back(), '}');
  }
}

TEST(JsonReadBack, JqDecodesTheValuesThatWereMeant) {
  PROCTOR_NEED_PROGRAM("/usr/bin/jq", "jq");
  TempDir dir;
  testing::write_file(dir.file("events.json"), json_stream());
  // One record per event: the members that matter as raw text ("-" when
  // absent), separated by NUL bytes; records end with \u001e since values
  // may hold newlines.
  const char* const filter =
      "def m(k): if has(k) then .[k] | tostring else \"-\" end;"
      " [m(\"type\"), m(\"event\"), m(\"name\"), m(\"ignore\"), m(\"source_path\"),"
      " m(\"start_line\"), m(\"exec_time\"), m(\"stdout\"), m(\"shuffle_seed\"),"
      " m(\"median\"), m(\"deviation\")]"
      " | join(\"\\u0000\") + \"\\u001e\"";
  const auto decoded = run_tool("/usr/bin/jq", {"jq", "-j", filter, dir.file("events.json")});
  ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
  const auto records = split(decoded.out, '\x1e');
  // Builds a record as the filter does, so the fields must follow the filter's order, eleven in
  // all. The NUL is appended as a char; as a string literal it would add nothing.
  auto record = [](std::vector<std::string> fields) {
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) joined += '\0';
      joined += fields[i];
    }
    return joined;
  };
  // One record per sink call, in call order. A benchmark is discovered and reported as "bench",
  // but its started event has the type "test".
  const std::vector<std::string> expected = {
      record({"suite", "discovery", "-", "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"test", "discovered", "plain::one", "false", "src/one.cc", "3", "-", "-", "-", "-",
              "-"}),
      record({"test", "discovered", "say \"hi\"\\now", "true", "dir\\a\tb.cc", "9", "-", "-", "-",
              "-", "-"}),
      record({"bench", "discovered", "perf::bench", "false", "b.cc", "1", "-", "-", "-", "-", "-"}),
      record({"test", "discovered", "bad" REPL "utf8" REPL, "false", "\x01.cc", "2", "-", "-", "-",
              "-", "-"}),
      record({"suite", "completed", "-", "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"suite", "started", "-", "-", "-", "-", "-", "-", "7", "-", "-"}),
      record({"test", "started", "plain::one", "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"test", "started", "bad" REPL "utf8" REPL, "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"test", "timeout", "bad" REPL "utf8" REPL, "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"test", "ok", "plain::one", "-", "-", "-", "0.012", "out \xF0\x9F\x98\x80\n", "-",
              "-", "-"}),
      record({"test", "failed", "bad" REPL "utf8" REPL, "-", "-", "-", "61.25",
              "\x1b[31mred\x1b[0m\r\n\b\f\x7f\npanicked at \"x\"" REPL, "-", "-", "-"}),
      record({"test", "ignored", "say \"hi\"\\now", "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"test", "started", "perf::bench", "-", "-", "-", "-", "-", "-", "-", "-"}),
      record({"bench", "-", "perf::bench", "-", "-", "-", "-", "-", "-", "1234567", "90"}),
      record({"suite", "failed", "-", "-", "-", "-", "61.5", "-", "-", "-", "-"}),
  };
  EXPECT_EQ(records, expected);
}

// The event is sent on its own, with no run begun. The ill-formed byte in the name must arrive as
// U+FFFD under last_test.
TEST(JsonReadBack, JqDecodesAWorkerDeath) {
  const TestEntry entry{.name = "say \"hi\"\\now\x80"};
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt), ReportSettings{});
  ASSERT_TRUE(sink.worker_died(entry, "terminated by signal 11 (SIGSEGV)"));
  TempDir dir;
  testing::write_file(dir.file("events.json"), fixture.log().joined());
  const auto decoded =
      run_tool("/usr/bin/jq", {"jq", "-j", R"([.type, .event, .last_test, .message] | join("|"))",
                               dir.file("events.json")});
  ASSERT_EQ(decoded.exit_status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "worker|died|say \"hi\"\\now" REPL "|terminated by signal 11 (SIGSEGV)");
}

// A run with awkward names, output and messages.
std::string junit_document() {
  // The names exercise the split at "::" into classname and name; "top" has no separator and is
  // expected under the classname "test". Others put markup, a control character and an ill-formed
  // byte on either side of the split.
  static const TestEntry entries[] = {
      {.name = "ok::plain"},       {.name = "top"},
      {.name = "a&b::<c>\"'"},     {.name = "x::skip"},
      {.name = "ctl::n\x01m\x80"}, {.name = "perf::a<b>", .benchmark = true},
  };
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  EXPECT_TRUE(sink.begin_run(6, std::nullopt));
  // A passed test's output is left out of the document, so "quiet" must read back as null.
  EXPECT_TRUE(sink.test_finished(result_of(entries[0], kPassed, {0, 12000000}, "quiet")));
  EXPECT_TRUE(sink.test_finished(result_of(entries[1], kPassed, {3, 0})));
  // The carriage return and the end marker must survive, while \x02, \xff, \xfe and U+FFFE each
  // become one U+FFFD. Only the first line of the message belongs in the message attribute, so
  // "second" is absent there.
  EXPECT_TRUE(sink.test_finished(result_of(entries[2], kFailed, {0, 500000000},
                                           "line1\r\nout ]]> \x02 \xff\xfe end \xEF\xBF\xBE\n",
                                           "left != \"right\"\x07\nsecond")));
  EXPECT_TRUE(sink.test_finished(result_of(entries[3], kIgnored)));
  // Empty output and an empty message: the failure must still be present, with "" as its message.
  EXPECT_TRUE(sink.test_finished(result_of(entries[4], kFailed, {0, 1000000}, "", "")));
  EXPECT_TRUE(sink.bench_finished(entries[5], BenchSummary{12, 1, 100, 50, 0}, {1, 250000000}));
  // The death is reported in the suite's system-err text and leaves the errors count at 0.
  EXPECT_TRUE(sink.worker_died(entries[2], "terminated by signal 11 (SIGSEGV)"));
  // The counts add up to the 6 announced in begin_run, benchmark included, and must read back as 6
  // tests, 2 failures and 1 skipped.
  RunTally run;
  run.measured_count = 1;
  run.passed_count = 2;
  run.failed_count = 2;
  run.ignored_count = 1;
  EXPECT_TRUE(sink.end_run(run, Verdict::kFailure));
  return fixture.log().joined();
}

TEST(JunitReadBack, WellFormedForXmllint) {
  PROCTOR_NEED_PROGRAM("/usr/bin/xmllint", "libxml2-utils");
  TempDir dir;
  testing::write_file(dir.file("report.xml"), junit_document());
  const auto checked = run_tool("/usr/bin/xmllint", {"xmllint", "--noout", dir.file("report.xml")});
  EXPECT_EQ(checked.exit_status, 0);
  // xmllint can print warnings and still exit with 0, so its error output must be empty too.
  EXPECT_EQ(checked.err, "");
}

TEST(JunitReadBack, JunitparserSeesEachResultKind) {
  PROCTOR_NEED_PYTHON_MODULE("junitparser", "python3-junitparser");
  TempDir dir;
  testing::write_file(dir.file("report.xml"), junit_document());
  const char* const script =
      "import json, sys\n"
      "from junitparser import JUnitXml\n"
      "try:\n"
      "    from junitparser import SystemErr\n"
      "except ImportError:\n"
      "    from junitparser.junitparser import SystemErr\n"
      "for suite in JUnitXml.fromfile(sys.argv[1]):\n"
      "    print(json.dumps([suite.tests, suite.failures, suite.skipped, suite.errors]))\n"
      "    print(json.dumps(suite.child(SystemErr).text))\n"
      "    for case in suite:\n"
      "        results = [[type(r).__name__, r.type, r.message] for r in case.result]\n"
      // An empty CDATA section reads as "" or None depending on whether
      // junitparser parses with lxml; both mean no output.
      "        print(json.dumps([case.classname, case.name, case.time, results,\n"
      "                          case.system_out or None]))\n";
  // With -c, the argument after the script becomes sys.argv[1], the report's path.
  const auto parsed =
      run_tool("/usr/bin/python3", {"python3", "-c", script, dir.file("report.xml")});
  ASSERT_EQ(parsed.exit_status, 0) << parsed.err;
  EXPECT_EQ(split(parsed.out, '\n'),
            (std::vector<std::string>{
                R"([6, 2, 1, 0])",
                R"("worker process died after running a&b::<c>\"': terminated by signal 11 )"
                R"((SIGSEGV)\n")",
                R"(["ok", "plain", 0.012, [], null])",
                R"(["test", "top", 3.0, [], null])",
                R"(["a&b", "<c>\"'", 0.5, [["Failure", "assert", "left != \"right\"\ufffd"]], )"
                R"("line1\r\nout ]]> \ufffd \ufffd\ufffd end \ufffd\n"])",
                R"(["x", "skip", 0.0, [["Skipped", null, null]], null])",
                R"(["ctl", "n\ufffdm\ufffd", 0.001, [["Failure", "assert", ""]], null])",
                R"(["perf", "a<b>", 1.25, [], null])",
            }));
}

}  // namespace
}  // namespace proctor

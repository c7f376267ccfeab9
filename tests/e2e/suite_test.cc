// The example suite run end to end in every format: exact bytes of each
// report (times masked) with one worker, the same contents in completion
// order with several, with and without capture, shuffled, timed and in
// process. The slow test is skipped wherever its timing is not the point.
#include <future>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/suite_util.h"
#include "support/tools.h"

namespace proctor::testing::suite {
namespace {

constexpr char kSkipSlow[] = "--skip=text::split_slowly";

bool not_slow(const ExampleTest& t) { return !t.slow; }

/// The standard output the tests themselves write, in run order, when
/// nothing is captured.
std::string own_output(const Selection& s, std::string_view ExampleTest::*stream) {
  std::string text;
  for (const auto* t : s.tests) {
    if (t->outcome != Outcome::kIgnored) text += std::string(t->*stream);
  }
  return text;
}

/// A report with the first occurrence of each line of each test's own
/// standard output taken out; each must be there.
std::string without_own_output(const Selection& s, std::string report) {
  for (const auto* t : s.tests) {
    if (t->outcome == Outcome::kIgnored) continue;
    for (const auto& line : lines_of(std::string(t->out))) {
      const auto at = report.find(line);
      EXPECT_NE(at, std::string::npos) << t->name << " did not write " << line;
      if (at != std::string::npos) report.erase(at, line.size());
    }
  }
  return report;
}

/// Checks a pretty report written by several workers against the report
/// one worker writes for the same selection: the same header, the same
/// per-test lines in some order, then the same sections and summary.
void expect_pretty_in_any_order(const std::string& actual, const Selection& s) {
  const auto expected = lines_of(pretty_report(s));
  const auto got = lines_of(mask_times(actual));
  const std::size_t head = 2;  // the empty line and "running N tests"
  const std::size_t n = s.tests.size();
  ASSERT_GE(got.size(), head + n) << actual;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + head),
            std::vector<std::string>(expected.begin(), expected.begin() + head));
  EXPECT_EQ(sorted({got.begin() + head, got.begin() + static_cast<long>(head + n)}),
            sorted({expected.begin() + head, expected.begin() + static_cast<long>(head + n)}));
  EXPECT_EQ(
      std::vector<std::string>(got.begin() + static_cast<long>(head + n), got.end()),
      std::vector<std::string>(expected.begin() + static_cast<long>(head + n), expected.end()));
}

/// The same for the terse report: the characters of the progress line in
/// some order.
void expect_terse_in_any_order(const std::string& actual, const Selection& s) {
  const std::string expected = terse_report(s);
  const std::string got = mask_times(actual);
  const std::string head = header(s);
  const std::size_t n = s.tests.size();
  ASSERT_GE(got.size(), head.size() + n) << actual;
  EXPECT_EQ(got.substr(0, head.size()), head);
  std::string chars = got.substr(head.size(), n);
  std::string want = expected.substr(head.size(), n);
  std::sort(chars.begin(), chars.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(chars, want);
  EXPECT_EQ(got.substr(head.size() + n), expected.substr(head.size() + n));
}

/// The same for the JSON stream: the suite events first and last, every
/// test event present once, each test's "started" before its result.
void expect_json_in_any_order(const std::string& actual, const Selection& s) {
  const auto got = lines_of(mask_times(actual));
  ASSERT_EQ(got.size(), 2 + 2 * s.tests.size()) << actual;
  EXPECT_EQ(got.front(), json_suite_started(s));
  EXPECT_EQ(got.back(), json_suite_finished(s));
  std::vector<std::string> want;
  for (const auto* t : s.tests) {
    want.push_back(json_started(*t));
    want.push_back(json_result(s, *t));
    const auto started = std::find(got.begin(), got.end(), want[want.size() - 2]);
    const auto finished = std::find(got.begin(), got.end(), want.back());
    EXPECT_LT(started, finished) << t->name;
  }
  EXPECT_EQ(sorted({got.begin() + 1, got.end() - 1}), sorted(want));
}

enum class Format { kPretty, kTerse, kJson, kJunit };

const char* format_name(Format f) {
  switch (f) {
    case Format::kPretty: return "pretty";
    case Format::kTerse: return "terse";
    case Format::kJson: return "json";
    case Format::kJunit: return "junit";
  }
  return "?";
}

std::string one_worker_report(Format f, const Selection& s) {
  switch (f) {
    case Format::kPretty: return pretty_report(s);
    case Format::kTerse: return terse_report(s);
    case Format::kJson: return json_report(s);
    case Format::kJunit:
      return (s.capture ? "" : own_output(s, &ExampleTest::out)) + junit_report(s);
  }
  return "";
}

void expect_in_any_order(Format f, const std::string& actual, const Selection& s) {
  switch (f) {
    case Format::kPretty: return expect_pretty_in_any_order(actual, s);
    case Format::kTerse: return expect_terse_in_any_order(actual, s);
    case Format::kJson: return expect_json_in_any_order(actual, s);
    case Format::kJunit: return expect_junit_in_any_order(actual, s);
  }
}

constexpr Format kFormats[] = {Format::kPretty, Format::kTerse, Format::kJson, Format::kJunit};

// ---- every format, one worker and several ------------------------------

TEST(SuiteFormats, WholeSuiteWithCapture) {
  const Selection s = select(not_slow);
  for (const Format f : kFormats) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(format_name(f)) + " with " + threads + " workers");
      const auto r =
          run_example({"--format", format_name(f), "--test-threads", threads, kSkipSlow});
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      if (threads == std::string("1")) {
        EXPECT_EQ(mask_times(r.out), one_worker_report(f, s));
      } else {
        expect_in_any_order(f, r.out, s);
      }
    }
  }
}

TEST(SuiteFormats, PassingSelectionEndsWithStatusZero) {
  const Selection s = select([](const ExampleTest& t) {
    return t.name.find("gcd") != std::string_view::npos ||
           t.name.find("refused") != std::string_view::npos || t.name == "text::split_a_huge_file";
  });
  for (const Format f : kFormats) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(format_name(f)) + " with " + threads + " workers");
      const auto r =
          run_example({"--format=" + std::string(format_name(f)),
                       "--test-threads=" + std::string(threads), "gcd", "refused", "split_a_huge"});
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "");
      if (threads == std::string("1")) {
        EXPECT_EQ(mask_times(r.out), one_worker_report(f, s));
      } else {
        expect_in_any_order(f, r.out, s);
      }
    }
  }
}

TEST(SuiteFormats, ThreadCountFromTheEnvironment) {
  // One worker by the variable: the exact order of one worker.
  const Selection s = select(not_slow);
  const auto r = run_example({kSkipSlow}, {"PROCTOR_TEST_THREADS=1"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

// ---- without capture -------------------------------------------------

TEST(SuiteFormats, WithoutCaptureOutputGoesStraightThrough) {
  // Every test that writes, plus a few that do not; the example's own
  // writes are whole lines, so several workers keep them whole too.
  const Selection base = select([](const ExampleTest& t) {
    return !t.slow && (t.name.rfind("text::", 0) == 0 || t.name.rfind("process::", 0) == 0 ||
                       t.name == "arithmetic::failing::equal");
  });
  const std::vector<std::string> filters = {"text::", "process::", "arithmetic::failing::equal",
                                            kSkipSlow};
  for (const Format f : kFormats) {
    for (const char* threads : {"1", "3"}) {
      for (const char* how : {"--nocapture", "--no-capture", "PROCTOR_NOCAPTURE=1"}) {
        // Characters of several workers interleave with the tests' lines.
        if (f == Format::kTerse && threads == std::string("3")) continue;
        SCOPED_TRACE(std::string(format_name(f)) + " with " + threads + " workers, " + how);
        std::vector<std::string> args = {"--format", format_name(f), "--test-threads", threads};
        args.insert(args.end(), filters.begin(), filters.end());
        std::vector<std::string> env;
        if (how[0] == '-') {
          args.emplace_back(how);
        } else {
          env.emplace_back(how);
        }
        Selection s = base;
        s.capture = false;
        s.whole_lines = threads != std::string("1");
        const auto r = run_example(args, env);
        EXPECT_EQ(r.exit_status, 101);
        if (threads == std::string("1")) {
          // Where a test's output falls against its start line is pinned
          // by RunOrder.OwnOutputComesAfterTheStartOfItsTest below.
          EXPECT_EQ(without_own_output(s, mask_times(r.out)),
                    without_own_output(s, one_worker_report(f, s)));
          EXPECT_EQ(r.err, own_output(s, &ExampleTest::err));
        } else if (f == Format::kJunit) {
          // The tests' lines, then the document with its cases in
          // completion order.
          const auto at = r.out.find("<?xml");
          ASSERT_NE(at, std::string::npos) << r.out;
          EXPECT_EQ(sorted(lines_of(r.out.substr(0, at))),
                    sorted(lines_of(own_output(s, &ExampleTest::out))));
          expect_junit_in_any_order(r.out.substr(at), s);
        } else {
          EXPECT_EQ(sorted(lines_of(mask_times(r.out))), sorted(lines_of(one_worker_report(f, s))));
        }
        if (threads != std::string("1")) {
          // Standard error is unbuffered: a test's line may reach it in
          // pieces, between another test's.
          std::string got = r.err;
          std::string want = own_output(s, &ExampleTest::err);
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

// With one worker and nothing captured, what a test writes belongs after
// the line (or event) that says it started. The harness tells the worker
// to start the test before it writes that line, so the test's first output
// can come first:
//   test text::split_on_tabs ... splitting a tab-separated line
// becomes
//   splitting a tab-separated line
//   test text::split_on_tabs ... FAILED
// A few runs in a hundred show it when stdout is a pipe; with the harness,
// its worker and the pipe's reader on one processor, most do.
// Disabled until the start is reported before the worker is told to go.
TEST(RunOrder, OwnOutputComesAfterTheStartOfItsTest) {
  const struct {
    const char* format;
    const char* start;
  } cases[] = {
      {"pretty", "test text::split_on_tabs ... splitting a tab-separated line\n"},
      {"json",
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
       "\"text::split_on_tabs\" }\nsplitting a tab-separated line\n"},
  };
  for (const auto& c : cases) {
    const std::string command =
        "PROCTOR_UNSTABLE= taskset -c 0 sh -c " +
        shell_quote(shell_quote(example_path()) + " -Zunstable-options --format " + c.format +
                    " --nocapture --test-threads=1 --exact text::split_on_tabs 2>/dev/null | cat");
    int misplaced = 0;
    for (int i = 0; i < 20; ++i) {
      const auto r = run_shell(command);
      ASSERT_NE(r.out.find("text::split_on_tabs"), std::string::npos) << r.out << r.err;
      if (r.out.find(c.start) == std::string::npos) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0) << c.format << ": in " << misplaced
                            << " runs of 20 the test's output came before its start";
  }
}

TEST(SuiteFormats, ShowOutputAddsTheSuccessesOfPassingTests) {
  Selection s =
      select([](const ExampleTest& t) { return t.name.rfind("text::split", 0) == 0 && !t.slow; });
  s.show_output = true;
  for (const Format f : {Format::kPretty, Format::kTerse, Format::kJson}) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(format_name(f)) + " with " + threads + " workers");
      const auto r = run_example({"--format", format_name(f), "--test-threads", threads,
                                  "--show-output", "text::split", kSkipSlow});
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      if (threads == std::string("1")) {
        EXPECT_EQ(mask_times(r.out), one_worker_report(f, s));
      } else {
        expect_in_any_order(f, r.out, s);
      }
    }
  }
}

// ---- terse lines -----------------------------------------------------------

#ifndef PROCTOR_MANY_TESTS
#error "PROCTOR_MANY_TESTS must name the table of 101 tests"
#endif

/// The terse characters of the 101-test table in name order: many::t00 to
/// many::t99 (those ending in 3 fail), then the ignored many::z_ignored.
std::string many_chars(std::size_t first_tests) {
  std::string chars;
  for (std::size_t n = 0; n < first_tests; ++n) chars += n % 10 == 3 ? 'F' : '.';
  return chars;
}

/// The terse progress of a run: header, characters, a count after every
/// 88, and the end of the last line unless a count ended it.
std::string terse_progress(const std::string& chars) {
  std::string text = "\nrunning " + std::to_string(chars.size()) + " tests\n";
  for (std::size_t i = 0; i < chars.size(); ++i) {
    text += chars[i];
    if ((i + 1) % 88 == 0) {
      text += " " + std::to_string(i + 1) + "/" + std::to_string(chars.size()) + "\n";
    }
  }
  return text + (chars.size() % 88 == 0 ? "" : "\n");
}

TEST(TerseLines, CountAfterEvery88Tests) {
  const struct {
    std::vector<std::string> args;
    std::string chars;
  } cases[] = {
      {{}, many_chars(100) + "i"},
      {{"--skip", "z_ignored"}, many_chars(100)},
      {{"--skip", "t9", "--skip", "z_ignored"}, many_chars(90)},
      {{"--skip", "t88", "--skip", "t89", "--skip", "t9", "--skip", "z_ignored"}, many_chars(88)},
      {{"--skip", "t87", "--skip", "t88", "--skip", "t89", "--skip", "t9", "--skip", "z_"},
       many_chars(87)},
  };
  for (const auto& c : cases) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(join(c.args) + " with " + threads + " workers");
      ChildProcess spec;
      spec.program = PROCTOR_MANY_TESTS;
      spec.args = {spec.program, "-q", "--test-threads", threads};
      spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
      const auto r = run_process(spec);
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      const auto failures = r.out.find("\nfailures:\n");
      ASSERT_NE(failures, std::string::npos) << r.out;
      std::string progress = r.out.substr(0, failures);
      if (threads == std::string("3")) {
        // Completion order: the same characters, in the same layout.
        const auto body = progress.find(" tests\n") + 7;
        ASSERT_LT(body, progress.size()) << progress;
        std::string got, want = c.chars;
        for (std::size_t i = body; i < progress.size(); ++i) {
          const char ch = progress[i];
          if (ch == '.' || ch == 'F' || ch == 'i') got += ch;
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want);
        std::size_t next = 0;
        for (std::size_t i = body; i < progress.size(); ++i) {
          char& ch = progress[i];
          if (ch == '.' || ch == 'F' || ch == 'i') ch = c.chars[next++];
        }
      }
      EXPECT_EQ(progress, terse_progress(c.chars));
      const std::size_t failed =
          static_cast<std::size_t>(std::count(c.chars.begin(), c.chars.end(), 'F'));
      const std::size_t ignored =
          static_cast<std::size_t>(std::count(c.chars.begin(), c.chars.end(), 'i'));
      EXPECT_EQ(lines_of(mask_times(r.out)).back(), "\n");
      EXPECT_NE(mask_times(r.out).find(
                    "\ntest result: FAILED. " + std::to_string(c.chars.size() - failed - ignored) +
                    " passed; " + std::to_string(failed) + " failed; " + std::to_string(ignored) +
                    " ignored; 0 measured; " + std::to_string(101 - c.chars.size()) +
                    " filtered out; finished in Ts\n\n"),
                std::string::npos)
          << r.out;
    }
  }
}

// ---- the machine formats read back by their consumers ------------------

TEST(SuiteFormats, JsonLinesParseAndCarryEveryResult) {
  PROCTOR_NEED_PROGRAM("jq", "jq");
  TempDir dir;
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    auto spec = example_spec({"--format=json", "--test-threads", threads, kSkipSlow});
    spec.stdout_mode = StdoutMode::kFile;
    spec.stdout_file = dir.file("events.jsonl");
    ASSERT_EQ(run_process(spec).exit_status, 101);
    // Each line on its own through jq: the results with their decoded
    // output, one record per line ("name\tevent\tstdout\0").
    const auto parsed = run_shell(
        "jq -j 'select(.type == \"test\" and .event != \"started\") | "
        ".name, \"\\t\", .event, \"\\t\", (.stdout // \"\"), \"\\u0000\"' " +
        shell_quote(spec.stdout_file));
    ASSERT_EQ(parsed.exit_status, 0) << parsed.err;
    std::vector<std::string> records;
    for (std::size_t at = 0; at < parsed.out.size();) {
      const auto end = parsed.out.find('\0', at);
      ASSERT_NE(end, std::string::npos);
      records.push_back(mask_times(parsed.out.substr(at, end - at)));
      at = end + 1;
    }
    std::vector<std::string> want;
    for (const auto& t : example_tests()) {
      if (t.slow) continue;
      const char* event = t.outcome == Outcome::kOk       ? "ok"
                          : t.outcome == Outcome::kFailed ? "failed"
                                                          : "ignored";
      want.push_back(
          std::string(t.name) + "\t" + event + "\t" +
          (t.outcome == Outcome::kFailed ? std::string(t.captured) + failure_message(t) : ""));
    }
    EXPECT_EQ(sorted(records), sorted(want));
    // And the suite's own events.
    const auto suite = run_shell(
        "jq -c 'select(.type == \"suite\") | [.event, .test_count, .passed, .failed, .ignored, "
        ".measured, .filtered_out, (.exec_time | type)]' " +
        shell_quote(spec.stdout_file));
    EXPECT_EQ(suite.out,
              "[\"started\",25,null,null,null,null,null,\"null\"]\n"
              "[\"failed\",null,8,16,1,0,1,\"number\"]\n");
  }
}

/// The test cases of a JUnit file as python3-junitparser reads them:
/// "classname name result" per case, sorted, then the suite's counts.
ProcessResult read_with_junitparser(const std::string& path) {
  static const char kScript[] =
      "import sys\n"
      "from junitparser import JUnitXml, Failure, Skipped\n"
      "xml = JUnitXml.fromfile(sys.argv[1])\n"
      "lines = []\n"
      "for suite in xml:\n"
      "    for case in suite:\n"
      "        kinds = [type(r).__name__ for r in case.result]\n"
      "        result = 'failure' if 'Failure' in kinds else 'skipped' if 'Skipped' in kinds "
      "else 'passed'\n"
      "        lines.append('%s %s %s' % (case.classname, case.name, result))\n"
      "    tail = 'tests=%d failures=%d skipped=%d errors=%d' % (suite.tests, suite.failures, "
      "suite.skipped, suite.errors)\n"
      "print('\\n'.join(sorted(lines)))\n"
      "print(tail)\n";
  return run_shell("/usr/bin/python3 -c " + shell_quote(kScript) + " " + shell_quote(path));
}

std::string junitparser_view(const Selection& s) {
  std::vector<std::string> lines;
  std::size_t failed = 0, ignored = 0;
  for (const auto* t : s.tests) {
    const auto split = t->name.rfind("::");
    const char* result = "passed";
    if (t->outcome == Outcome::kFailed) {
      result = "failure";
      ++failed;
    } else if (t->outcome == Outcome::kIgnored) {
      result = "skipped";
      ++ignored;
    }
    lines.push_back(std::string(t->name.substr(0, split)) + " " +
                    std::string(t->name.substr(split + 2)) + " " + result + "\n");
  }
  std::string text;
  for (const auto& l : sorted(lines)) text += l;
  return text + "tests=" + std::to_string(s.tests.size()) + " failures=" + std::to_string(failed) +
         " skipped=" + std::to_string(ignored) + " errors=0\n";
}

TEST(SuiteFormats, JunitDocumentIsValidForItsConsumers) {
  PROCTOR_NEED_PROGRAM("xmllint", "libxml2-utils");
  PROCTOR_NEED_PYTHON_MODULE("junitparser", "python3-junitparser");
  TempDir dir;
  const Selection s = select(not_slow);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    auto spec = example_spec({"--format=junit", "--test-threads", threads, kSkipSlow});
    spec.stdout_mode = StdoutMode::kFile;
    spec.stdout_file = dir.file("report.xml");
    ASSERT_EQ(run_process(spec).exit_status, 101);
    const auto lint = run_shell("xmllint --noout " + shell_quote(spec.stdout_file));
    EXPECT_EQ(lint.exit_status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    const auto read = read_with_junitparser(spec.stdout_file);
    EXPECT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(read.out, junitparser_view(s));
  }
}

// A JUnit consumer sees only the document: each failed test's whole
// failure message must be in it somewhere (the message attribute, the
// failure element's text or the captured output). Today the attribute holds
// the first line and nothing else does, so comparison values ("left: 6")
// and, for a should-fail test that failed the wrong way, the actual failure
// are lost. Disabled until the rest of the message is carried.
TEST(SuiteFormats, JunitCarriesTheWholeFailureMessage) {
  PROCTOR_NEED_PYTHON_MODULE("junitparser", "python3-junitparser");
  TempDir dir;
  auto spec = example_spec({"--format=junit", "--test-threads=1", kSkipSlow});
  spec.stdout_mode = StdoutMode::kFile;
  spec.stdout_file = dir.file("report.xml");
  ASSERT_EQ(run_process(spec).exit_status, 101);
  // Per failed case: its name, then everything the document says of it,
  // as one JSON string.
  const auto read = run_shell(
      "/usr/bin/python3 -c 'import json, sys\n"
      "from junitparser import JUnitXml, Failure\n"
      "for suite in JUnitXml.fromfile(sys.argv[1]):\n"
      "    for case in suite:\n"
      "        for r in case.result:\n"
      "            if isinstance(r, Failure):\n"
      "                said = [r.message or \"\", r.text or \"\", case.system_out or \"\"]\n"
      "                print(case.classname + \"::\" + case.name, "
      "json.dumps(\"\\n\".join(said)))' " +
      shell_quote(spec.stdout_file));
  ASSERT_EQ(read.exit_status, 0) << read.err;
  std::map<std::string, std::string> said;
  for (const auto& line : lines_of(read.out)) {
    const auto space = line.find(' ');
    said[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const auto& t : example_tests()) {
    if (t.outcome != Outcome::kFailed) continue;
    ASSERT_EQ(said.count(std::string(t.name)), 1U) << t.name;
    for (const auto& line : lines_of(failure_message(t) + "\n")) {
      // Compared as JSON text: the line without its newline, escaped.
      const std::string escaped = json_string(line.substr(0, line.size() - 1));
      EXPECT_NE(said[std::string(t.name)].find(escaped.substr(1, escaped.size() - 2)),
                std::string::npos)
          << t.name << " lost \"" << line.substr(0, line.size() - 1) << "\"";
    }
  }
}

// ---- shuffled -------------------------------------------------------------

/// The names of the tests in the order a one-worker pretty run started
/// them.
std::vector<std::string> run_order(const std::string& report) {
  static const std::regex kLine("^test (\\S+) \\.\\.\\. ");
  std::vector<std::string> names;
  for (const auto& line : lines_of(report)) {
    std::smatch m;
    if (std::regex_search(line, m, kLine)) names.push_back(m[1]);
  }
  return names;
}

TEST(SuiteShuffle, FixedSeedFixesTheOrder) {
  const Selection all = select(not_slow);
  std::vector<std::string> name_order;
  for (const auto* t : all.tests) name_order.emplace_back(t->name);

  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string seed;
  } runs[] = {
      {{"--shuffle-seed=1"}, {}, "1"},
      {{"--shuffle-seed", "1"}, {}, "1"},
      {{}, {"PROCTOR_SHUFFLE_SEED=1"}, "1"},
      {{"--shuffle", "--shuffle-seed=1"}, {"PROCTOR_SHUFFLE_SEED=2"}, "1"},
      {{"--shuffle-seed=2"}, {}, "2"},
      {{}, {"PROCTOR_SHUFFLE_SEED=2", "PROCTOR_SHUFFLE=1"}, "2"},
  };
  std::map<std::string, std::vector<std::string>> order_of_seed;
  for (const auto& run : runs) {
    SCOPED_TRACE(join(run.args) + " " + join(run.env));
    std::vector<std::string> args = {"--test-threads=1", kSkipSlow};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const auto r = run_example(args, run.env);
    EXPECT_EQ(r.exit_status, 101);
    const auto order = run_order(r.out);
    ASSERT_EQ(sorted(order), name_order);
    EXPECT_NE(order, name_order);
    const auto known = order_of_seed.emplace(run.seed, order).first;
    EXPECT_EQ(known->second, order) << "another order for seed " << run.seed;

    // The report itself is the one-worker report in that order: the
    // sections after the test lines stay in name order.
    Selection s = all;
    s.seed = run.seed;
    s.tests.clear();
    for (const auto& name : order) s.tests.push_back(&example_test(name));
    EXPECT_EQ(mask_times(r.out), pretty_report(s));
  }
  EXPECT_NE(order_of_seed["1"], order_of_seed["2"]);

  // JSON names the seed, and runs in the same order.
  const auto json =
      run_example({"--format=json", "--test-threads=1", "--shuffle-seed=1", kSkipSlow});
  Selection s = all;
  s.seed = "1";
  s.tests.clear();
  for (const auto& name : order_of_seed["1"]) s.tests.push_back(&example_test(name));
  EXPECT_EQ(mask_times(json.out), json_report(s));
}

TEST(SuiteShuffle, WithoutASeedEachRunNamesTheOneItUsed) {
  // The seed a clock-seeded run prints reproduces its order.
  const auto first = run_example({"--shuffle", "--test-threads=1", kSkipSlow});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.out, m, std::regex("\\(shuffle seed: ([0-9]+)\\)\n")))
      << first.out;
  const auto again = run_example({"--shuffle-seed", m[1].str(), "--test-threads=1", kSkipSlow});
  EXPECT_EQ(run_order(again.out), run_order(first.out));
  EXPECT_EQ(mask_times(again.out), mask_times(first.out));
}

// ---- times ---------------------------------------------------------------

TEST(SuiteTimes, ReportTimeShowsEachTestsTime) {
  Selection s = select(not_slow);
  s.timed = true;
  for (const Format f : {Format::kPretty, Format::kJson}) {
    SCOPED_TRACE(format_name(f));
    const auto r =
        run_example({"--format", format_name(f), "--report-time", "--test-threads=1", kSkipSlow});
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(mask_times(r.out), one_worker_report(f, s));
  }
}

/// The seconds in "<s.sss>" or "ran for s.sssS" of a report.
double first_seconds(const std::string& text, const std::regex& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return -1;
  return std::stod(m[1]);
}

TEST(SuiteTimes, SlowTestAgainstTheTimeLimits) {
  // Four runs of the slow test at once; each only waits.
  const struct {
    std::vector<std::string> args;
    const char* limits;
    int status;
  } runs[] = {
      {{"--ensure-time"}, "PROCTOR_TIME_UNIT=1,2", 101},
      {{"--ensure-time", "--format=json"}, "PROCTOR_TIME_UNIT=1,2", 101},
      {{"--report-time"}, "PROCTOR_TIME_UNIT=1,2", 0},
      {{"--ensure-time"}, "PROCTOR_TIME_UNIT=60000,120000", 0},
  };
  std::vector<std::future<ProcessResult>> results;
  for (const auto& run : runs) {
    std::vector<std::string> args = run.args;
    args.insert(args.end(), {"--exact", "text::split_slowly"});
    results.push_back(std::async(std::launch::async,
                                 [args, env = run.limits] { return run_example(args, {env}); }));
  }
  const std::regex time_shown(" <([0-9]+\\.[0-9]{3})s>");
  const std::regex ran_for("the test ran for ([0-9]+\\.[0-9]{3})s");

  const auto ensured = results[0].get();
  EXPECT_EQ(ensured.exit_status, runs[0].status);
  EXPECT_EQ(ensured.err, "");
  EXPECT_GE(first_seconds(ensured.out, time_shown), 1.5) << ensured.out;
  const double seconds = first_seconds(ensured.out, ran_for);
  EXPECT_GE(seconds, 1.5) << ensured.out;
  std::ostringstream shown;
  shown.precision(3);
  shown << std::fixed << seconds;
  EXPECT_EQ(
      mask_times(ensured.out),
      "\nrunning 1 test\n"
      "test text::split_slowly ... FAILED <T>\n"
      "\nfailures:\n\n---- text::split_slowly stdout ----\n"
      "the test ran for " +
          shown.str() +
          "s, over the critical time limit of 2ms\n"
          "\nfailures:\n    text::split_slowly\n"
          "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 25 filtered out; "
          "finished in Ts\n\n");

  const auto json = results[1].get();
  EXPECT_EQ(json.exit_status, runs[1].status);
  const auto json_lines = lines_of(mask_times(json.out));
  ASSERT_EQ(json_lines.size(), 4U) << json.out;
  EXPECT_TRUE(std::regex_match(
      json_lines[2], std::regex("\\{ \"type\": \"test\", \"name\": \"text::split_slowly\", "
                                "\"event\": \"failed\", \"exec_time\": T, \"stdout\": \"the test "
                                "ran for [0-9]+\\.[0-9]{3}s, over the critical time limit of "
                                "2ms\" \\}\n")))
      << json_lines[2];

  const auto reported = results[2].get();
  EXPECT_EQ(reported.exit_status, runs[2].status);
  EXPECT_GE(first_seconds(reported.out, time_shown), 1.5) << reported.out;
  EXPECT_EQ(mask_times(reported.out),
            "\nrunning 1 test\ntest text::split_slowly ... ok <T>\n"
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 25 filtered out; "
            "finished in Ts\n\n");

  const auto generous = results[3].get();
  EXPECT_EQ(generous.exit_status, runs[3].status) << generous.out;
  EXPECT_EQ(mask_times(generous.out), mask_times(reported.out));
}

// ---- in process ------------------------------------------------------------

TEST(SuiteInProcess, SameReportAsWorkers) {
  const auto in_process = [](const ExampleTest& t) { return !t.slow && !t.ends_process; };
  const std::vector<std::string> filters = {"arithmetic", "process::out_of_range_is_expected",
                                            "process::throws", "text", kSkipSlow};
  for (const Format f : kFormats) {
    for (const char* threads : {"1", "3"}) {
      for (const bool capture : {true, false}) {
        if (!capture && (f == Format::kTerse || threads == std::string("3"))) continue;
        SCOPED_TRACE(std::string(format_name(f)) + " with " + threads + " workers" +
                     (capture ? "" : ", no capture"));
        Selection s = select(in_process);
        s.capture = capture;
        std::vector<std::string> args = {"--force-run-in-process", "--format", format_name(f),
                                         "--test-threads", threads};
        args.insert(args.end(), filters.begin(), filters.end());
        if (!capture) args.emplace_back("--nocapture");
        const auto r = run_example(args);
        EXPECT_EQ(r.exit_status, 101);
        if (threads == std::string("1")) {
          EXPECT_EQ(mask_times(r.out), one_worker_report(f, s));
          EXPECT_EQ(r.err, capture ? "" : own_output(s, &ExampleTest::err));
        } else {
          expect_in_any_order(f, r.out, s);
          EXPECT_EQ(r.err, "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace proctor::testing::suite

#pragma once

// The example suite (examples/suite) as the end-to-end tests expect to see
// it: what each of its tests does, and the reports that follow from that in
// each format. Expected failure messages name their source lines by a piece
// of the source text, so that the table survives edits elsewhere in the
// example files.

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

#ifndef PROCTOR_EXAMPLE
#error "PROCTOR_EXAMPLE must name the example suite executable"
#endif
#ifndef PROCTOR_EXAMPLE_SOURCES
#error "PROCTOR_EXAMPLE_SOURCES must name the directory of the example sources"
#endif

namespace proctor::testing::suite {

enum class Outcome { kOk, kFailed, kIgnored };

struct ExampleTest {
  std::string_view name;
  Outcome outcome = Outcome::kOk;
  /// What the body writes to standard output and to standard error, and
  /// both as one captured stream, in the order written.
  std::string_view out;
  std::string_view err;
  std::string_view captured;
  /// The failure message; each "{L}" stands for "<source path>:<line>", the line
  /// being the one of the example file that holds `at`.
  std::string_view message;
  std::string_view at;
  bool should_fail = false;
  /// Ends its process (signal or exit), so it only ever runs in a worker.
  bool ends_process = false;
  bool slow = false;
  /// Why an ignored test skipped itself; empty for one ignored by its
  /// attribute.
  std::string_view reason;

  ExampleTest failing(std::string_view text, std::string_view where = {}) const {
    ExampleTest t = *this;
    t.outcome = Outcome::kFailed;
    t.message = text;
    t.at = where;
    return t;
  }
  ExampleTest writing(std::string_view to_out, std::string_view to_err,
                      std::string_view both) const {
    ExampleTest t = *this;
    t.out = to_out;
    t.err = to_err;
    t.captured = both;
    return t;
  }
  ExampleTest ignored() const {
    ExampleTest t = *this;
    t.outcome = Outcome::kIgnored;
    return t;
  }
  ExampleTest skipped(std::string_view why) const {
    ExampleTest t = ignored();
    t.reason = why;
    return t;
  }
  ExampleTest marked_should_fail() const {
    ExampleTest t = *this;
    t.should_fail = true;
    return t;
  }
  ExampleTest ending_its_process() const {
    ExampleTest t = *this;
    t.ends_process = true;
    return t;
  }
  ExampleTest taking_long() const {
    ExampleTest t = *this;
    t.slow = true;
    return t;
  }
};

inline ExampleTest example(std::string_view name) {
  ExampleTest t;
  t.name = name;
  return t;
}

// Every test of the example suite, in name order.
inline const std::vector<ExampleTest>& example_tests() {
  static const std::vector<ExampleTest> tests = {
      example("arithmetic::division_by_zero_is_refused").marked_should_fail(),
      example("arithmetic::failing::condition")
          .failing("{L}: assertion failed: gcd(0, 0) != 0\n   left: 0\n  right: 0",
                   "PROCTOR_ASSERT(gcd(0, 0) != 0)"),
      example("arithmetic::failing::equal")
          .failing("{L}: assertion failed: gcd(12, 18) == 4\n   left: 6\n  right: 4",
                   "PROCTOR_ASSERT_EQ(gcd(12, 18), 4)"),
      example("arithmetic::failing::explicitly")
          .failing("{L}: explicit failure: not written yet", "PROCTOR_FAIL(\"not written yet\")"),
      example("arithmetic::failing::greater")
          .failing("{L}: assertion failed: std::uint8_t{3} > 3\n   left: 3\n  right: 3",
                   "PROCTOR_ASSERT_GT(std::uint8_t{3}, 3)"),
      example("arithmetic::failing::greater_equal")
          .failing("{L}: assertion failed: -1 >= 0u\n   left: -1\n  right: 0",
                   "PROCTOR_ASSERT_GE(-1, 0u)"),
      example("arithmetic::failing::less")
          .failing(
              "{L}: assertion failed: 0.1 + 0.2 < 0.3\n   left: 0.30000000000000004\n  right: 0.3",
              "PROCTOR_ASSERT_LT(0.1 + 0.2, 0.3)"),
      example("arithmetic::failing::less_equal")
          .failing("{L}: assertion failed: 'z' <= 'a'\n   left: 'z'\n  right: 'a'",
                   "PROCTOR_ASSERT_LE('z', 'a')"),
      example("arithmetic::failing::not_equal")
          .failing("{L}: assertion failed: std::string(\"a\") + \"b\" != \"ab\"\n"
                   "   left: \"ab\"\n  right: \"ab\"",
                   "PROCTOR_ASSERT_NE(std::string(\"a\") + \"b\", \"ab\")"),
      example("arithmetic::gcd_is_symmetric"),
      example("arithmetic::gcd_of_coprimes_is_one"),
      example("arithmetic::overflow_is_detected").marked_should_fail(),
      example("arithmetic::sizes_compare_by_value"),
      example("arithmetic::wrong_failure_is_a_failure")
          .marked_should_fail()
          .failing("the test failed, but its message does not contain \"overflow\"; the "
                   "message was:\n{L}: assertion failed: checked_divide(7, 2) == 4\n"
                   "   left: 3\n  right: 4",
                   "PROCTOR_ASSERT_EQ(checked_divide(7, 2), 4)"),
      example("process::a_crash_is_never_the_expected_failure")
          .marked_should_fail()
          .ending_its_process()
          .failing("terminated by signal 6 (SIGABRT)"),
      example("process::aborts").ending_its_process().failing("terminated by signal 6 (SIGABRT)"),
      example("process::crashes_with_a_signal")
          .ending_its_process()
          .writing("about to crash\n", "", "about to crash\n")
          .failing("terminated by signal 11 (SIGSEGV)"),
      example("process::exits_early")
          .ending_its_process()
          .writing("leaving before the end of the test\n", "",
                   "leaving before the end of the test\n")
          .failing("exited with status 2 before the test finished"),
      example("process::out_of_range_is_expected").marked_should_fail(),
      example("process::throws_a_standard_exception")
          .failing("{L}: assertion failed: ages.at(\"grace\") == 85\n"
                   "  threw: std::out_of_range: map::at",
                   "PROCTOR_ASSERT_EQ(ages.at(\"grace\"), 85)"),
      example("process::throws_something_else")
          .failing("{L}: uncaught exception of type int", "PROCTOR_TEST(throws_something_else)"),
      example("text::split_a_huge_file").ignored(),
      example("text::split_keeps_empty_fields"),
      example("text::split_on_tabs")
          .writing("splitting a tab-separated line\n", "expecting three fields\n",
                   "splitting a tab-separated line\nexpecting three fields\n")
          .failing("{L}: assertion failed: split(\"a\\tb\\tc\", '\\t').size() == 2\n"
                   "   left: 3\n  right: 2",
                   "PROCTOR_ASSERT_EQ(split(\"a\\tb\\tc\", '\\t').size(), 2)"),
      example("text::split_reports_what_it_found")
          .writing("found 2 fields\nright: value\n", "left: name\n",
                   "found 2 fields\nleft: name\nright: value\n"),
      example("text::split_slowly").taking_long(),
  };
  return tests;
}

inline const ExampleTest& example_test(std::string_view name) {
  for (const auto& t : example_tests()) {
    if (t.name == name) return t;
  }
  throw std::logic_error("no example test " + std::string(name));
}

inline std::string example_path() { return PROCTOR_EXAMPLE; }

/// The source file of a test: its first namespace names it.
inline std::string source_file(std::string_view name) {
  return std::string(PROCTOR_EXAMPLE_SOURCES) + "/" + std::string(name.substr(0, name.find("::"))) +
         "_test.cc";
}

/// The 1-based line of `path` that holds `needle`, which must be found on
/// exactly one line.
inline int line_of(const std::string& path, std::string_view needle) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  int number = 0;
  int found = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find(needle) == std::string::npos) continue;
    if (found != 0) throw std::logic_error(std::string(needle) + " is on two lines of " + path);
    found = number;
  }
  if (found == 0) throw std::logic_error(std::string(needle) + " is not in " + path);
  return found;
}

/// The line of a test's definition: "PROCTOR_TEST(leaf)" or
/// "PROCTOR_TEST(leaf, ...".
inline int definition_line(std::string_view name) {
  const std::string leaf(name.substr(name.rfind("::") + 2));
  const std::string path = source_file(name);
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    for (const char* end : {")", ","}) {
      if (line.find("PROCTOR_TEST(" + leaf + end) != std::string::npos) return number;
    }
  }
  throw std::logic_error("no definition of " + std::string(name) + " in " + path);
}

/// The failure message of a test as the harness reports it.
inline std::string failure_message(const ExampleTest& test) {
  std::string message(test.message);
  for (auto at = message.find("{L}"); at != std::string::npos; at = message.find("{L}", at)) {
    message.replace(
        at, 3,
        source_file(test.name) + ":" + std::to_string(line_of(source_file(test.name), test.at)));
  }
  return message;
}

/// The environment of every run: nothing inherited but the gate of the
/// unstable options, and AddressSanitizer (in sanitized builds) told to
/// leave crashes to the signal so that they are reported as such.
inline std::vector<std::string> example_env(std::vector<std::string> extra = {}) {
  std::vector<std::string> env = {kUnstable, "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

inline ChildProcess example_spec(const std::vector<std::string>& args,
                                 std::vector<std::string> extra_env = {}) {
  ChildProcess spec;
  spec.program = example_path();
  spec.args = {example_path(), "-Zunstable-options"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = example_env(std::move(extra_env));
  return spec;
}

/// Runs the example suite with the unstable options enabled.
inline ProcessResult run_example(const std::vector<std::string>& args,
                                 std::vector<std::string> extra_env = {}) {
  return run_process(example_spec(args, std::move(extra_env)));
}

inline std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

/// Every time the reports carry replaced by "T": the summary's
/// "finished in", --report-time's " <...s>", JSON's "exec_time" and JUnit's
/// time attributes. Each must have its documented form to be replaced.
/// Also drops the line that names the test a worker ran before the one it
/// died in, which depends on how the tests fell to the workers (in JSON
/// with its newline escaped).
inline std::string mask_times(const std::string& text) {
  static const std::regex kEarlierTest(
      "(\n|\\\\n|&#10;)the worker process had run [a-z_:]+ before this test");
  static const std::regex kReportTime(" <[0-9]+\\.[0-9]{3}s>");
  static const std::regex kExecTime("\"exec_time\": (0|[1-9][0-9]*)(\\.[0-9]*[1-9])?([ ,])");
  static const std::regex kJunitTime(" time=\"(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?\"");
  std::string masked = mask_finished_time(std::regex_replace(text, kEarlierTest, ""));
  masked = std::regex_replace(masked, kReportTime, " <T>");
  masked = std::regex_replace(masked, kExecTime, "\"exec_time\": T$3");
  return std::regex_replace(masked, kJunitTime, " time=\"T\"");
}

/// The lines of a text, each with its newline; a last unterminated line is
/// kept as it is.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const auto stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- expected reports -------------------------------------------------

/// What was selected from the suite and how the run was made.
struct Selection {
  std::vector<const ExampleTest*> tests;  ///< in the order run
  std::size_t filtered_out = 0;
  bool capture = true;
  bool show_output = false;
  /// Several workers write whole result lines when tests end, so a test's
  /// own output (without capture) comes before its line, not inside it.
  bool whole_lines = false;
  bool timed = false;  ///< --report-time or --ensure-time
  std::string seed;    ///< shown in the header when not empty
};

/// The tests selected by a predicate on the table, in name order.
template <class Pred>
Selection select(Pred pred) {
  Selection s;
  for (const auto& t : example_tests()) {
    if (pred(t)) {
      s.tests.push_back(&t);
    } else {
      ++s.filtered_out;
    }
  }
  return s;
}

inline std::size_t count(const Selection& s, Outcome o) {
  return static_cast<std::size_t>(std::count_if(
      s.tests.begin(), s.tests.end(), [o](const ExampleTest* t) { return t->outcome == o; }));
}

inline const char* result_word(Outcome o) {
  switch (o) {
    case Outcome::kOk: return "ok";
    case Outcome::kFailed: return "FAILED";
    case Outcome::kIgnored: return "ignored";
  }
  return "?";
}

inline std::string header(const Selection& s) {
  std::string text =
      "\nrunning " + std::to_string(s.tests.size()) + (s.tests.size() == 1 ? " test" : " tests");
  if (!s.seed.empty()) text += " (shuffle seed: " + s.seed + ")";
  return text + "\n";
}

/// "test NAME ... RESULT\n" for one worker, with the test's own standard
/// output in between when it is not captured.
inline std::string result_line(const Selection& s, const ExampleTest& t) {
  const std::string own = s.capture || t.outcome == Outcome::kIgnored ? "" : std::string(t.out);
  return (s.whole_lines ? own : "") + "test " + std::string(t.name) + " ... " +
         (s.whole_lines ? "" : own) + result_word(t.outcome) +
         (t.reason.empty() ? "" : ", " + std::string(t.reason)) +
         (s.timed && t.outcome != Outcome::kIgnored ? " <T>" : "") + "\n";
}

/// Everything after the per-test lines: the success and failure sections
/// and the summary.
inline std::string report_tail(const Selection& s) {
  std::vector<const ExampleTest*> by_name = s.tests;
  std::sort(by_name.begin(), by_name.end(),
            [](const ExampleTest* a, const ExampleTest* b) { return a->name < b->name; });
  const std::size_t passed = count(s, Outcome::kOk);
  const std::size_t failed = count(s, Outcome::kFailed);
  const std::size_t ignored = count(s, Outcome::kIgnored);
  std::string text;
  if (s.show_output) {
    text += "\nsuccesses:\n";
    for (const auto* t : by_name) {
      if (t->outcome == Outcome::kOk && s.capture && !t->captured.empty()) {
        text += "\n---- " + std::string(t->name) + " stdout ----\n" + std::string(t->captured);
      }
    }
    text += "\nsuccesses:\n";
    for (const auto* t : by_name) {
      if (t->outcome == Outcome::kOk) text += "    " + std::string(t->name) + "\n";
    }
  }
  if (failed != 0) {
    text += "\nfailures:\n";
    for (const auto* t : by_name) {
      if (t->outcome != Outcome::kFailed) continue;
      text += "\n---- " + std::string(t->name) + " stdout ----\n" +
              (s.capture ? std::string(t->captured) : "") + failure_message(*t) + "\n";
    }
    text += "\nfailures:\n";
    for (const auto* t : by_name) {
      if (t->outcome == Outcome::kFailed) text += "    " + std::string(t->name) + "\n";
    }
  }
  text += std::string("\ntest result: ") + (failed == 0 ? "ok" : "FAILED") + ". " +
          std::to_string(passed) + " passed; " + std::to_string(failed) + " failed; " +
          std::to_string(ignored) + " ignored; 0 measured; " + std::to_string(s.filtered_out) +
          " filtered out; finished in Ts\n\n";
  return text;
}

/// The whole pretty report of one worker, times masked.
inline std::string pretty_report(const Selection& s) {
  std::string text = header(s);
  for (const auto* t : s.tests) text += result_line(s, *t);
  return text + report_tail(s);
}

/// The terse report: one character per test, a count after every 88.
inline std::string terse_report(const Selection& s) {
  std::string text = header(s);
  std::size_t done = 0;
  for (const auto* t : s.tests) {
    if (!s.capture && t->outcome != Outcome::kIgnored) text += t->out;
    text += t->outcome == Outcome::kOk ? '.' : t->outcome == Outcome::kFailed ? 'F' : 'i';
    if (++done % 88 == 0) {
      text += " " + std::to_string(done) + "/" + std::to_string(s.tests.size()) + "\n";
    }
  }
  // The line of characters ends, unless a count just ended it.
  return text + (done % 88 == 0 ? "" : "\n") + report_tail(s);
}

/// A JSON string literal with the escapes the harness writes.
inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

inline std::string json_started(const ExampleTest& t) {
  return "{ \"type\": \"test\", \"event\": \"started\", \"name\": " + json_string(t.name) + " }\n";
}

/// A test's result event, exec_time masked.
inline std::string json_result(const Selection& s, const ExampleTest& t) {
  std::string line = "{ \"type\": \"test\", \"name\": " + json_string(t.name) + ", \"event\": \"" +
                     (t.outcome == Outcome::kOk       ? "ok"
                      : t.outcome == Outcome::kFailed ? "failed"
                                                      : "ignored") +
                     "\"";
  if (!t.reason.empty()) line += ", \"message\": " + json_string(t.reason);
  if (s.timed && t.outcome != Outcome::kIgnored) line += ", \"exec_time\": T";
  if (t.outcome == Outcome::kFailed) {
    line += ", \"stdout\": " +
            json_string((s.capture ? std::string(t.captured) : "") + failure_message(t));
  } else if (t.outcome == Outcome::kOk && s.show_output && s.capture && !t.captured.empty()) {
    line += ", \"stdout\": " + json_string(t.captured);
  }
  return line + " }\n";
}

inline std::string json_suite_started(const Selection& s) {
  std::string line = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                     std::to_string(s.tests.size());
  if (!s.seed.empty()) line += ", \"shuffle_seed\": " + s.seed;
  return line + " }\n";
}

inline std::string json_suite_finished(const Selection& s) {
  const std::size_t passed = count(s, Outcome::kOk);
  const std::size_t failed = count(s, Outcome::kFailed);
  const std::size_t ignored = count(s, Outcome::kIgnored);
  return std::string("{ \"type\": \"suite\", \"event\": \"") + (failed == 0 ? "ok" : "failed") +
         "\", \"passed\": " + std::to_string(passed) + ", \"failed\": " + std::to_string(failed) +
         ", \"ignored\": " + std::to_string(ignored) +
         ", \"measured\": 0, \"filtered_out\": " + std::to_string(s.filtered_out) +
         ", \"exec_time\": T }\n";
}

/// The JSON stream of one worker, times masked; without capture, each
/// test's standard output comes between its two events.
inline std::string json_report(const Selection& s) {
  std::string text = json_suite_started(s);
  for (const auto* t : s.tests) {
    text += json_started(*t);
    if (!s.capture && t->outcome != Outcome::kIgnored) text += t->out;
    text += json_result(s, *t);
  }
  return text + json_suite_finished(s);
}

inline std::string xml_attribute(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      case '\r': out += "&#13;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

/// `text` inside an open CDATA section: a carriage return, which a reader
/// would read as a newline, goes between two sections as a reference.
inline std::string cdata(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "]]>&#13;<![CDATA[";
    } else {
      out += c;
    }
  }
  return out;
}

/// One <testcase> element, its time masked.
inline std::string junit_case(const Selection& s, const ExampleTest& t) {
  // A name without a namespace is in the class "test".
  const auto split = t.name.rfind("::");
  const bool bare = split == std::string_view::npos;
  std::string text =
      "<testcase classname=\"" +
      (bare ? std::string("test") : xml_attribute(std::string(t.name.substr(0, split)))) +
      "\" name=\"" + xml_attribute(std::string(bare ? t.name : t.name.substr(split + 2))) +
      "\" time=\"T\"";
  switch (t.outcome) {
    case Outcome::kOk: return text + "/>";
    case Outcome::kIgnored:
      if (!t.reason.empty()) {
        return text + "><skipped message=\"" + xml_attribute(std::string(t.reason)) +
               "\"/></testcase>";
      }
      return text + "><skipped/></testcase>";
    case Outcome::kFailed: break;
  }
  const std::string message = failure_message(t);
  return text + "><failure type=\"assert\" message=\"" +
         xml_attribute(message.substr(0, message.find('\n'))) + "\">" + xml_attribute(message) +
         "</failure><system-out><![CDATA[" + (s.capture ? cdata(t.captured) : "") +
         "]]></system-out></testcase>";
}

inline std::string junit_open(const Selection& s) {
  const std::size_t failed = count(s, Outcome::kFailed);
  const std::size_t ignored = count(s, Outcome::kIgnored);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
         "package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
         std::to_string(failed) + "\" tests=\"" + std::to_string(s.tests.size()) + "\" skipped=\"" +
         std::to_string(ignored) + "\" >";
}

inline constexpr char kJunitClose[] = "<system-out/><system-err/></testsuite></testsuites>\n";

/// The JUnit document of one worker, times masked.
inline std::string junit_report(const Selection& s) {
  std::string text = junit_open(s);
  for (const auto* t : s.tests) text += junit_case(s, *t);
  return text + kJunitClose;
}

/// The <testcase> elements of a document, in document order.
inline std::vector<std::string> junit_cases(const std::string& document) {
  std::vector<std::string> cases;
  static const std::regex kCase("<testcase [^>]*/>|<testcase [^>]*>[\\s\\S]*?</testcase>");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), kCase);
       it != std::sregex_iterator(); ++it) {
    cases.push_back(it->str());
  }
  return cases;
}

/// Checks a JUnit document written by several workers against the one of
/// one worker: the same test cases, in some order.
inline void expect_junit_in_any_order(const std::string& actual, const Selection& s) {
  const std::string got = mask_times(actual);
  const std::string open = junit_open(s);
  EXPECT_EQ(got.substr(0, open.size()), open);
  const std::string close = kJunitClose;
  ASSERT_GE(got.size(), close.size());
  EXPECT_EQ(got.substr(got.size() - close.size()), close);
  std::vector<std::string> want;
  for (const auto* t : s.tests) want.push_back(junit_case(s, *t));
  EXPECT_EQ(sorted(junit_cases(got)), sorted(want));
}

// ---- the processes of one run ---------------------------------------------
//
// Found by a variable unique to the run in their environment: workers are
// forked, so they carry the harness's, and so do processes the tests start.

inline long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

/// "PROCTOR_E2E_RUN=<pid>-<n>", new on each call.
inline std::string run_marker() {
  static int runs = 0;
  return "PROCTOR_E2E_RUN=" + std::to_string(getpid()) + "-" + std::to_string(++runs);
}

/// The live processes (zombies aside) whose environment holds `marker`.
inline std::vector<std::string> processes_with(const std::string& marker) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto env = read_file("/proc/" + pid + "/environ");
    const auto stat = read_file("/proc/" + pid + "/stat");
    if (!env || !stat) continue;
    if (env->find(marker + '\0') == std::string::npos) continue;
    const auto close = stat->rfind(')');
    const char state =
        close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
    if (state == 'Z' || state == 'X') continue;
    found.push_back(pid + " (" + state + ")");
  }
  closedir(proc);
  return found;
}

/// What is still running of a run that has ended, after the moment a
/// killed process needs to go. A worker left running the slow test would
/// still be in it.
inline std::vector<std::string> left_behind(const std::string& marker) {
  const long long deadline = now_ms() + 1000;
  while (true) {
    auto found = processes_with(marker);
    if (found.empty() || now_ms() > deadline) return found;
    usleep(20 * 1000);
  }
}

/// Runs a shell command line (for jq, xmllint, python3) with a plain PATH.
inline ProcessResult run_shell(const std::string& command) {
  ChildProcess sh;
  sh.program = "/bin/sh";
  sh.args = {"sh", "-c", command};
  sh.env = {"PATH=/usr/bin:/bin"};
  return run_process(sh);
}

/// Quotes a word for the shell.
inline std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace proctor::testing::suite

// The expected deaths of examples/shapes/deaths.cc run end to end: every way
// a death check passes and fails, in the pretty, JSON and JUnit formats, in
// a worker and in the harness's own process. Exact bytes of each report
// with times masked, built from this table by the expectations of the
// example suite (suite_util.h).
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"

namespace proctor::testing::suite {
namespace {

const std::string kSource = std::string(PROCTOR_EXAMPLE_SOURCES) + "/deaths.cc";

/// A failure block written with markers: "{L:text:L}" stands for
/// "<source path>:<line>: " of the line of deaths.cc holding `text`.
std::string_view expand(std::string_view block) {
  static std::deque<std::string> kept;
  std::string text;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = block.find("{L:", from);
    if (at == std::string_view::npos) break;
    text.append(block.substr(from, at - from));
    const std::size_t end = block.find(":L}", at + 3);
    const std::string needle(block.substr(at + 3, end - at - 3));
    text += kSource + ":" + std::to_string(line_of(kSource, needle)) + ": ";
    from = end + 3;
  }
  text.append(block.substr(from));
  kept.push_back(std::move(text));
  return kept.back();
}

ExampleTest failing(std::string_view name, std::string_view block) {
  return example(name).failing(expand(block));
}

// What write_lines_and_abort(4096, "the end") writes, as the failure shows
// it: the first 256 and the last 768 bytes, quoted, and the count of the
// bytes between.
std::string long_output_shown() {
  std::string all;
  for (int i = 0; i < 4096; ++i) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "line %08d of the output of a statement that talks a lot, and then dies.\n", i);
    all += line;
  }
  all += "fatal: the end\n";
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
  };
  return quoted(std::string_view(all).substr(0, 256)) + " ... (" +
         std::to_string(all.size() - 256 - 768) + " bytes left out) ... " +
         quoted(std::string_view(all).substr(all.size() - 768));
}

// Every test of deaths.cc, in name order.
const std::vector<ExampleTest>& death_tests() {
  static const std::string long_output =
      "{L:write_lines_and_abort(4096, \"the end\"), \"no such text\");:L}expectation failed: "
      "write_lines_and_abort(4096, \"the end\") dies with output containing \"no such text\"\n"
      "  but it died (killed by signal 6 (SIGABRT)) and its output was: " +
      long_output_shown();
  static const std::vector<ExampleTest> tests = {
      example("deaths::abort_with_a_message"),
      example("deaths::crash_with_a_signal"),
      example("deaths::exit_with_a_status"),
      failing("deaths::failing::check_inside_the_statement",
              "{L:PROCTOR_EXPECT_DIES(check_then_abort(), \"\");:L}expectation failed: "
              "check_then_abort() dies\n"
              "  but it died (killed by signal 6 (SIGABRT)) after a check failed\n"
              "{L:PROCTOR_EXPECT_EQ(1 + 1, 3);:L}expectation failed: 1 + 1 == 3\n"
              "   left: 2\n  right: 3\n"
              "{L:PROCTOR_EXPECT_DIES(fail_an_assertion(), \"\");:L}expectation failed: "
              "fail_an_assertion() dies\n  but a check failed in the statement\n"
              "{L:void fail_an_assertion() {:L}assertion failed: std::string(\"child\").empty()\n"
              "  value: false"),
      failing("deaths::failing::exit_with_status_zero",
              "{L:PROCTOR_EXPECT_DIES(std::exit(0), \"\");:L}expectation failed: std::exit(0) "
              "dies\n  but it exited with status 0"),
      failing("deaths::failing::long_output_without_the_text", long_output),
      failing("deaths::failing::output_without_the_text",
              "{L:PROCTOR_EXPECT_DIES(fail_loudly(\"disk full\"), \"out of memory\");:L}"
              "expectation failed: fail_loudly(\"disk full\") dies with output containing "
              "\"out of memory\"\n"
              "  but it died (killed by signal 6 (SIGABRT)) and its output was: "
              "\"fatal: disk full\\n\"\n"
              "{L:PROCTOR_EXPECT_DIES(std::exit(3), \"anything\");:L}expectation failed: "
              "std::exit(3) dies with output containing \"anything\"\n"
              "  but it died (exited with status 3) and its output was: \"\""),
      failing("deaths::failing::return_then_stop_the_test",
              "{L:PROCTOR_EXPECT_DIES(quietly(), \"\");:L}expectation failed: quietly() dies\n"
              "  but the statement returned\n"
              "{L:PROCTOR_ASSERT_DIES(quietly(), \"all is well\");:L}assertion failed: quietly() "
              "dies with output containing \"all is well\"\n  but the statement returned"),
      failing("deaths::failing::throw_an_exception",
              "{L:PROCTOR_EXPECT_DIES(throw_error(), \"\");:L}expectation failed: throw_error() "
              "dies\n  but the statement threw std::runtime_error: no way out"),
      // The test's own output, left in its buffers at the fork, is written
      // once, by the test; the child's output holds only what it wrote.
      failing("deaths::failing::unflushed_output",
              "{L:\"from the parent\");:L}expectation failed: (std::puts(\"from the child\"), "
              "std::exit(2)) dies with output containing \"from the parent\"\n"
              "  but it died (exited with status 2) and its output was: \"from the child\\n\"")
          .writing("partial line written once\n", "", "partial line written once\n"),
      example("deaths::judge_the_child_not_what_it_forked"),
      example("deaths::leave_the_test_untouched"),
      example("deaths::not_wait_for_what_the_statement_started"),
      example("deaths::read_more_than_a_pipe_holds"),
      example("deaths::run_in_a_threaded_test"),
      example("deaths::terminate_on_an_exception_that_cannot_leave"),
      example("deaths::wait_even_when_the_test_ignores_children"),
  };
  return tests;
}

template <class Pred>
Selection select_deaths(Pred pred) {
  return select_from(death_tests(), pred);
}

constexpr FormatCase kDeathFormats[] = {
    {Format::kPretty, "pretty"}, {Format::kJson, "json"}, {Format::kJunit, "junit"}};

TEST(Deaths, EveryFormatInAWorkerAndInTheHarnessProcess) {
  const Selection s = select_deaths([](const ExampleTest&) { return true; });
  for (const char* where : {"--test-threads=1", "--force-run-in-process"}) {
    for (const auto& f : kDeathFormats) {
      SCOPED_TRACE(std::string(where) + " " + f.name);
      const auto r = run_example({"--format", f.name, where});
      EXPECT_EQ(r.exit_status, 101);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(mask_times(r.out), report(f.format, s));
    }
  }
}

TEST(Deaths, PassingChecksEndWithStatusZero) {
  const Selection s = select_deaths(
      [](const ExampleTest& t) { return t.name.find("::failing::") == std::string_view::npos; });
  for (const char* where : {"--test-threads=2", "--force-run-in-process"}) {
    SCOPED_TRACE(where);
    const auto r = run_example({"--format", "junit", where, "--skip", "failing::"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    expect_junit_in_any_order(r.out, s);
  }
}

TEST(Deaths, ShownOutputOfAPassingTestHoldsNothingOfItsChildren) {
  // A test whose child wrote and died passes with no output of its own.
  Selection s = select_deaths([](const ExampleTest& t) {
    return t.name == std::string_view("deaths::exit_with_a_status");
  });
  s.show_output = true;
  const auto r = run_example({"--show-output", "--exact", "deaths::exit_with_a_status"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mask_times(r.out), pretty_report(s));
}

}  // namespace
}  // namespace proctor::testing::suite

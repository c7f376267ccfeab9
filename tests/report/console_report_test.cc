/*
 * Feeds events to the two console sinks, pretty and terse, and checks the exact text they write,
 * in many tests split into the separate writes that ScopedWriteLog records. A test makes a sink
 * over the fixture's output, reports starts, results, benchmarks, notes or worker deaths, and then
 * ends the run. The sections after the run come from what the same sink was told earlier, while
 * the counts come from the tally and ok or FAILED from the verdict passed to end_run. Tests of
 * those sections clear the log first, which drops the recorded text but leaves the sink's own
 * state as it was. Colour shows only when the settings ask for it and the output is a terminal,
 * which cygwin_console provides.
 */
#include "report/console_report.h"

#include <memory>

#include <gtest/gtest.h>

#include "report/sink_fixture.h"

namespace proctor {
namespace {

using testing::cygwin_console;
using testing::result_of;
using testing::ScopedWriteLog;

// The sequences of the built-in cygwin description.
#define GREEN "\x1b[32m"
// These are macros for string literals so that they join the literals next to them, as in RED "F"
// RESET. A constexpr variable could not stand there.
#define RED "\x1b[31m"
#define YELLOW "\x1b[33m"
#define RESET "\x1b[0m"

constexpr TestOutcome kPassed = TestOutcome::kPassed;
constexpr TestOutcome kFailed = TestOutcome::kFailed;
constexpr TestOutcome kIgnored = TestOutcome::kIgnored;

// In byte order the four names run gamma, nested::deep::delta, suite::alpha, suite::beta, which is
// not the order of declaration. A test can therefore send them in another order and see whether a
// section sorts them.
const TestEntry kAlpha{.name = "suite::alpha"};
const TestEntry kBeta{.name = "suite::beta"};
const TestEntry kGamma{.name = "gamma"};
const TestEntry kDelta{.name = "nested::deep::delta"};

enum class Style { kPretty, kTerse };

const char* style_name(Style style) { return style == Style::kTerse ? "terse" : "pretty"; }

// The output is taken by value and moved into the sink, so each sink gets its own. The tests
// declare the fixture before the sink, which means that it is destroyed after the sink that writes
// to it.
std::unique_ptr<ReportSink> make(Style style, ConsoleOutput output,
                                 const ReportSettings& settings) {
  if (style == Style::kTerse) return std::make_unique<TerseReport>(std::move(output), settings);
  return std::make_unique<PrettyReport>(std::move(output), settings);
}

// A plain output: colour is asked for but cannot be had.
std::unique_ptr<ReportSink> make(Style style, ScopedWriteLog& fixture,
                                 const ReportSettings& settings) {
  return make(style, ConsoleOutput(fixture.output(), std::nullopt), settings);
}

// Picks the sink by type, for tests that set nothing but colour. Report cannot be deduced from the
// arguments, so this overload takes part only in calls that spell the type out, such as
// make<PrettyReport>(fixture, false).
template <class Report>
std::unique_ptr<ReportSink> make(ScopedWriteLog& fixture, bool color) {
  ReportSettings settings;
  settings.color = color;
  return std::make_unique<Report>(ConsoleOutput(fixture.output(), std::nullopt), settings);
}

// Setting elapsed is what brings the "; finished in" piece into the summary. Tests that pass a
// plain RunTally expect a summary that stops after the filtered out count.
RunTally tally_with(Elapsed elapsed) {
  RunTally tally;
  tally.elapsed = elapsed;
  return tally;
}

// The first limit is where a time turns yellow and the second where it turns red, both in
// milliseconds. They matter only with colour on a terminal; the time itself is shown because
// report_time is set here.
ReportSettings timed(TimeLimits limits, bool color = false) {
  ReportSettings settings;
  settings.color = color;
  settings.report_time = true;
  settings.time_limits = limits;
  return settings;
}

// Elapsed holds seconds and then nanoseconds, so ms(1500) is {1, 500000000}. The remainder is at
// most 999 and its product at most 999,000,000, which fits in 32 bits.
constexpr Elapsed ms(std::uint32_t milliseconds) {
  return {milliseconds / 1000, (milliseconds % 1000) * 1000000};
}

// Colour is asked for in both passes, but the output is plain, so the verdict is a bare "ok". It
// still goes out as a write of its own, since on a terminal the colour would surround just that
// word.
TEST(ConsoleReport, RunIsTheSameInBothStylesOnePieceAWrite) {
  for (const bool terse : {false, true}) {
    SCOPED_TRACE(terse ? "terse" : "pretty");
    ScopedWriteLog fixture;
    auto sink = terse ? make<TerseReport>(fixture, true) : make<PrettyReport>(fixture, true);
    ASSERT_TRUE(sink->begin_run(0, std::nullopt));
    // 0.125 s lies exactly halfway between 0.12 and 0.13, and the even last digit wins, giving
    // 0.12. In the next summary test 0.375 s becomes 0.38 by the same rule, so rounding halves up
    // or cutting digits off would break one of the two.
    const auto ended = sink->end_run(tally_with({0, 125000000}), Verdict::kSuccess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(fixture.log().calls,
              (std::vector<std::string>{"\nrunning 0 tests\n", "\ntest result: ", "ok",
                                        ". 0 passed; 0 failed; 0 ignored; 0 measured; 0 "
                                        "filtered out",
                                        "; finished in 0.12s", "\n\n"}));
  }
}

TEST(ConsoleReport, HeaderNounAndSeed) {
  // Only a count of exactly 1 takes the singular noun; 0 is plural. A seed of 0 is still shown, so
  // it is the presence of the seed that decides and not its value. The last row is the largest
  // 64-bit value, which a signed conversion would turn into -1.
  const struct {
    std::uint64_t count;
    std::optional<std::uint64_t> seed;
    const char* header;
  } cases[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {2, 42, "\nrunning 2 tests (shuffle seed: 42)\n"},
      {0, 0, "\nrunning 0 tests (shuffle seed: 0)\n"},
      {0, 18446744073709551615ULL, "\nrunning 0 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    ScopedWriteLog fixture;
    auto sink = make<PrettyReport>(fixture, false);
    ASSERT_TRUE(sink->begin_run(c.count, c.seed));
    EXPECT_EQ(fixture.log().joined(), c.header);
  }
}

TEST(ConsoleReport, SummaryWithShowOutputAndTimes) {
  const struct {
    Elapsed elapsed;
    // With show_output both success headings are written even when no test passed, one for the
    // outputs and one for the names. There is no such pair for failures, whose section appears
    // only when there is something to report.
    bool show_output;
    const char* text;
  } cases[] = {
      {{0, 375000000},
       false,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
       "in 0.38s\n\n"},
      {{2, 500000000},
       true,
       "\nsuccesses:\n\nsuccesses:\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 "
       "measured; 0 filtered out; finished in 2.50s\n\n"},
      {{0, 3000000},
       false,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
       "in 0.00s\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.show_output = c.show_output;
    auto sink = make(Style::kTerse, fixture, settings);
    ASSERT_TRUE(sink->end_run(tally_with(c.elapsed), Verdict::kSuccess));
    EXPECT_EQ(fixture.log().joined(), c.text);
  }
}

TEST(ConsoleReport, CountersAreReadFromTheTally) {
  ScopedWriteLog fixture;
  auto sink = make<PrettyReport>(fixture, false);
  // No result was sent to this sink, so the numbers can come from nowhere but the tally. The
  // counts that are set all differ, so two swapped counters would show in the text.
  RunTally tally;
  tally.passed_count = 1;
  tally.ignored_count = 3;
  tally.measured_count = 4;
  tally.filtered_out_count = 5;
  const auto ended = sink->end_run(tally, Verdict::kSuccess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().joined(),
            "\ntest result: ok. 1 passed; 0 failed; 3 ignored; 4 measured; 5 filtered out\n\n");
}

TEST(ConsoleReport, FailedRunIsRedFailedAndAFailureVerdict) {
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(style_name(style) + std::string(terminal ? " terminal" : " plain"));
      ScopedWriteLog fixture;
      // Colour is on in all four combinations, and the output alone decides whether the sequences
      // appear.
      ReportSettings settings;
      settings.color = true;
      auto sink = terminal ? make(style, cygwin_console(fixture.output()), settings)
                           : make(style, fixture, settings);
      // A failed count of 1 does not bring up a failures section. That section is built from the
      // failed results the sink has received, and here it received none.
      RunTally tally;
      tally.passed_count = 1;
      tally.failed_count = 1;
      const auto ended = sink->end_run(tally, Verdict::kFailure);
      ASSERT_TRUE(ended);
      EXPECT_EQ(fixture.log().joined(),
                terminal ? "\ntest result: " RED "FAILED" RESET
                           ". 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n"
                         : "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                           "0 filtered out\n\n");
    }
  }
}

TEST(ConsoleReport, SuccessfulRunIsGreenOkOnATerminal) {
  ScopedWriteLog fixture;
  ReportSettings settings;
  // The sequences wrap the word alone: RESET comes right after "ok", so the counts that follow are
  // in the terminal's normal colour.
  settings.color = true;
  auto sink = make(Style::kPretty, cygwin_console(fixture.output()), settings);
  RunTally tally;
  tally.passed_count = 3;
  const auto ended = sink->end_run(tally, Verdict::kSuccess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(fixture.log().joined(), "\ntest result: " GREEN "ok" RESET
                                    ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                                    "out\n\n");
}

TEST(ConsoleReport, FirstFailedWriteEndsTheOperation) {
  // With show_output and an elapsed time the summary takes at least six writes, so each of these
  // indexes falls within end_run.
  for (int failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    ScopedWriteLog fixture;
    // The index counts from 0, so 0 fails the very first write. The failing call is recorded too:
    // with failing at 2 the log must hold 3 calls, and a fourth would mean that the sink went on
    // after the error.
    fixture.log().fail_call = failing;
    ReportSettings settings;
    settings.show_output = true;
    auto sink = make(Style::kPretty, fixture, settings);
    const auto ended = sink->end_run(tally_with({0, 0}), Verdict::kSuccess);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), IoError::from_errno(EPIPE));
    EXPECT_EQ(fixture.log().calls.size(), static_cast<std::size_t>(failing + 1));
  }
}

TEST(ConsoleReport, Listings) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  const TestEntry ignored{.name = "slow::one", .ignored = true};
  const struct {
    // Both styles mark an entry only as test or benchmark, so the ignored slow::one is listed as a
    // plain test and counted among the 2. The terse listing holds nothing but entries, and is
    // therefore empty when there are none. The pretty one adds the totals, with a blank line
    // before them only if an entry was listed.
    bool terse;
    std::vector<const TestEntry*> entries;
    std::uint64_t tests, benchmarks;
    std::vector<std::string> calls;
  } cases[] = {
      {false, {}, 0, 0, {"0 tests, 0 benchmarks\n"}},
      {false,
       {&kAlpha, &bench},
       1,
       1,
       {"suite::alpha: test\n", "perf::sort: benchmark\n", "\n", "1 test, 1 benchmark\n"}},
      {false,
       {&kGamma, &ignored},
       2,
       0,
       {"gamma: test\n", "slow::one: test\n", "\n", "2 tests, 0 benchmarks\n"}},
      {true, {}, 0, 0, {}},
      {true, {&bench, &kDelta}, 1, 1, {"perf::sort: benchmark\n", "nested::deep::delta: test\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls.size());
    ScopedWriteLog fixture;
    auto sink = c.terse ? make<TerseReport>(fixture, true) : make<PrettyReport>(fixture, true);
    // The totals are handed over in the tally, so the table has to state them beside the entries;
    // the nouns in the last line follow each count separately, as in "1 test, 1 benchmark".
    ListTally tally;
    tally.test_entries = c.tests;
    tally.benchmark_entries = c.benchmarks;
    ASSERT_TRUE(sink->begin_discovery());
    for (const TestEntry* entry : c.entries) ASSERT_TRUE(sink->discovered(*entry));
    ASSERT_TRUE(sink->end_discovery(tally));
    EXPECT_EQ(fixture.log().calls, c.calls);
  }
}

// ---- pretty per-test lines -------------------------------------------------

TEST(PrettyReport, ResultLineOfEachOutcomeInOneWrite) {
  // The limits only choose a colour, and this output has none, so a failed test of 1.5 s is
  // written the same way as a fast one.
  const TimeLimits limits{50, 100};
  const struct {
    TestOutcome outcome;
    bool report_time;
    // Times are rounded to the nearest millisecond and not cut: 400,000 ns shows as 0.000 and
    // 600,000 ns as 0.001. Rounding may carry into the seconds, as 999.6 ms becomes 1.000s. A
    // duration passed while report_time is off leaves no trace in the line.
    Elapsed duration;
    const char* line;
  } cases[] = {
      {kPassed, false, ms(12), "test suite::alpha ... ok\n"},
      {kFailed, false, ms(12), "test suite::alpha ... FAILED\n"},
      {kIgnored, false, {}, "test suite::alpha ... ignored\n"},
      {kPassed, true, ms(12), "test suite::alpha ... ok <0.012s>\n"},
      {kFailed, true, ms(1500), "test suite::alpha ... FAILED <1.500s>\n"},
      // An ignored test did not run and shows no time.
      {kIgnored, true, {}, "test suite::alpha ... ignored\n"},
      {kPassed, true, {0, 0}, "test suite::alpha ... ok <0.000s>\n"},
      {kPassed, true, {0, 400000}, "test suite::alpha ... ok <0.000s>\n"},
      {kPassed, true, {0, 600000}, "test suite::alpha ... ok <0.001s>\n"},
      {kPassed, true, {0, 999600000}, "test suite::alpha ... ok <1.000s>\n"},
      {kPassed, true, {75, 123456789}, "test suite::alpha ... ok <75.123s>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedWriteLog fixture;
    ReportSettings settings = timed(limits);
    settings.report_time = c.report_time;
    auto sink = make(Style::kPretty, fixture, settings);
    // Without a single worker a start shows nothing.
    ASSERT_TRUE(sink->test_started(kAlpha));
    EXPECT_TRUE(fixture.log().calls.empty());
    ASSERT_TRUE(sink->test_finished(result_of(kAlpha, c.outcome, c.duration)));
    // Comparing the list of calls instead of the joined text also demands that the whole line goes
    // out in one write.
    EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
  }
}

TEST(PrettyReport, ColoursOnATerminal) {
  // A time equal to a limit already counts as over it: 49 ms is plain, 50 ms yellow, 99 ms still
  // yellow and 100 ms red. The comparison uses the time before rounding, so 49,999,999 ns prints
  // as 0.050s and yet stays plain. The outcome keeps its own colour whatever the time, so a slow
  // pass has a green ok beside a red time.
  const TimeLimits limits{50, 100};
  const struct {
    TestOutcome outcome;
    bool report_time;
    Elapsed duration;
    const char* line;
  } cases[] = {
      {kPassed, false, ms(500), "test gamma ... " GREEN "ok" RESET "\n"},
      {kFailed, false, ms(500), "test gamma ... " RED "FAILED" RESET "\n"},
      {kIgnored, false, {}, "test gamma ... " YELLOW "ignored" RESET "\n"},
      {kIgnored, true, {}, "test gamma ... " YELLOW "ignored" RESET "\n"},
      // Only the time piece carries the colour of its threshold.
      {kPassed, true, ms(0), "test gamma ... " GREEN "ok" RESET " <0.000s>\n"},
      {kPassed, true, ms(49), "test gamma ... " GREEN "ok" RESET " <0.049s>\n"},
      {kPassed, true, {0, 49999999}, "test gamma ... " GREEN "ok" RESET " <0.050s>\n"},
      {kPassed, true, ms(50), "test gamma ... " GREEN "ok" RESET " " YELLOW "<0.050s>" RESET "\n"},
      {kPassed, true, ms(99), "test gamma ... " GREEN "ok" RESET " " YELLOW "<0.099s>" RESET "\n"},
      {kPassed, true, ms(100), "test gamma ... " GREEN "ok" RESET " " RED "<0.100s>" RESET "\n"},
      {kFailed, true, {3, 0}, "test gamma ... " RED "FAILED" RESET " " RED "<3.000s>" RESET "\n"},
      {kFailed, true, ms(60),
       "test gamma ... " RED "FAILED" RESET " " YELLOW "<0.060s>" RESET "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedWriteLog fixture;
    ReportSettings settings = timed(limits, true);
    settings.report_time = c.report_time;
    auto sink = make(Style::kPretty, cygwin_console(fixture.output()), settings);
    ASSERT_TRUE(sink->test_finished(result_of(kGamma, c.outcome, c.duration)));
    EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
  }
}

TEST(PrettyReport, NoColourWithoutTheFlagOrATerminal) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    ScopedWriteLog fixture;
    // Each pass has just one of the two conditions: the terminal comes without the flag, and the
    // flag without a terminal. Limits of 0 put the 5 ms over both thresholds, so the time would be
    // coloured too if either condition were enough.
    ReportSettings settings = timed({0, 0}, !terminal);
    auto sink = terminal ? make(Style::kPretty, cygwin_console(fixture.output()), settings)
                         : make(Style::kPretty, fixture, settings);
    ASSERT_TRUE(sink->test_finished(result_of(kGamma, kFailed, ms(5))));
    ASSERT_TRUE(sink->test_finished(result_of(kGamma, kIgnored)));
    EXPECT_EQ(fixture.log().joined(), "test gamma ... FAILED <0.005s>\ntest gamma ... ignored\n");
  }
}

TEST(PrettyReport, SingleWorkerShowsTheNameWhenTheTestStarts) {
  ScopedWriteLog fixture;
  // With one worker the name is written at the start and the result completes the same line later,
  // so a started test takes two writes. The second must not repeat the name.
  ReportSettings settings = timed({50, 100}, true);
  settings.single_worker = true;
  auto sink = make(Style::kPretty, cygwin_console(fixture.output()), settings);
  ASSERT_TRUE(sink->begin_run(3, std::nullopt));
  ASSERT_TRUE(sink->test_started(kAlpha));
  // Flushed at once, before the test has finished.
  EXPECT_EQ(fixture.log().calls.back(), "test suite::alpha ... ");
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed, ms(2))));
  ASSERT_TRUE(sink->test_started(kBeta));
  EXPECT_EQ(fixture.log().calls.back(), "test suite::beta ... ");
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kFailed, ms(70))));
  // An ignored test may end without having started.
  ASSERT_TRUE(sink->test_finished(result_of(kGamma, kIgnored)));
  // gamma never started, so nothing was pending for it and its line comes whole, name included, in
  // a single write.
  EXPECT_EQ(fixture.log().calls, (std::vector<std::string>{
                                     "\nrunning 3 tests\n",
                                     "test suite::alpha ... ",
                                     GREEN "ok" RESET " <0.002s>\n",
                                     "test suite::beta ... ",
                                     RED "FAILED" RESET " " YELLOW "<0.070s>" RESET "\n",
                                     "test gamma ... " YELLOW "ignored" RESET "\n",
                                 }));
}

TEST(PrettyReport, SeveralWorkersWriteWholeLinesInTheOrderTestsEnd) {
  ScopedWriteLog fixture;
  // In the default settings single_worker is off, so the three starts write nothing. Were names
  // shown at the start here, the results of tests that overlap could not be matched to them.
  auto sink = make(Style::kPretty, fixture, ReportSettings{});
  ASSERT_TRUE(sink->test_started(kAlpha));
  ASSERT_TRUE(sink->test_started(kBeta));
  ASSERT_TRUE(sink->test_started(kGamma));
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kPassed)));
  // The message "boom" does not appear in the result line. The sink keeps it for the failures
  // section, which is written by end_run.
  ASSERT_TRUE(sink->test_finished(result_of(kGamma, kFailed, {}, "", "boom")));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{"test suite::beta ... ok\n", "test gamma ... FAILED\n",
                                      "test suite::alpha ... ok\n"}));
}

TEST(ConsoleReport, StillRunningNote) {
  // The note must begin on a line of its own, so whatever is open has to be ended first: a pending
  // name in the pretty style, a row of characters in the terse one. The terse style shows no name
  // at a start, so with no results before it the note comes straight after the header.
  const char* const note = "test suite::alpha has been running for over 60 seconds\n";
  const struct {
    Style style;
    bool single_worker;
    int results_before;  ///< results of kGamma before the note
    bool finish;         ///< whether kAlpha finishes before the run ends
    std::string text;
  } cases[] = {
      // The pending name is ended where it stands; the result repeats it.
      {Style::kPretty, true, 0, true,
       "test suite::alpha ... \n" + std::string(note) + "test suite::alpha ... ok\n"},
      {Style::kPretty, true, 0, false, "test suite::alpha ... \n" + std::string(note)},
      {Style::kPretty, false, 0, true, std::string(note) + "test suite::alpha ... ok\n"},
      {Style::kPretty, false, 1, true,
       "test gamma ... ok\n" + std::string(note) + "test suite::alpha ... ok\n"},
      // The terse line is ended; the characters go on after the note, and
      // their partial line is ended before the summary.
      {Style::kTerse, true, 0, true, std::string(note) + ".\n"},
      {Style::kTerse, false, 2, true, "..\n" + std::string(note) + ".\n"},
      {Style::kTerse, false, 2, false, "..\n" + std::string(note)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.single_worker = c.single_worker;
    auto sink = make(c.style, fixture, settings);
    ASSERT_TRUE(sink->begin_run(3, std::nullopt));
    for (int i = 0; i < c.results_before; ++i) {
      if (c.single_worker) {
        ASSERT_TRUE(sink->test_started(kGamma));
      }
      ASSERT_TRUE(sink->test_finished(result_of(kGamma, kPassed)));
    }
    // kAlpha starts after the results of kGamma, so in the single worker rows its name is what
    // stands open when the note arrives.
    ASSERT_TRUE(sink->test_started(kAlpha));
    ASSERT_TRUE(sink->test_still_running(kAlpha));
    if (c.finish) {
      ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
    }
    ASSERT_TRUE(sink->end_run(RunTally{}, Verdict::kSuccess));
    // Only the start of the text is compared, up to the words before the verdict. The newline
    // before "test result" belongs to the summary, so each text in the table must end its own last
    // line; a missing or doubled line end shows up as a mismatch here.
    const std::string expected = "\nrunning 3 tests\n" + c.text + "\ntest result: ";
    EXPECT_EQ(fixture.log().joined().substr(0, expected.size()), expected);
  }
}

TEST(PrettyReport, NameLeftPendingAtTheEndIsClosedBeforeTheSummary) {
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.single_worker = true;
  auto sink = make(Style::kPretty, fixture, settings);
  ASSERT_TRUE(sink->test_started(kAlpha));
  // Two newlines follow the name: one ends the line left open, and the other is the blank line
  // with which the summary begins. No result is invented for the test that did not finish.
  ASSERT_TRUE(sink->end_run(RunTally{}, Verdict::kSuccess));
  EXPECT_EQ(fixture.log().joined(),
            "test suite::alpha ... \n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 "
            "measured; 0 filtered out\n\n");
}

// ---- benchmark lines ---------------------------------------------------------

constexpr BenchSummary figures(double median_ns, double spread_ns) {
  // The last three values stay fixed for all cases; the expected lines change with the median and
  // the spread alone.
  return {median_ns, spread_ns, 1000, 50, 0};
}

TEST(ConsoleReport, BenchLineInBothStylesInOneWrite) {
  const struct {
    // Both figures are rounded to whole nanoseconds, halves up, before they are grouped. That is
    // why 999.5 gains a comma and becomes 1,000, while 0.49 becomes 0 and 89.5 becomes 90.
    BenchSummary summary;
    const char* line;
  } cases[] = {
      {figures(0.283, 0.021), "test perf::sort ... bench: 0 ns/iter (+/- 0)\n"},
      {figures(0.5, 0.49), "test perf::sort ... bench: 1 ns/iter (+/- 0)\n"},
      {figures(41.6, 3.2), "test perf::sort ... bench: 42 ns/iter (+/- 3)\n"},
      {figures(999.5, 1000), "test perf::sort ... bench: 1,000 ns/iter (+/- 1,000)\n"},
      {figures(1234567.4, 89.5), "test perf::sort ... bench: 1,234,567 ns/iter (+/- 90)\n"},
      {figures(12345678901.0, 2e9),
       "test perf::sort ... bench: 12,345,678,901 ns/iter (+/- 2,000,000,000)\n"},
  };
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(style_name(style) + std::string(": ") + c.line);
      ScopedWriteLog fixture;
      // Neither colour nor the time option touches the line.
      auto sink = make(style, cygwin_console(fixture.output()), timed({0, 0}, true));
      // The single expected call covers the start as well: without single_worker neither style
      // writes anything for it. The 2.5 s given to bench_finished is not shown either, although
      // timed() turns on report_time.
      ASSERT_TRUE(sink->test_started(bench));
      ASSERT_TRUE(sink->bench_finished(bench, c.summary, ms(2500)));
      EXPECT_EQ(fixture.log().calls, std::vector<std::string>{c.line});
    }
  }
}

TEST(PrettyReport, SingleWorkerEndsTheBenchNameItShowed) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.single_worker = true;
  auto sink = make(Style::kPretty, fixture, settings);
  // The name is already on the line, so the benchmark's result adds only the part from "bench:"
  // on.
  ASSERT_TRUE(sink->test_started(bench));
  ASSERT_TRUE(sink->bench_finished(bench, figures(1500, 20), ms(3000)));
  // Another benchmark left pending is ended before a whole line.
  ASSERT_TRUE(sink->test_started(kAlpha));
  // The open name is that of kAlpha, so a bare newline ends it and the benchmark gets a full line
  // with its own name. After that nothing is pending, which is why the result of kAlpha, sent
  // next, repeats its name.
  ASSERT_TRUE(sink->bench_finished(bench, figures(7, 1), {}));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  // After a still-running note the line is written whole.
  ASSERT_TRUE(sink->test_started(bench));
  ASSERT_TRUE(sink->test_still_running(bench));
  ASSERT_TRUE(sink->bench_finished(bench, figures(9, 0), {}));
  // The newline that ends an open name is a separate write before a benchmark line, whereas the
  // still-running note carries it at its own start, in the same write.
  EXPECT_EQ(fixture.log().calls, (std::vector<std::string>{
                                     "test perf::sort ... ",
                                     "bench: 1,500 ns/iter (+/- 20)\n",
                                     "test suite::alpha ... ",
                                     "\n",
                                     "test perf::sort ... bench: 7 ns/iter (+/- 1)\n",
                                     "test suite::alpha ... ok\n",
                                     "test perf::sort ... ",
                                     "\ntest perf::sort has been running for over 60 seconds\n",
                                     "test perf::sort ... bench: 9 ns/iter (+/- 0)\n",
                                 }));
}

TEST(PrettyReport, BenchmarksAreNotListedAmongSuccesses) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.show_output = true;
  auto sink = make(Style::kPretty, fixture, settings);
  // This benchmark finished without an error and is counted as measured, but only suite::alpha may
  // appear under the second heading. As suite::alpha wrote no output, the part under the first
  // heading is empty.
  ASSERT_TRUE(sink->bench_finished(bench, figures(3, 1), {}));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  fixture.log().calls.clear();
  RunTally tally;
  tally.passed_count = 1;
  tally.measured_count = 1;
  ASSERT_TRUE(sink->end_run(tally, Verdict::kSuccess));
  EXPECT_EQ(fixture.log().joined(),
            "\nsuccesses:\n\nsuccesses:\n    suite::alpha\n"
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 1 measured; 0 filtered out\n\n");
}

TEST(TerseReport, BenchLineStandsOnItsOwnLineAndCountsAsDone) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  ScopedWriteLog fixture;
  auto sink = make(Style::kTerse, fixture, ReportSettings{});
  // The 92 is made up of two benchmarks, the two results between them and the 88 results of the
  // loop. The counter reaches 92/92 only if benchmarks are counted as done.
  ASSERT_TRUE(sink->begin_run(92, std::nullopt));
  // At the start of a line: no line to end.
  ASSERT_TRUE(sink->bench_finished(bench, figures(5, 0), {}));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kFailed)));
  // Within a line of characters: the line is ended first.
  ASSERT_TRUE(sink->bench_finished(bench, figures(6, 0), {}));
  // The benchmarks count towards the counter, not towards the 88 columns.
  for (int i = 0; i < 88; ++i) ASSERT_TRUE(sink->test_finished(result_of(kGamma, kPassed)));
  EXPECT_EQ(fixture.log().calls[1], "test perf::sort ... bench: 5 ns/iter (+/- 0)\n");
  EXPECT_EQ(fixture.log().calls[2], ".");
  EXPECT_EQ(fixture.log().calls[3], "F");
  EXPECT_EQ(fixture.log().calls[4], "\n");
  EXPECT_EQ(fixture.log().calls[5], "test perf::sort ... bench: 6 ns/iter (+/- 0)\n");
  // The benchmark line restarts the columns. If "." and "F" still counted towards the row, the
  // counter would have come after 86 results of the loop and not at its end.
  EXPECT_EQ(fixture.log().calls.back(), " 92/92\n");
  // Six calls come before the loop: the header, the first benchmark, two characters, the newline
  // and the second benchmark. Then come 88 single characters, and the counter is a write of its
  // own.
  EXPECT_EQ(fixture.log().calls.size(), 6u + 88u + 1u);
}

TEST(ConsoleReport, FailedWriteOfABenchLineIsReturned) {
  const TestEntry bench{.name = "perf::sort", .benchmark = true};
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    SCOPED_TRACE(style_name(style));
    ScopedWriteLog fixture;
    fixture.log().fail_call = 0;
    // This replaces the EPIPE that the log reports by default, so the check shows that the sink
    // returns the error of the write itself and not a fixed one.
    fixture.log().fail_errno = ENOSPC;
    auto sink = make(style, fixture, ReportSettings{});
    const auto written = sink->bench_finished(bench, figures(1, 0), {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), IoError::from_errno(ENOSPC));
  }
}

// ---- sections after the run --------------------------------------------------

// Runs kGamma (passed, output), kAlpha (passed, no output), kDelta (failed),
// kBeta (ignored) and nested::x (failed) through `style`, and returns what
// end_run writes.
std::string sections_of(Style style, bool show_output, RunTally tally) {
  static const TestEntry other{.name = "nested::x"};
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.show_output = show_output;
  auto sink = make(style, fixture, settings);
  // The EXPECT macros are used because ASSERT returns from the function without a value, which
  // does not compile in one that returns a string.
  EXPECT_TRUE(sink->test_finished(result_of(kGamma, kPassed, {}, "gamma says\nhi\n")));
  EXPECT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  EXPECT_TRUE(sink->test_finished(
      result_of(kDelta, kFailed, {}, "some output\n", "assertion failed: 1 == 2\nat x.cc:3")));
  EXPECT_TRUE(sink->test_finished(result_of(kBeta, kIgnored, {}, "never shown")));
  EXPECT_TRUE(sink->test_finished(result_of(other, kFailed, {}, "", "thrown: oops")));
  // Clearing drops the five result lines from the log, but the sink still knows that a terse row
  // is open. The text returned for the terse style therefore begins with the newline that ends it.
  fixture.log().calls.clear();
  EXPECT_TRUE(sink->end_run(tally, Verdict::kFailure));
  return fixture.log().joined();
}

TEST(ConsoleReport, SectionsAfterTheRun) {
  RunTally tally;
  tally.passed_count = 2;
  tally.failed_count = 2;
  tally.ignored_count = 1;
  // suite::alpha passed without output, so it has no block under the first heading but is still
  // named under the second.
  const std::string successes =
      "\nsuccesses:\n"
      "\n---- gamma stdout ----\ngamma says\nhi\n"
      "\nsuccesses:\n"
      "    gamma\n"
      "    suite::alpha\n";
  // A block holds the captured output and then the failure message. Neither message ends in a
  // newline, so the sink adds one. For nested::x, which wrote nothing, the message stands alone
  // under the heading.
  const std::string failures =
      "\nfailures:\n"
      "\n---- nested::deep::delta stdout ----\nsome output\nassertion failed: 1 == 2\nat x.cc:3\n"
      "\n---- nested::x stdout ----\nthrown: oops\n"
      "\nfailures:\n"
      "    nested::deep::delta\n"
      "    nested::x\n";
  const std::string summary =
      "\ntest result: FAILED. 2 passed; 2 failed; 1 ignored; 0 measured; 0 filtered out\n\n";
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    SCOPED_TRACE(style_name(style));
    // The terse line of five characters is ended first.
    const std::string start = style == Style::kTerse ? "\n" : "";
    // show_output decides on the successes only. Failures are written either way, and what a
    // passing test wrote is left out when the option is off. The output of the ignored test
    // appears in neither text.
    EXPECT_EQ(sections_of(style, false, tally), start + failures + summary);
    EXPECT_EQ(sections_of(style, true, tally), start + successes + failures + summary);
  }
}

TEST(ConsoleReport, SuccessSectionWithoutFailures) {
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.show_output = true;
  auto sink = make(Style::kPretty, fixture, settings);
  // Sorted by name, whatever order the tests end in.
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kPassed, {}, "b")));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed, {}, "a\n")));
  ASSERT_TRUE(sink->test_finished(result_of(kGamma, kPassed)));
  fixture.log().calls.clear();
  RunTally tally;
  tally.passed_count = 3;
  // The output "b" has no newline at its end and gets none here: the newline that opens the next
  // heading ends its line, so no blank line separates the two. A failed test's block is different,
  // as it is always ended before what follows.
  ASSERT_TRUE(sink->end_run(tally, Verdict::kSuccess));
  // gamma wrote nothing: it is only named.
  EXPECT_EQ(fixture.log().joined(),
            "\nsuccesses:\n"
            "\n---- suite::alpha stdout ----\na\n"
            "\n---- suite::beta stdout ----\nb"
            "\nsuccesses:\n"
            "    gamma\n"
            "    suite::alpha\n"
            "    suite::beta\n"
            "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(ConsoleReport, FailedWriteInTheSectionsEndsTheRun) {
  RunTally tally;
  tally.failed_count = 1;
  // Count the writes of a clean end_run, then fail each in turn.
  std::size_t total = 0;
  {
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.show_output = true;
    auto sink = make(Style::kPretty, fixture, settings);
    ASSERT_TRUE(sink->test_finished(result_of(kGamma, kPassed, {}, "out\n")));
    ASSERT_TRUE(sink->test_finished(result_of(kDelta, kFailed, {}, "o\n", "f")));
    // The death adds its own writes to the failures section, so the loop below also reaches the
    // errors in that part.
    ASSERT_TRUE(sink->worker_died(kAlpha, "exited with status 3"));
    fixture.log().calls.clear();
    ASSERT_TRUE(sink->end_run(tally, Verdict::kFailure));
    total = fixture.log().calls.size();
  }
  // Guards the loop that follows: with a total of 0 it would run no pass at all and the test would
  // succeed without checking anything.
  ASSERT_GT(total, 10u);
  for (std::size_t failing = 0; failing < total; ++failing) {
    SCOPED_TRACE(failing);
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.show_output = true;
    // This sink must receive the same events under the same settings as the one whose writes were
    // counted. If the two sequences drift apart, total no longer matches the number of writes that
    // can fail.
    auto sink = make(Style::kPretty, fixture, settings);
    ASSERT_TRUE(sink->test_finished(result_of(kGamma, kPassed, {}, "out\n")));
    ASSERT_TRUE(sink->test_finished(result_of(kDelta, kFailed, {}, "o\n", "f")));
    ASSERT_TRUE(sink->worker_died(kAlpha, "exited with status 3"));
    // The log is not cleared this time, so the index of the write to fail has to skip those made
    // by the results and the death. If 3 calls were logged before, failing at 0 stops call 3, and
    // the log ends with 4.
    const std::size_t before = fixture.log().calls.size();
    fixture.log().fail_call = static_cast<int>(before + failing);
    const auto ended = sink->end_run(tally, Verdict::kFailure);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), IoError::from_errno(EPIPE));
    EXPECT_EQ(fixture.log().calls.size(), before + failing + 1);
  }
}

TEST(ConsoleReport, FailedWriteOfAResultIsReturned) {
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    SCOPED_TRACE(style_name(style));
    ScopedWriteLog fixture;
    fixture.log().fail_call = 0;
    fixture.log().fail_errno = ENOSPC;
    // Colour and time are both on, so the line consists of several pieces; an error in writing it
    // must still come back from test_finished.
    auto sink = make(style, cygwin_console(fixture.output()), timed({0, 0}, true));
    const auto written = sink->test_finished(result_of(kAlpha, kPassed, ms(1)));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), IoError::from_errno(ENOSPC));
  }
}

TEST(ConsoleReport, FailureMessageStartsALineOfItsOwn) {
  // The block is the output, then the message; output whose last line is
  // unterminated is ended first, or the message would continue it.
  const struct {
    std::string output;
    std::string failure;
    std::string block;
  } cases[] = {
      {"partial", "boom", "partial\nboom\n"},
      {"line\npartial", "boom", "line\npartial\nboom\n"},
      {"whole line\n", "boom", "whole line\nboom\n"},
      {"", "boom", "boom\n"},
      {"partial", "", "partial\n"},
  };
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    for (const auto& c : cases) {
      // The brackets build a std::string on the right first. Without them the expression would
      // begin by adding two pointers to char, which does not compile.
      SCOPED_TRACE(style_name(style) + (": " + c.output + "|" + c.failure));
      ScopedWriteLog fixture;
      auto sink = make(style, fixture, ReportSettings{});
      ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kFailed, {}, c.output, c.failure)));
      fixture.log().calls.clear();
      RunTally tally;
      tally.failed_count = 1;
      ASSERT_TRUE(sink->end_run(tally, Verdict::kFailure));
      const std::string all = fixture.log().joined();
      const std::string heading = "\n---- suite::alpha stdout ----\n";
      // The text is searched and not compared as a whole, because the terse style begins with a
      // newline that ends its row. The heading before the block and the "failures:" after it still
      // pin both ends, so one newline too many or too few makes the search fail.
      EXPECT_NE(all.find(heading + c.block + "\nfailures:\n    suite::alpha\n"), std::string::npos)
          << all;
    }
  }
}

TEST(ConsoleReport, SummaryShowsTheVerdictItIsGiven) {
  // The counts are the tally's; ok or FAILED is the verdict's alone: a run
  // without failed tests still fails when a worker died.
  const struct {
    // The sink is sent no results and no deaths, so no section precedes the summary, not even in
    // the row with one failed test. The line can thus be compared as a whole.
    std::uint64_t failed;
    Verdict verdict;
    const char* line;
  } cases[] = {
      {0, Verdict::kFailure,
       "\ntest result: FAILED. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
      {0, Verdict::kSuccess,
       "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
      {1, Verdict::kFailure,
       "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n"},
  };
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(style_name(style) + std::string(c.line));
      ScopedWriteLog fixture;
      auto sink = make(style, fixture, ReportSettings{});
      RunTally tally;
      tally.passed_count = 2;
      tally.failed_count = c.failed;
      ASSERT_TRUE(sink->end_run(tally, c.verdict));
      EXPECT_EQ(fixture.log().joined(), c.line);
    }
  }
}

// ---- a worker that died between tests -----------------------------------------

constexpr char kSegv[] = "terminated by signal 11 (SIGSEGV)";

TEST(ConsoleReport, WorkerDeathIsALineOfItsOwnWhenItHappens) {
  const struct {
    Style style;
    bool single_worker;
    // The death names the test the worker ran last, not the one now running. With one worker the
    // name of suite::beta is open at that moment, so a newline of its own comes first; with
    // several workers nothing is open and none is written.
    std::vector<std::string> calls;
  } cases[] = {
      // The pending name is ended; the test's result comes as a whole line.
      {Style::kPretty,
       true,
       {"test suite::alpha ... ", "ok\n", "test suite::beta ... ", "\n",
        "worker process died after running suite::alpha: " + std::string(kSegv) + "\n",
        "test suite::beta ... ok\n"}},
      {Style::kPretty,
       false,
       {"test suite::alpha ... ok\n",
        "worker process died after running suite::alpha: " + std::string(kSegv) + "\n",
        "test suite::beta ... ok\n"}},
      // The line of characters is ended; the next one starts afresh.
      {Style::kTerse,
       true,
       {".", "\n", "worker process died after running suite::alpha: " + std::string(kSegv) + "\n",
        "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(style_name(c.style) + std::string(c.single_worker ? " one worker" : ""));
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.single_worker = c.single_worker;
    auto sink = make(c.style, fixture, settings);
    ASSERT_TRUE(sink->test_started(kAlpha));
    ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
    // Started before the death is reported, so that the single worker case has an open name when
    // the message arrives. The terse style writes nothing for this start, and it is the "." of
    // kAlpha that must be ended there.
    ASSERT_TRUE(sink->test_started(kBeta));
    ASSERT_TRUE(sink->worker_died(kAlpha, kSegv));
    ASSERT_TRUE(sink->test_finished(result_of(kBeta, kPassed)));
    EXPECT_EQ(fixture.log().calls, c.calls);
  }
}

TEST(ConsoleReport, WorkerDeathIsColouredLikeAFailure) {
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    SCOPED_TRACE(style_name(style));
    ScopedWriteLog fixture;
    ReportSettings settings;
    settings.color = true;
    auto sink = make(style, cygwin_console(fixture.output()), settings);
    ASSERT_TRUE(sink->worker_died(kGamma, "exited with status 3"));
    RunTally tally;
    tally.passed_count = 1;
    // Drops the line written when the death was reported. What is left is the repetition in the
    // failures section, which carries the same colours.
    fixture.log().calls.clear();
    ASSERT_TRUE(sink->end_run(tally, Verdict::kFailure));
    // Only the words "worker process died" are red; the test's name and the reason stay plain. No
    // test failed here, so no list of names follows, and the FAILED below comes from the verdict.
    const std::string line =
        RED "worker process died" RESET " after running gamma: exited with status 3\n";
    EXPECT_EQ(fixture.log().joined(),
              "\nfailures:\n\n" + line +
                  "\ntest result: " RED "FAILED" RESET
                  ". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
  }
}

TEST(ConsoleReport, WorkerDeathsAreListedAgainInTheFailureSection) {
  // Within the section each death has a blank line before it, so the same text as in the live
  // report is set apart from its neighbours.
  const std::string deaths =
      "\nworker process died after running suite::beta: " + std::string(kSegv) + "\n" +
      "\nworker process died after running gamma: exited with status 3\n";
  const struct {
    bool with_failure;
    std::string section;
  } cases[] = {
      // Only deaths: the section has no names to list.
      {false, "\nfailures:\n" + deaths},
      // Deaths follow the failed tests' output, in the order they happened,
      // and precede the names.
      {true, "\nfailures:\n\n---- suite::alpha stdout ----\nout\nboom\n" + deaths +
                 "\nfailures:\n    suite::alpha\n"},
  };
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(style_name(style) + std::string(c.with_failure ? " with a failure" : ""));
      ScopedWriteLog fixture;
      auto sink = make(style, fixture, ReportSettings{});
      // This death comes before the failed test and the other one after it. The expected section
      // still puts the test's output first, so deaths are held apart from results and not mixed in
      // by time.
      ASSERT_TRUE(sink->worker_died(kBeta, kSegv));
      if (c.with_failure) {
        ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kFailed, {}, "out\n", "boom")));
      }
      ASSERT_TRUE(sink->worker_died(kGamma, "exited with status 3"));
      // Both deaths have been written once by now. With the log emptied, the comparison shows that
      // end_run lists them a second time.
      fixture.log().calls.clear();
      RunTally tally;
      // A death does not count as a failed test: with two deaths and no failed result the summary
      // says "0 failed" and yet FAILED.
      tally.failed_count = c.with_failure ? 1 : 0;
      ASSERT_TRUE(sink->end_run(tally, Verdict::kFailure));
      // The terse line was ended by the second death.
      EXPECT_EQ(fixture.log().joined(), c.section + "\ntest result: FAILED. 0 passed; " +
                                            (c.with_failure ? "1" : "0") +
                                            " failed; 0 ignored; 0 measured; 0 filtered out\n\n");
    }
  }
}

TEST(ConsoleReport, FailedWriteOfAWorkerDeathIsReturned) {
  for (const Style style : {Style::kPretty, Style::kTerse}) {
    SCOPED_TRACE(style_name(style));
    ScopedWriteLog fixture;
    // No name or row of characters is open, so the first write in either style is the death line
    // itself and not a newline that ends something.
    fixture.log().fail_call = 0;
    auto sink = make(style, fixture, ReportSettings{});
    const auto written = sink->worker_died(kAlpha, kSegv);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), IoError::from_errno(EPIPE));
  }
}

// ---- terse characters --------------------------------------------------------

TEST(TerseReport, OneCharacterPerResultFlushedAsWritten) {
  ScopedWriteLog fixture;
  // The time is not part of the terse style.
  auto sink = make(Style::kTerse, fixture, timed({0, 0}));
  ASSERT_TRUE(sink->begin_run(3, std::nullopt));
  ASSERT_TRUE(sink->test_started(kAlpha));
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed, ms(5))));
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kFailed, ms(5), "", "x")));
  ASSERT_TRUE(sink->test_finished(result_of(kGamma, kIgnored)));
  // Each character is a write of its own, so progress is visible at once. The third result
  // completes the run, but no counter appears, since that is written only after a full row of 88.
  // The row stays open because end_run was not called.
  EXPECT_EQ(fixture.log().calls, (std::vector<std::string>{"\nrunning 3 tests\n", ".", "F", "i"}));
}

TEST(TerseReport, CharactersAreColouredOnATerminal) {
  ScopedWriteLog fixture;
  ReportSettings settings;
  settings.color = true;
  auto sink = make(Style::kTerse, cygwin_console(fixture.output()), settings);
  ASSERT_TRUE(sink->test_finished(result_of(kAlpha, kPassed)));
  ASSERT_TRUE(sink->test_finished(result_of(kBeta, kFailed)));
  ASSERT_TRUE(sink->test_finished(result_of(kGamma, kIgnored)));
  // The colour, the character and the reset go out together in one write, so no state of colour is
  // left over between two results.
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{GREEN "." RESET, RED "F" RESET, YELLOW "i" RESET}));
}

// What the terse style writes for `count` results cycling through passed,
// passed, failed, ignored, followed by the summary of a run without sections.
std::string terse_run(std::uint64_t count) {
  ScopedWriteLog fixture;
  auto sink = make(Style::kTerse, fixture, ReportSettings{});
  // EXPECT is used here as well, because the function returns a value.
  EXPECT_TRUE(sink->begin_run(count, std::nullopt));
  const TestOutcome cycle[] = {kPassed, kPassed, kFailed, kIgnored};
  for (std::uint64_t i = 0; i < count; ++i) {
    EXPECT_TRUE(sink->test_finished(result_of(kAlpha, cycle[i % 4])));
  }
  // The tally stays at zero and the verdict is success whatever the results were, so the summary
  // is the same for each count and the caller can compare against one fixed text.
  RunTally tally;
  EXPECT_TRUE(sink->end_run(tally, Verdict::kSuccess));
  std::string all = fixture.log().joined();
  // The failures section depends on the count; only the lines matter here.
  const auto sections = all.find("\nfailures:\n");
  // From the third result on the run holds an "F", and with it a failures section. Everything from
  // its first heading up to the newline before "test result" is cut, which takes both headings and
  // the names. The newline that ends a partial row stands before the match and is kept.
  if (sections != std::string::npos) {
    all.erase(sections, all.find("\ntest result: ") - sections);
  }
  return all;
}

TEST(TerseReport, LinesOf88WithCountersAndAnEndedPartialLine) {
  const std::string cycle = "..Fi";
  // Builds the n characters expected from result number `from` on, in the same cycle that
  // terse_run uses. marks(88, 1) is "." because 88 is a multiple of 4, so each full row begins the
  // cycle anew.
  auto marks = [&](std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t i = from; i < from + n; ++i) s += cycle[i % 4];
    return s;
  };
  const std::string summary =
      "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n";
  // The counter ends a full row, so 88 results need no further newline, while 87 and 89 leave a
  // partial row that end_run has to end. The 200 results split into 88, 88 and 24: two counters,
  // and no third for the last row.
  const struct {
    std::uint64_t count;
    std::string lines;
  } cases[] = {
      {0, ""},
      {1, ".\n"},
      {87, marks(0, 87) + "\n"},
      {88, marks(0, 88) + " 88/88\n"},
      {89, marks(0, 88) + " 88/89\n" + marks(88, 1) + "\n"},
      {176, marks(0, 88) + " 88/176\n" + marks(88, 88) + " 176/176\n"},
      {200, marks(0, 88) + " 88/200\n" + marks(88, 88) + " 176/200\n" + marks(176, 24) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string header =
        c.count == 1 ? "\nrunning 1 test\n" : "\nrunning " + std::to_string(c.count) + " tests\n";
    EXPECT_EQ(terse_run(c.count), header + c.lines + summary);
  }
}

}  // namespace
}  // namespace proctor

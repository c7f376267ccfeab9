#include "report/console_report.h"

#include <gtest/gtest.h>

#include <memory>

#include "report/sink_fixture.h"

namespace proctor {
namespace {

using testing::ScopedWriteLog;

RunTally tally_with(Elapsed elapsed, bool show_output) {
  RunTally tally;
  tally.elapsed = elapsed;
  tally.show_output = show_output;
  return tally;
}

template <class Report>
std::unique_ptr<ReportSink> make(ScopedWriteLog& fixture, bool color) {
  return std::make_unique<Report>(ConsoleOutput(fixture.output(), std::nullopt), color);
}

TEST(ConsoleReport, RunIsTheSameInBothStylesOnePieceAWrite) {
  for (const bool terse : {false, true}) {
    SCOPED_TRACE(terse ? "terse" : "pretty");
    ScopedWriteLog fixture;
    auto sink = terse ? make<TerseReport>(fixture, true) : make<PrettyReport>(fixture, true);
    ASSERT_TRUE(sink->begin_run(0, std::nullopt));
    const auto verdict = sink->end_run(tally_with({0, 125000000}, false));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict.value(), Verdict::kSuccess);
    EXPECT_EQ(fixture.log().calls,
              (std::vector<std::string>{"\nrunning 0 tests\n", "\ntest result: ", "ok",
                                        ". 0 passed; 0 failed; 0 ignored; 0 measured; 0 "
                                        "filtered out",
                                        "; finished in 0.12s", "\n\n"}));
  }
}

TEST(ConsoleReport, HeaderNounAndSeed) {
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
    bool show_output;
    const char* text;
  } cases[] = {
      {{0, 375000000}, false,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
       "in 0.38s\n\n"},
      {{2, 500000000}, true,
       "\nsuccesses:\n\nsuccesses:\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 "
       "measured; 0 filtered out; finished in 2.50s\n\n"},
      {{0, 3000000}, false,
       "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished "
       "in 0.00s\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopedWriteLog fixture;
    auto sink = make<TerseReport>(fixture, false);
    ASSERT_TRUE(sink->end_run(tally_with(c.elapsed, c.show_output)));
    EXPECT_EQ(fixture.log().joined(), c.text);
  }
}

TEST(ConsoleReport, CountersAreReadFromTheTally) {
  ScopedWriteLog fixture;
  auto sink = make<PrettyReport>(fixture, false);
  RunTally tally;
  tally.passed_count = 1;
  tally.ignored_count = 3;
  tally.measured_count = 4;
  tally.filtered_out_count = 5;
  const auto verdict = sink->end_run(tally);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(fixture.log().joined(),
            "\ntest result: ok. 1 passed; 0 failed; 3 ignored; 4 measured; 5 filtered out\n\n");
}

TEST(ConsoleReport, FirstFailedWriteEndsTheOperation) {
  for (int failing = 0; failing < 6; ++failing) {
    SCOPED_TRACE(failing);
    ScopedWriteLog fixture;
    fixture.log().fail_call = failing;
    auto sink = make<PrettyReport>(fixture, false);
    const auto verdict = sink->end_run(tally_with({0, 0}, true));
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), IoError::from_errno(EPIPE));
    EXPECT_EQ(fixture.log().calls.size(), static_cast<std::size_t>(failing + 1));
  }
}

TEST(ConsoleReport, Listings) {
  const struct {
    bool terse;
    std::uint64_t tests, benchmarks;
    std::vector<std::string> calls;
  } cases[] = {
      {false, 0, 0, {"0 tests, 0 benchmarks\n"}},
      {false, 1, 1, {"\n", "1 test, 1 benchmark\n"}},
      {false, 2, 0, {"\n", "2 tests, 0 benchmarks\n"}},
      {true, 0, 0, {}},
      {true, 5, 5, {}},
  };
  for (const auto& c : cases) {
    ScopedWriteLog fixture;
    auto sink = c.terse ? make<TerseReport>(fixture, true) : make<PrettyReport>(fixture, true);
    ListTally tally;
    tally.test_entries = c.tests;
    tally.benchmark_entries = c.benchmarks;
    ASSERT_TRUE(sink->begin_discovery());
    ASSERT_TRUE(sink->end_discovery(tally));
    EXPECT_EQ(fixture.log().calls, c.calls);
  }
}

}  // namespace
}  // namespace proctor

#include <gtest/gtest.h>

#include "report/json_report.h"
#include "report/junit_report.h"
#include "report/sink_fixture.h"

namespace proctor {
namespace {

using testing::ScopedWriteLog;

TEST(JsonReport, EachEventIsOneWholeLineInOneWrite) {
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ListTally list;
  list.test_entries = 2;
  list.benchmark_entries = 3;
  list.ignored_entries = 1;
  ASSERT_TRUE(sink.begin_discovery());
  ASSERT_TRUE(sink.end_discovery(list));
  ASSERT_TRUE(sink.begin_run(0, 18446744073709551615ULL));
  RunTally run;
  run.elapsed = Elapsed{2, 0};
  const auto verdict = sink.end_run(run);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict.value(), Verdict::kSuccess);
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

TEST(JsonReport, FailedVerdictAndNoTime) {
  ScopedWriteLog fixture;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  RunTally run;
  run.total_count = 1;
  run.failed_count = 1;
  const auto verdict = sink.end_run(run);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict.value(), Verdict::kFailure);
  EXPECT_EQ(fixture.log().joined(),
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
            "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n");
}

TEST(JsonReport, WriteErrorIsReturned) {
  ScopedWriteLog fixture;
  fixture.log().fail_call = 0;
  JsonReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  const auto started = sink.begin_run(0, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), IoError::from_errno(EPIPE));
}

TEST(JunitReport, DocumentOnOneLineDeliveredAtItsNewline) {
  ScopedWriteLog fixture;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ASSERT_TRUE(sink.begin_run(3, 9));
  RunTally run;
  run.total_count = 3;
  run.failed_count = 1;
  run.ignored_count = 2;
  run.elapsed = Elapsed{1, 0};
  const auto verdict = sink.end_run(run);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict.value(), Verdict::kFailure);
  EXPECT_EQ(fixture.log().calls,
            (std::vector<std::string>{
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
                "package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"3\" "
                "skipped=\"2\" ><system-out/><system-err/></testsuite></testsuites>\n"}));
}

TEST(JunitReport, FailedDeliveryIsReportedByEndRun) {
  ScopedWriteLog fixture;
  fixture.log().fail_call = 0;
  fixture.log().fail_errno = ENOSPC;
  JunitReport sink(ConsoleOutput(fixture.output(), std::nullopt));
  ASSERT_TRUE(sink.begin_run(0, std::nullopt));
  const auto verdict = sink.end_run(RunTally{});
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error(), IoError::from_errno(ENOSPC));
}

}  // namespace
}  // namespace proctor

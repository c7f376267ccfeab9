// How a test executable ends (tests/e2e/teardown): like a C++ program that
// returns from main, its exit handlers and static destructors run once,
// after the report is complete, whether its tests run in workers or in the
// harness's process; workers never run them, and a run ended by a signal
// ends as the signal ends any process.
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "support/process.h"

#ifndef PROCTOR_TEARDOWN_TESTS
#error "PROCTOR_TEARDOWN_TESTS must name the executable of the teardown tests"
#endif

namespace proctor::testing {
namespace {

constexpr char kTeardown[] = "exit handler\nstatic destructor\n";

ProcessResult run_suite(std::vector<std::string> args, std::vector<std::string> env = {}) {
  ChildProcess child;
  child.program = PROCTOR_TEARDOWN_TESTS;
  child.args = {child.program};
  child.args.insert(child.args.end(), args.begin(), args.end());
  child.env = std::move(env);
  child.env.emplace_back("PATH=/usr/bin:/bin");
  return run_process(child);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Teardown, ExitHandlersAndStaticDestructorsRunOnceAfterTheReport) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string report_end;
  } cases[] = {
      {"one worker",
       {"--test-threads", "1", "passes"},
       {},
       0,
       "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
       "finished in Ts\n\n"},
      {"two workers and a failure",
       {"--test-threads", "2", "pass", "fails"},
       {},
       101,
       "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
       "finished in Ts\n\n"},
      {"in the harness's process",
       {"-Z", "unstable-options", "--force-run-in-process", "pass", "fails"},
       {kUnstable},
       101,
       "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
       "finished in Ts\n\n"},
      {"a listing", {"--list", "pass"}, {}, 0, "2 tests, 0 benchmarks\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = run_suite(c.args, c.env);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = mask_finished_time(r.out);
    EXPECT_EQ(occurrences(out, kTeardown), 1U) << out;
    EXPECT_TRUE(out.ends_with(c.report_end + kTeardown)) << out;
  }
}

TEST(Teardown, ARunEndedBySignalRunsNoneOfThem) {
  const ProcessResult r = run_suite({"--test-threads", "1", "--exact", "teardown::passes",
                                     "teardown::interrupts_the_harness", "teardown::passes_too"});
  EXPECT_EQ(r.signal, SIGINT) << r.out << r.err;
  EXPECT_EQ(r.out.find("exit handler"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("static destructor"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("test result: FAILED."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace proctor::testing

// Runs the tests of fixture_tests.cc in real worker processes and checks
// every event the runner reports.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "run/report_end.h"
#include "run/runner.h"
#include "support/process.h"

namespace proctor {
namespace {

// Collects the linked tests on the first call and keeps them in a function-local static. Plans
// hold pointers to its entries, so the registry has to stay at one address for as long as a plan
// is in use.
const Registry& registry() {
  static const Registry linked = [] {
    auto collected = collect_linked_tests();
    if (!collected.has_value()) {
      // An exception leaves the static uninitialised, so the next caller tries the collection
      // again, and the message reaches the test that asked for the registry.
      throw std::runtime_error(collected.error().message());
    }
    // The value is part of a local object, so a plain return would copy it; the move hands its
    // contents to the static.
    return std::move(collected.value());
  }();
  return linked;
}

// Linear search by full name, such as "fixture::passes". The result refers into the static
// registry, which is why plan_of may store its address.
const TestEntry& entry(std::string_view name) {
  for (const auto& test : registry().tests()) {
    if (test.name == name) return test;
  }
  // A misspelt name ends the calling test with a message instead of putting a bad pointer into a
  // plan.
  throw std::runtime_error("no test named " + std::string(name));
}

std::string fixture(std::string_view name) { return "fixture::" + std::string(name); }

// A plan of the named fixture tests in the given order; ignored tests are
// reported without running.
RunPlan plan_of(const std::vector<std::string_view>& names, std::size_t threads) {
  RunPlan plan;
  for (const auto name : names) {
    const TestEntry& test = entry(fixture(name));
    // The second member says whether the test is to run, so an ignored test stays in the plan and
    // is still reported. A name given twice makes two plan items that point to the same entry.
    plan.tests.push_back({&test, !test.ignored});
  }
  // This is an upper bound on workers, not a promise: a plan with two runnable tests and a bound
  // of 8 is expected to start two.
  plan.workers = threads;
  return plan;
}

// "path:line: " of the first line of a fixture test's body.
std::string body_site(std::string_view name) {
  const TestEntry& test = entry(fixture(name));
  return std::string(test.source_path) + ':' + std::to_string(test.start_line + 1) + ": ";
}

// "path:line: " of a fixture test's definition.
std::string test_site(std::string_view name) {
  const TestEntry& test = entry(fixture(name));
  // Used for an uncaught exception, which is expected to be reported at the definition of the test
  // and not at a line of its body.
  return std::string(test.source_path) + ':' + std::to_string(test.start_line) + ": ";
}

// "path:line" of a fixture test's definition.
std::string test_place(std::string_view name) {
  const TestEntry& test = entry(fixture(name));
  // Has no trailing ": " because the place ends its line in the "last check reached" message, with
  // nothing after it.
  return std::string(test.source_path) + ':' + std::to_string(test.start_line);
}

std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  // Linux lists the children per thread. The main thread's id equals the process id, so this path
  // names the children that the main thread forked; grandchildren do not appear. If the file
  // cannot be opened the result is empty.
  std::ifstream file("/proc/self/task/" + std::to_string(getpid()) + "/children");
  pid_t pid = 0;
  while (file >> pid) children.push_back(pid);
  return children;
}

// With WNOHANG, waitpid returns 0 while a child is still running and a pid when one has ended
// unreaped, so either kind of leftover fails the first check. Only a process without children gets
// -1 with ECHILD.
void expect_no_children() {
  // Cleared first so that an ECHILD left over from an earlier call cannot satisfy the second
  // check.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a process of the run is still around";
  EXPECT_EQ(errno, ECHILD);
}

struct Event {
  // The order of the kinds matters: sequence() uses the value as an index into its table of
  // prefixes, so a new kind needs an entry there at the same position.
  enum Kind { kStarted, kFinished, kStillRunning, kMeasured, kWorkerDied } kind;
  std::string name;
  // Carries information for kFinished events; the other kinds leave or pass a filler value here.
  // The defaults on this and the later members let a start be written with just a kind and a name.
  TestOutcome outcome = TestOutcome::kPassed;
  std::string failure{};
  std::string output{};
  Elapsed duration{};
  // Set by bench_finished alone, so a value here marks a benchmark that produced figures.
  std::optional<BenchSummary> summary{};
};

// The start and the end of each of `names`, one after the other.
std::vector<std::string> started_and_ended(const std::vector<std::string_view>& names) {
  std::vector<std::string> sequence;
  for (const std::string_view name : names) {
    sequence.push_back("start " + fixture(name));
    sequence.push_back("end " + fixture(name));
  }
  return sequence;
}

// Turns each callback into an Event that owns its strings, so the tests can examine them after
// run_tests has returned. All callbacks go through record(), which keeps the order of arrival;
// finished_by_name() and sequence() are two views of that one list.
class Recorder : public RunObserver {
 public:
  std::vector<Event> events;
  /// Consulted after each event; an error stops the run.
  std::function<Result<void>(const Event&)> hook;
  /// The children of this process when the first test started.
  std::optional<std::size_t> workers_at_first_start;

  Result<void> test_started(const TestEntry& entry) override {
    // Sampled once, before the first start is recorded. It counts every child the main thread has
    // at that moment, so a process forked by the test itself would be included. A run that starts
    // no worker yields 0, while a run without any start leaves it empty.
    if (!workers_at_first_start) workers_at_first_start = children_of_this_process().size();
    return record({Event::kStarted, std::string(entry.name)});
  }
  Result<void> test_finished(const TestResult& result) override {
    return record({Event::kFinished, std::string(result.entry->name), result.outcome,
                   result.failure, result.output, result.duration});
  }
  Result<void> test_still_running(const TestEntry& entry) override {
    return record({Event::kStillRunning, std::string(entry.name)});
  }
  Result<void> bench_finished(const TestEntry& entry, const BenchSummary& summary,
                              Elapsed duration) override {
    // The outcome and the two empty strings only fill the positions before duration and summary. A
    // measured benchmark is told apart by its kind.
    return record({Event::kMeasured, std::string(entry.name), TestOutcome::kPassed, "", "",
                   duration, summary});
  }
  /// The last test is the event's name, how the worker ended its failure.
  Result<void> worker_died(const TestEntry& last_test, std::string_view how) override {
    return record(
        {Event::kWorkerDied, std::string(last_test.name), TestOutcome::kFailed, std::string(how)});
  }

  // Looks at kFinished events only, so a successfully measured benchmark is absent from the map. A
  // name that finished twice fails the expectation and keeps its first event; tests whose plan
  // repeats a name therefore walk `events` or use sequence().
  std::map<std::string, Event> finished_by_name() const {
    std::map<std::string, Event> finished;
    for (const auto& event : events) {
      if (event.kind == Event::kFinished) {
        EXPECT_TRUE(finished.emplace(event.name, event).second) << event.name << " twice";
      }
    }
    return finished;
  }

  std::vector<std::string> sequence() const {
    // Indexed by Event::Kind: kStarted is 0 and gives "start ", kMeasured is 3 and gives "measured
    // ".
    static constexpr const char* kKinds[] = {"start ", "end ", "note ", "measured ", "died "};
    std::vector<std::string> lines;
    for (const auto& event : events) lines.push_back(kKinds[event.kind] + event.name);
    return lines;
  }

 private:
  Result<void> record(Event event) {
    // Stored before the hook is consulted, so the event that makes the hook return an error is
    // still in the list. The hook reads it from there, since the parameter has been moved from.
    events.push_back(std::move(event));
    // Without a hook every event succeeds and the run goes on.
    return hook ? hook(events.back()) : Result<void>();
  }
};

// One row of a table that serves twice: plan_for takes the names from it and expect_results
// compares the outcome. The name lacks the "fixture::" prefix, which both of them add.
struct Expected {
  std::string_view name;
  TestOutcome outcome;
  std::string failure;
  std::string output;  ///< with passed output kept
};

// What fixture::writes_bytes writes: a NUL and bytes that are not UTF-8.
const std::string kBytes("nul\0 and \xff\xfe bytes\n", 18);

const TestOutcome kPass = TestOutcome::kPassed;
const TestOutcome kFail = TestOutcome::kFailed;
const TestOutcome kIgnore = TestOutcome::kIgnored;

// Every kind of ending, in an order that has fresh workers, closed and
// redirected descriptors and deaths follow each other.
std::vector<Expected> mixed_plan() {
  // Built on each call because body_site and its relatives read paths and line numbers from the
  // registry. The order carries meaning: prints_to_stdout follows closes_stdout, so a worker whose
  // descriptor 1 stayed closed would lose the "stdout works" line, and most crashes are followed
  // by a test that needs a new worker.
  return {
      {"passes", kPass, "", ""},
      {"closes_stdout", kPass, "", "stderr still open\n"},
      {"prints_to_stdout", kPass, "", "stdout works\n"},
      {"redirects_stdout", kPass, "", ""},
      {"interleaves_output", kPass, "", "out 1\nerr 1\nout 2\nstderr stdio\ncout printf"},
      {"raises_segv", kFail, "terminated by signal 11 (SIGSEGV)", ""},
      {"reads_stdin", kPass, "", ""},
      {"ignored", kIgnore, "", ""},
      {"exits_0_midway", kFail, "exited with status 0 before the test finished", "before exit\n"},
      {"fails_eq", kFail,
       body_site("fails_eq") +
           "assertion failed: std::string(\"left\") == \"right\"\n   left: \"left\"\n  right: "
           "\"right\"",
       ""},
      {"exits_3", kFail, "exited with status 3 before the test finished", ""},
      {"forks_and_returns", kPass, "", ""},
      {"throws", kFail, test_site("throws") + "uncaught exception of type std::runtime_error: boom",
       ""},
      {"aborts", kFail, "terminated by signal 6 (SIGABRT)", ""},
      {"writes_bytes", kPass, "", kBytes},
      // It crashes inside its check, which is the place it was last seen.
      {"overflows_stack", kFail,
       "terminated by signal 11 (SIGSEGV)\n   last check reached: " + test_place("overflows_stack"),
       ""},
      {"should_fail_any", kPass, "", ""},
      {"should_fail_text", kPass, "", ""},
      {"should_fail_other_text", kFail,
       "the test failed, but its message does not contain \"overflow\"; the message was:\n" +
           body_site("should_fail_other_text") + "explicit failure: underflow",
       ""},
      {"should_fail_but_passes", kFail, "the test passed, but it was expected to fail", ""},
      {"should_fail_but_aborts", kFail, "terminated by signal 6 (SIGABRT)", ""},
      {"fails_assert", kFail,
       body_site("fails_assert") + "assertion failed: 1 + 1 == 3\n   left: 2\n  right: 3", ""},
      {"fails_explicitly", kFail, body_site("fails_explicitly") + "explicit failure: gave up", ""},
      {"swallows_its_failure", kFail,
       body_site("swallows_its_failure") + "assertion failed: 2 < 1\n   left: 2\n  right: 1", ""},
      {"ignored_should_fail", kIgnore, "", ""},
      {"passes_too", kPass, "", ""},
  };
}

RunPlan plan_for(const std::vector<Expected>& expected, std::size_t threads) {
  std::vector<std::string_view> names;
  for (const auto& e : expected) names.push_back(e.name);
  // The views are needed only during this call, as the plan keeps pointers to registry entries and
  // not the names.
  return plan_of(names, threads);
}

// Compares without regard to order, so it fits runs with several workers. The equal size together
// with a successful lookup of every row means that nothing extra finished, provided the rows have
// distinct names. `with_output` has to match the plan's keep_passed_output.
void expect_results(const Recorder& recorder, const std::vector<Expected>& expected,
                    bool with_output) {
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.size(), expected.size());
  for (const auto& e : expected) {
    const auto it = finished.find(fixture(e.name));
    if (it == finished.end()) {
      ADD_FAILURE() << e.name << " was not reported";
      // Goes on to the next row, since there is no event to compare and the remaining rows are
      // still worth checking.
      continue;
    }
    EXPECT_EQ(it->second.outcome, e.outcome) << e.name << ": " << it->second.failure;
    // A worker that had run a test before the one it died in names it;
    // which one depends on how the tests fell to the workers.
    static const std::regex kEarlierTest(
        "\nthe worker process had run fixture::\\w+ before this test$");
    // Removes the note about an earlier test before comparing. "terminated by signal 6 (SIGABRT)"
    // followed by the line "the worker process had run fixture::throws before this test" is
    // reduced to its first line.
    EXPECT_EQ(std::regex_replace(it->second.failure, kEarlierTest, ""), e.failure) << e.name;
    // A failed test keeps its output whatever the plan says. With keep off, exits_0_midway still
    // has to show "before exit", while prints_to_stdout has to show nothing.
    const bool output_kept = with_output || e.outcome == kFail;
    EXPECT_EQ(it->second.output, output_kept ? e.output : "") << e.name;
    if (e.outcome == kIgnore) {
      // An ignored test is reported without running, so its duration has to be exactly zero.
      EXPECT_EQ(it->second.duration, Elapsed{}) << e.name;
    }
  }
}

// Each test starts once, before it ends; returns the most tests that ever
// ran at once.
std::size_t check_lifecycles(const Recorder& recorder) {
  // Per name: 0 means not seen yet, 1 started, 2 ended. Looking up a new name creates it as 0. A
  // plan that repeats a name would be taken for a test started twice, so this helper needs
  // distinct names.
  std::map<std::string, int> state;
  std::size_t running = 0;
  std::size_t most = 0;
  for (const auto& event : recorder.events) {
    int& s = state[event.name];
    switch (event.kind) {
      case Event::kStarted:
        EXPECT_EQ(s, 0) << event.name << " started twice";
        s = 1;
        // Ignored tests are recognised by their name and left out, as they start and end without
        // occupying a worker. For start a, start b, end a, start c the count goes 1, 2, 1, 2 and
        // the result is 2.
        if (event.name.find("ignored") == std::string::npos) most = std::max(most, ++running);
        break;
      case Event::kFinished:
      case Event::kMeasured:
        EXPECT_EQ(s, 1) << event.name << " ended without a start";
        s = 2;
        // Has to use the same name test as the increment above. Otherwise an ignored test would
        // lower a count it never raised, and the unsigned value could wrap.
        if (event.name.find("ignored") == std::string::npos) --running;
        break;
      case Event::kStillRunning: EXPECT_EQ(s, 1) << event.name << " noted while not running"; break;
      case Event::kWorkerDied:
        // This event stands for a death between tests, so the last test of the worker must already
        // have ended. A death during a test is reported as that test's failure instead.
        EXPECT_EQ(s, 2) << event.name << " named as a dead worker's last test before it ended";
        break;
    }
  }
  return most;
}

TEST(LinkedRegistry, HoldsTheFixtureTestsByFullName) {
  std::vector<std::string_view> names;
  for (const auto& test : registry().tests()) names.push_back(test.name);
  const std::vector<std::string_view> expected = {
      "fixture::aborts",
      "fixture::anonymous",
      "fixture::arms_a_timer",
      "fixture::bench_fails_assert",
      "fixture::bench_ignored",
      "fixture::bench_never_iterates",
      "fixture::bench_prints",
      "fixture::bench_raises_segv",
      "fixture::bench_runs_alone",
      "fixture::bench_sums",
      "fixture::bench_swallows_its_routines_throw",
      "fixture::changes_its_process",
      "fixture::closes_stdout",
      "fixture::exits_0_midway",
      "fixture::exits_3",
      "fixture::fails_assert",
      "fixture::fails_eq",
      "fixture::fails_explicitly",
      "fixture::forks_and_returns",
      "fixture::ignored",
      "fixture::ignored_should_fail",
      "fixture::inner::nested",
      "fixture::interleaves_output",
      "fixture::leaves_a_chatty_child",
      "fixture::leaves_a_crashing_thread",
      "fixture::leaves_a_grandchild",
      "fixture::leaves_a_grandchild_and_aborts",
      "fixture::leaves_a_grandchild_then_sleeps",
      "fixture::overflows_stack",
      "fixture::passes",
      "fixture::passes_too",
      "fixture::prints_lots",
      "fixture::prints_megabytes",
      "fixture::prints_then_aborts",
      "fixture::prints_to_stdout",
      "fixture::raises_segv",
      "fixture::reads_stdin",
      "fixture::redirects_stdout",
      "fixture::resumes_the_harness_then_sleeps",
      "fixture::sees_a_fresh_process",
      "fixture::sees_no_harness_descriptor",
      "fixture::should_fail_any",
      "fixture::should_fail_but_aborts",
      "fixture::should_fail_but_passes",
      "fixture::should_fail_other_text",
      "fixture::should_fail_text",
      "fixture::signals_its_group",
      "fixture::sleeps_100ms",
      "fixture::sleeps_20s",
      "fixture::sleeps_300ms",
      "fixture::stops_and_interrupts_the_harness",
      "fixture::stops_itself",
      "fixture::swallows_its_failure",
      "fixture::throws",
      "fixture::uses_its_process",
      "fixture::writes_bytes",
      "fixture::writes_over_shared_memory",
      "fixture::writes_then_returns",
      "fixture::writes_until_it_cannot",
      "top_level",
  };
  // Compares order as well as content, and the expected list is sorted by name. A test added to
  // the fixtures has to be entered here at its sorted place.
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(registry().integration_suite());

  const TestEntry& ignored = entry("fixture::ignored_should_fail");
  EXPECT_TRUE(ignored.ignored);
  EXPECT_TRUE(ignored.should_fail);
  EXPECT_EQ(ignored.expected_failure, "it ran");
  EXPECT_TRUE(ignored.source_path.ends_with("tests/runner/fixture_tests.cc"));
  const TestEntry& plain = entry("fixture::passes");
  EXPECT_FALSE(plain.ignored || plain.should_fail || plain.benchmark);
  // Depends on "passes" standing above "ignored_should_fail" in the fixture source; moving either
  // of them can break this.
  EXPECT_LT(plain.start_line, ignored.start_line);
  EXPECT_NE(plain.body, nullptr);
  // A test has a body and no bench_body; the checks on bench_ignored below want the opposite for a
  // benchmark.
  EXPECT_EQ(plain.bench_body, nullptr);

  for (const auto& test : registry().tests()) {
    // The "bench_" prefix has to agree with the benchmark flag, because expect_measured_alone
    // recognises benchmarks by that prefix.
    EXPECT_EQ(test.benchmark, test.name.starts_with("fixture::bench_")) << test.name;
  }
  const TestEntry& bench = entry("fixture::bench_ignored");
  EXPECT_TRUE(bench.ignored);
  EXPECT_FALSE(bench.should_fail);
  EXPECT_EQ(bench.body, nullptr);
  EXPECT_NE(bench.bench_body, nullptr);
  EXPECT_TRUE(bench.source_path.ends_with("tests/runner/fixture_tests.cc"));
}

TEST(WorkerRun, OneWorkerReportsEachTestInStartOrder) {
  const auto expected = mixed_plan();
  // With one worker the tests cannot overlap, so the exact sequence of starts and ends can be
  // compared, and not merely the set of results.
  RunPlan plan = plan_for(expected, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();

  std::vector<std::string> sequence;
  for (const auto& e : expected) {
    sequence.push_back("start " + fixture(e.name));
    sequence.push_back("end " + fixture(e.name));
  }
  EXPECT_EQ(recorder.sequence(), sequence);
  expect_results(recorder, expected, true);
  // Also shows that the worker already exists when the first start is reported.
  EXPECT_EQ(recorder.workers_at_first_start, 1u);
}

TEST(WorkerRun, SeveralWorkersReportEveryTestWithItsOwnOutput) {
  const auto expected = mixed_plan();
  for (const bool keep : {true, false}) {
    RunPlan plan = plan_for(expected, 3);
    plan.keep_passed_output = keep;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    expect_no_children();
    expect_results(recorder, expected, keep);
    // All three workers have to be busy at the same moment at some point in the run; a runner that
    // used them in turn would return a smaller peak.
    EXPECT_EQ(check_lifecycles(recorder), 3u);
    EXPECT_EQ(recorder.workers_at_first_start, 3u);
  }
}

TEST(WorkerRun, NeverStartsMoreWorkersThanTestsToRun) {
  RunPlan plan = plan_of({"ignored", "passes", "ignored_should_fail", "passes_too"}, 8);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  // Two of the four tests are ignored, so two runnable ones remain and a bound of 8 must not lead
  // to more than two workers.
  EXPECT_EQ(recorder.workers_at_first_start, 2u);
  EXPECT_EQ(recorder.finished_by_name().size(), 4u);
}

TEST(WorkerRun, TestsNotRunTakeTheirTurnWithoutAWorker) {
  {
    // One worker makes the place of the ignored tests certain: each is reported at its own
    // position in the plan, not gathered at either end.
    RunPlan plan = plan_of({"ignored", "passes", "ignored_should_fail", "passes_too"}, 1);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    EXPECT_EQ(recorder.sequence(),
              (std::vector<std::string>{"start fixture::ignored", "end fixture::ignored",
                                        "start fixture::passes", "end fixture::passes",
                                        "start fixture::ignored_should_fail",
                                        "end fixture::ignored_should_fail",
                                        "start fixture::passes_too", "end fixture::passes_too"}));
  }
  {
    RunPlan plan = plan_of({"ignored", "ignored_should_fail"}, 4);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // An empty optional does not equal 0, so this requires that a start was reported and that no
    // worker existed at that time.
    EXPECT_EQ(recorder.workers_at_first_start, 0u);
    const auto finished = recorder.finished_by_name();
    ASSERT_EQ(finished.size(), 2u);
    for (const auto& [name, event] : finished) EXPECT_EQ(event.outcome, kIgnore) << name;
  }
  {
    // Included, an ignored test runs like any other.
    RunPlan plan = plan_of({"ignored", "ignored_should_fail"}, 2);
    // Overrides what plan_of derived from the ignored flag; the entries in the registry stay as
    // they are.
    for (auto& test : plan.tests) test.run = true;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    const auto finished = recorder.finished_by_name();
    EXPECT_EQ(finished.at("fixture::ignored").outcome, kFail);
    EXPECT_EQ(finished.at("fixture::ignored").failure,
              body_site("ignored") + "explicit failure: an ignored test ran");
    EXPECT_EQ(finished.at("fixture::ignored_should_fail").outcome, kPass);
  }
  {
    Recorder recorder;
    // An empty plan is a successful run that reports nothing.
    ASSERT_TRUE(run_tests(RunPlan{}, recorder));
    EXPECT_TRUE(recorder.events.empty());
  }
  expect_no_children();
}

TEST(WorkerOutput, KeepsTheLimitAndSaysHowMuchWasLeftOut) {
  RunPlan plan = plan_of({"prints_lots", "prints_megabytes", "interleaves_output"}, 2);
  plan.keep_passed_output = true;
  // prints_lots writes 300000 bytes, so 300000 - 100000 = 200000 are left out. prints_megabytes
  // writes 8 MiB, which is 8388608, so 8288608 are left out. interleaves_output stays below the
  // limit and gets no notice.
  plan.output_limit = 100000;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at("fixture::prints_lots").output,
            std::string(100000, 'x') + "\n[output truncated: 200000 bytes left out]\n");
  EXPECT_EQ(finished.at("fixture::prints_megabytes").output,
            std::string(100000, 'y') + "\n[output truncated: 8288608 bytes left out]\n");
  EXPECT_EQ(finished.at("fixture::interleaves_output").output,
            "out 1\nerr 1\nout 2\nstderr stdio\ncout printf");
}

TEST(WorkerOutput, ATestThatNeverStopsWritingIsStoppedAtTheBound) {
  // Its writes fail once its capture file reached the bound (64 MiB here),
  // not at 512 MiB; its worker ends after it, and the next test's output
  // is its own.
  RunPlan plan = plan_of({"writes_until_it_cannot", "prints_to_stdout"}, 1);
  plan.keep_passed_output = true;
  plan.output_limit = 1000;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  const auto finished = recorder.finished_by_name();
  const std::string output = finished.at(fixture("writes_until_it_cannot")).output;
  // The notice says "more than" because writing was cut off at the bound: how much the test would
  // have written is unknown, unlike in the exact counts of the test above.
  const std::string start = std::string(1000, 'w') + "\n[output truncated: more than ";
  // The number is parsed from the position where this prefix ends, so the test has to stop here if
  // the prefix differs.
  ASSERT_EQ(output.substr(0, start.size()), start) << output.substr(1000);
  // Parsing stops at the first character that is not a digit, so the words after the number do no
  // harm.
  const std::uint64_t left_out = std::stoull(output.substr(start.size()));
  // At the bound of 64 MiB, 67108864 bytes, less the 1000 that were kept, at least 67107864 are
  // missing. The upper limit shows that the test did not get as far as its own 512 MiB.
  EXPECT_GE(left_out, (std::uint64_t{64} << 20) - 1000);
  EXPECT_LT(left_out, std::uint64_t{512} << 20);
  EXPECT_EQ(finished.at(fixture("prints_to_stdout")).output, "stdout works\n");
}

TEST(WorkerOutput, MegabytesFlowWhileOtherWorkersRun) {
  // Three workers for four tests, so the large outputs are collected while other tests run. The
  // plan leaves output_limit alone, which means the default has to let the whole 8 MiB through.
  RunPlan plan = plan_of({"prints_megabytes", "prints_lots", "sleeps_300ms", "writes_bytes"}, 3);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at("fixture::prints_megabytes").output, std::string(8 << 20, 'y'));
  EXPECT_EQ(finished.at("fixture::prints_lots").output, std::string(300000, 'x'));
  EXPECT_EQ(finished.at("fixture::writes_bytes").output, kBytes);
}

// Points descriptors 1 and 2 of this process at a file while it lives.
class RedirectedStandardStreams {
 public:
  explicit RedirectedStandardStreams(const std::string& path) {
    // Text already buffered in stdio belongs to the old destination and has to leave before the
    // descriptors change. The destructor flushes for the same reason, so that text written
    // meanwhile goes to the file.
    std::fflush(nullptr);
    // The originals have to be duplicated before dup2 replaces them, or there would be nothing to
    // go back to.
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    // Both descriptors become duplicates of one open file and share its position, so text sent to
    // 1 and 2 lands in the order it was written.
    dup2(file, 1);
    dup2(file, 2);
    // Descriptors 1 and 2 keep the file open, so the extra one can go.
    close(file);
  }
  ~RedirectedStandardStreams() {
    std::fflush(nullptr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
  }

 private:
  // Duplicates of the original descriptors 1 and 2. This object owns them and closes them once it
  // has put them back.
  int saved_out_;
  int saved_err_;
};

TEST(WorkerOutput, WithoutCaptureTestsWriteToTheHarnessDescriptors) {
  testing::TempDir dir;
  RunPlan plan = plan_of({"interleaves_output", "fails_explicitly"}, 1);
  plan.capture = false;
  plan.keep_passed_output = true;
  Recorder recorder;
  {
    // The inner block ends the redirection before the file is read: the destructor flushes what is
    // left, and the test framework's own messages go to the real output again.
    const RedirectedStandardStreams redirected(dir.file("out"));
    ASSERT_TRUE(run_tests(plan, recorder));
  }
  expect_no_children();
  // Without capture there is nothing to keep, so keep_passed_output has no effect here and the
  // failed test has empty output too.
  for (const auto& [name, event] : recorder.finished_by_name()) EXPECT_EQ(event.output, "");
  // The file holds the text of interleaves_output alone. The message of fails_explicitly travels
  // in its result and must not show up on the streams.
  EXPECT_EQ(testing::read_file(dir.file("out")), "out 1\nerr 1\nout 2\nstderr stdio\ncout printf");
}

std::vector<pid_t> grandchildren_in(const std::string& output) {
  std::vector<pid_t> pids;
  std::istringstream lines(output);
  std::string word;
  pid_t pid = 0;
  // Reads pairs of a word and a number and stops at the first pair that does not fit. "grandchild
  // 4711" gives the pid 4711; pairs with another first word are skipped.
  while (lines >> word >> pid) {
    if (word == "grandchild") pids.push_back(pid);
  }
  return pids;
}

TEST(WorkerProcesses, LingeringGrandchildrenDoNotHoldUpTheRun) {
  RunPlan plan = plan_of(
      {"leaves_a_grandchild", "leaves_a_grandchild_and_aborts", "passes", "prints_to_stdout"}, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto took = std::chrono::steady_clock::now() - start;
  expect_no_children();

  const auto finished = recorder.finished_by_name();
  const Event& lingering = finished.at("fixture::leaves_a_grandchild");
  const Event& aborted = finished.at("fixture::leaves_a_grandchild_and_aborts");
  // The pids come from the captured output, which is why the plan keeps the output of passed
  // tests.
  std::vector<pid_t> grandchildren = grandchildren_in(lingering.output);
  const auto more = grandchildren_in(aborted.output);
  grandchildren.insert(grandchildren.end(), more.begin(), more.end());
  // The grandchildren sleep for 20 seconds with the worker's descriptors;
  // they are ended with their worker, at the latest when the run ends (a
  // zombie waiting for its new parent to reap it is ended too).
  for (const pid_t pid : grandchildren) {
    // The first three fields are the pid, the command in parentheses and the state letter. If the
    // process is gone the file cannot be opened, the stream fails and the check below accepts
    // that.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, command, state;
    stat >> pid_field >> command >> state;
    EXPECT_TRUE(!stat || state == "Z") << "grandchild " << pid << " outlived the run: " << state;
    // Cleans up when the expectation above has failed, so that a grandchild does not sleep on
    // after the test.
    kill(pid, SIGKILL);
  }
  // Half of the 20 seconds the grandchildren sleep: a run that waited for them to close their
  // descriptors would exceed it.
  EXPECT_LT(took, std::chrono::seconds(10));
  // Without this the loop above could pass by having no pid to look at.
  EXPECT_EQ(grandchildren.size(), 2u);
  EXPECT_EQ(lingering.outcome, kPass);
  EXPECT_EQ(aborted.outcome, kFail);
  // The grandchild was left running, so the next test has a fresh worker.
  EXPECT_EQ(aborted.failure, "terminated by signal 6 (SIGABRT)");
  EXPECT_EQ(finished.at("fixture::passes").outcome, kPass);
  EXPECT_EQ(finished.at("fixture::prints_to_stdout").output, "stdout works\n");
}

// How the harness is stopped from outside, and whether the signal goes to
// its whole process group (a Ctrl-C at a terminal) or to it alone.
struct HarnessStop {
  int signal;
  bool whole_group;
};

// The test framework finds this overload through the namespace of HarnessStop and uses it to show
// the parameter in its messages, so it has to stay in the same namespace.
void PrintTo(const HarnessStop& stop, std::ostream* out) {
  *out << sigabbrev_np(stop.signal) << (stop.whole_group ? " to the group" : " to the harness");
}

class HarnessDeath : public ::testing::TestWithParam<HarnessStop> {};

// Reported by the supervisor process through its exit status.
enum SupervisorVerdict {
  kAllGone = 0,
  kNoStart = 1,
  kHarnessSurvived = 2,
  kWrongWorkerCount = 3,
  kWorkerLingered = 4,
};

// Runs in a forked child, where a failed expectation would be noted only in that child's copy of
// the test framework. It therefore answers with an exit status. It leaves through _exit so that
// exit handlers and stdio buffers inherited from the parent are not run or written a second time.
[[noreturn]] void supervise(HarnessStop stop) {
  // Orphaned workers come to this process, which can then see how they end.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The harness writes one byte here for each test that starts, which tells this process when both
  // workers are busy.
  int started[2];
  if (pipe(started) != 0) _exit(kNoStart);
  const pid_t harness = fork();
  if (harness == 0) {
    // A process started in the background inherits SIGINT ignored; the
    // harness of this test is to die of the signal as one started from a
    // terminal would.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // A group of its own lets a signal to the group reach the harness without reaching this
    // supervisor or the process that runs the tests.
    setpgid(0, 0);
    close(started[0]);
    // Reports starts through the pipe and accepts every other event without doing anything.
    class Announcer : public RunObserver {
     public:
      explicit Announcer(int fd) : fd_(fd) {}
      Result<void> test_started(const TestEntry&) override {
        (void)!write(fd_, "s", 1);
        return {};
      }
      Result<void> test_finished(const TestResult&) override { return {}; }
      Result<void> test_still_running(const TestEntry&) override { return {}; }
      Result<void> bench_finished(const TestEntry&, const BenchSummary&, Elapsed) override {
        return {};
      }
      Result<void> worker_died(const TestEntry&, std::string_view) override { return {}; }

     private:
      int fd_;
    } announcer(started[1]);
    // Two tests that sleep for 20 seconds on two workers: both are still running when the signal
    // comes, so the run cannot have ended by itself.
    const RunPlan plan = plan_of({"sleeps_20s", "sleeps_20s"}, 2);
    // An interrupted run returns with its workers gone; the harness then
    // ends as killed by the signal, as the driver does.
    const auto run = run_tests(plan, announcer);
    if (run && run.value().interrupted_by != 0) {
      // The default action has to be in place before raise, so that the parent sees a death by
      // this signal and not an ordinary exit.
      signal(run.value().interrupted_by, SIG_DFL);
      raise(run.value().interrupted_by);
    }
    // Reached when the run was not interrupted or failed. The supervisor sees a normal exit and
    // answers kHarnessSurvived.
    _exit(0);
  }
  // While this process held the write end itself, read could not report end of file after the
  // harness had died early.
  close(started[1]);
  char bytes[2];
  std::size_t have = 0;
  // The two bytes may arrive together or apart. After a first read of one byte, `have` is 1 and
  // the next read asks for the one that is missing.
  while (have < 2) {
    pollfd fd{started[0], POLLIN, 0};
    // Waits at most 10 seconds for each read, so a harness that hangs before its tests start ends
    // in kNoStart rather than in an endless wait.
    if (poll(&fd, 1, 10000) <= 0) _exit(kNoStart);
    const ssize_t n = read(started[0], bytes + have, 2 - have);
    if (n <= 0) _exit(kNoStart);
    have += static_cast<std::size_t>(n);
  }
  // A negative pid addresses the whole process group, which the harness leads since its setpgid.
  kill(stop.whole_group ? -harness : harness, stop.signal);

  // Counts the ended children other than the harness. They turn up here because this process is
  // the subreaper: a worker whose harness has died becomes its child.
  int workers = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended < 0) break;  // no child left
    // Children remain but none has ended. They are polled every 10 ms until the deadline, after
    // which the group of the harness is killed so that this test leaves nothing behind.
    if (ended == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-harness, SIGKILL);
        _exit(kWorkerLingered);
      }
      usleep(10000);
      continue;
    }
    if (ended == harness) {
      // The harness has to die of the very signal that was sent; an exit, even with status 0,
      // counts as having survived.
      if (!WIFSIGNALED(status) || WTERMSIG(status) != stop.signal) _exit(kHarnessSurvived);
      continue;
    }
    // Killed with the harness, or, when the harness died before the worker
    // had asked to be, ended by the worker itself on seeing it gone.
    ++workers;
  }
  // A harness that can handle the signal ends and reaps its workers
  // itself before it dies of the signal; one killed outright leaves them
  // to die with it.
  const int orphaned = stop.signal == SIGKILL ? 2 : 0;
  _exit(workers == orphaned ? kAllGone : kWrongWorkerCount);
}

TEST_P(HarnessDeath, LeavesNoWorkerBehind) {
  const pid_t supervisor = fork();
  ASSERT_GE(supervisor, 0);
  // supervise does not return, so the child never gets to the expectations below.
  if (supervisor == 0) supervise(GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(supervisor, &status, 0), supervisor);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAllGone);
}

INSTANTIATE_TEST_SUITE_P(Signals, HarnessDeath,
                         ::testing::Values(HarnessStop{SIGTERM, false}, HarnessStop{SIGKILL, false},
                                           HarnessStop{SIGINT, false}, HarnessStop{SIGINT, true}),
                         [](const ::testing::TestParamInfo<HarnessStop>& stop) {
                           // Turns SIGTERM into "TERMToTheHarness". SIGINT occurs twice in the
                           // list and test names must be unique, so the suffix is needed; the
                           // names may contain no blanks or punctuation.
                           return std::string(sigabbrev_np(stop.param.signal)) +
                                  (stop.param.whole_group ? "ToTheGroup" : "ToTheHarness");
                         });

TEST(WorkerEvents, LongRunningTestsAreNotedOnce) {
  RunPlan plan = plan_of({"sleeps_300ms", "passes", "passes_too"}, 2);
  // The sleep of 300 ms lasts three times as long as this threshold, so a note repeated at every
  // interval would be counted more than once.
  plan.long_running = std::chrono::milliseconds(100);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  check_lifecycles(recorder);
  const auto sequence = recorder.sequence();
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "note fixture::sleeps_300ms"), 1);
  // The count above shows that the slow test was noted once; this one shows that no other test was
  // noted.
  EXPECT_EQ(std::count_if(sequence.begin(), sequence.end(),
                          [](const std::string& line) { return line.starts_with("note "); }),
            1);
}

TEST(WorkerEvents, TestsOverTheCriticalLimitFail) {
  RunPlan plan = plan_of({"sleeps_300ms", "passes", "should_fail_any"}, 2);
  // The test is judged by its duration after it has finished, not cut short: the message gives the
  // time it ran, and the duration below is at least the full 300 ms of its sleep. A
  // default_timeout, in contrast, ends the test.
  plan.critical_limit = std::chrono::milliseconds(150);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  const Event& slow = finished.at("fixture::sleeps_300ms");
  EXPECT_EQ(slow.outcome, kFail);
  EXPECT_TRUE(std::regex_match(
      slow.failure,
      std::regex(R"(the test ran for \d+\.\d{3}s, over the critical time limit of 150ms)")))
      << slow.failure;
  EXPECT_GE(slow.duration.as_milliseconds(), 300u);
  EXPECT_EQ(finished.at("fixture::passes").outcome, kPass);
  EXPECT_EQ(finished.at("fixture::should_fail_any").outcome, kPass);
}

TEST(WorkerEvents, FailFastStartsNothingAfterTheFirstFailure) {
  {
    RunPlan plan = plan_of({"passes", "fails_eq", "ignored", "passes_too"}, 1);
    plan.fail_fast = true;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // The ignored test is missing too: after the failure nothing further is reported, not even
    // tests that need no worker.
    EXPECT_EQ(recorder.sequence(),
              (std::vector<std::string>{"start fixture::passes", "end fixture::passes",
                                        "start fixture::fails_eq", "end fixture::fails_eq"}));
  }
  {
    // The slow test was running when the other failed: it finishes and is
    // reported, nothing else starts.
    RunPlan plan = plan_of({"sleeps_300ms", "fails_explicitly", "passes", "passes_too"}, 2);
    plan.fail_fast = true;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    EXPECT_EQ(
        recorder.sequence(),
        (std::vector<std::string>{"start fixture::sleeps_300ms", "start fixture::fails_explicitly",
                                  "end fixture::fails_explicitly", "end fixture::sleeps_300ms"}));
  }
  {
    // A death is a failure like any other; its worker is not replaced.
    RunPlan plan = plan_of({"exits_3", "passes"}, 1);
    plan.fail_fast = true;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    EXPECT_EQ(recorder.sequence(),
              (std::vector<std::string>{"start fixture::exits_3", "end fixture::exits_3"}));
  }
  expect_no_children();
}

TEST(WorkerEvents, AnObserverErrorStopsTheRunAtOnce) {
  RunPlan plan = plan_of({"sleeps_20s", "passes", "passes_too"}, 2);
  Recorder recorder;
  // The error comes back from the callback for the end of "passes", after that event has been
  // recorded, so it is the last line of the expected sequence.
  recorder.hook = [](const Event& event) -> Result<void> {
    if (event.kind == Event::kFinished && event.name == "fixture::passes") {
      return IoError::from_errno(EPIPE);
    }
    return {};
  };
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_tests(plan, recorder);
  // The other test would sleep for 20 seconds, so finishing within 5 means it was ended and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(result);
  // The caller gets the observer's own error back unchanged.
  EXPECT_EQ(result.error(), IoError::from_errno(EPIPE));
  // The sleeping test has a start and no end: after an error the observer is not called again.
  EXPECT_EQ(recorder.sequence(),
            (std::vector<std::string>{"start fixture::sleeps_20s", "start fixture::passes",
                                      "end fixture::passes"}));
  expect_no_children();
}

TEST(TimeLimits, ATestPastItsLimitIsEndedAndTheRunGoesOn) {
  for (const std::size_t threads : {1U, 2U}) {
    SCOPED_TRACE(threads);
    // The tests after the hung one may already have been sent to its
    // worker: they run in the next one, each reported once.
    RunPlan plan = plan_of(
        {"passes", "leaves_a_grandchild_then_sleeps", "prints_to_stdout", "passes_too"}, threads);
    plan.default_timeout = std::chrono::milliseconds(300);
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_tests(plan, recorder));
    // The whole run has to fit in 5 seconds although the hung test and its grandchild would go on
    // for longer than the limit of 300 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Counted by name so that a missing test and one reported twice both show up as a difference.
    std::map<std::string, int> ends;
    for (const Event& e : recorder.events) {
      if (e.kind == Event::kFinished) ++ends[e.name];
    }
    EXPECT_EQ(ends, (std::map<std::string, int>{{fixture("passes"), 1},
                                                {fixture("leaves_a_grandchild_then_sleeps"), 1},
                                                {fixture("prints_to_stdout"), 1},
                                                {fixture("passes_too"), 1}}));
    const auto finished = recorder.finished_by_name();
    const Event& hung = finished.at(fixture("leaves_a_grandchild_then_sleeps"));
    EXPECT_EQ(hung.outcome, kFail);
    EXPECT_EQ(hung.failure, "timed out after 0.3 s");
    // What it wrote before it was ended is its output.
    EXPECT_EQ(hung.output, "sleeping\n");
    EXPECT_EQ(finished.at(fixture("prints_to_stdout")).outcome, kPass);
    // The grandchild went with the worker's group.
    expect_no_children();
  }
}

TEST(TimeLimits, ATestsOwnLimitWinsAndDisplaysAsWritten) {
  // The limit is shown in seconds without trailing zeros: 2500 ms becomes "2.5 s", 1000 becomes "1
  // s" and 10 becomes "0.01 s".
  const struct {
    std::uint64_t ms;
    const char* text;
  } cases[] = {{2500, "timed out after 2.5 s"},
               {1000, "timed out after 1 s"},
               {1, "timed out after 0.001 s"},
               {10, "timed out after 0.01 s"},
               {123456, "timed out after 123.456 s"}};
  for (const auto& c : cases) EXPECT_EQ(describe_timeout(std::chrono::milliseconds(c.ms)), c.text);

  TestEntry own;
  own.name = "own";
  own.timeout_ms = 50;
  TestEntry plain;
  plain.name = "plain";
  RunPlan plan;
  // The members are the entry, whether to run it and whether to measure it. The entries are
  // locals, and the plan merely points to them.
  plan.tests = {{&own, true, false}, {&plain, true, false}};
  EXPECT_EQ(time_limit(plan, 0), std::chrono::milliseconds(50));
  // With neither a limit of its own nor a default in the plan, a test gets 0, which stands for no
  // limit.
  EXPECT_EQ(time_limit(plan, 1), std::chrono::milliseconds(0));
  plan.default_timeout = std::chrono::milliseconds(7000);
  // The test's own 50 ms win even though the default is far longer; the default of 7000 ms applies
  // to the other test, which has none.
  EXPECT_EQ(time_limit(plan, 0), std::chrono::milliseconds(50));
  EXPECT_EQ(time_limit(plan, 1), std::chrono::milliseconds(7000));
}

TEST(TimeLimits, InTheHarnessProcessTheLimitIsHeldAgainstATestWhenItReturns) {
  RunPlan plan = plan_of({"sleeps_300ms", "passes"}, 1);
  // There is no worker to end here, so the sleep takes its full 300 ms. The test is then failed
  // against the 100 ms limit, and the next one still runs.
  plan.in_process = true;
  plan.default_timeout = std::chrono::milliseconds(100);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at(fixture("sleeps_300ms")).failure, "timed out after 0.1 s");
  EXPECT_EQ(finished.at(fixture("passes")).outcome, kPass);
}

TEST(WorkerRun, LeavesSigchldAsItFoundIt) {
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  // An ignored SIGCHLD would have the kernel reap the workers unseen.
  RunPlan plan = plan_of({"raises_segv", "passes"}, 1);
  Recorder recorder;
  const auto result = run_tests(plan, recorder);
  struct sigaction after {};
  // One call does both jobs: it reads the disposition the run left behind and puts back the one
  // from before this test. It stands ahead of the assertions so that a failure cannot leave
  // SIGCHLD ignored for later tests.
  sigaction(SIGCHLD, &before, &after);
  ASSERT_TRUE(result);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at("fixture::raises_segv").failure, "terminated by signal 11 (SIGSEGV)");
  EXPECT_EQ(finished.at("fixture::passes").outcome, kPass);
}

TEST(WorkerRun, SeesDeathsWhileTheCallerBlocksSigchld) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &child, &before), 0);
  // The grandchild keeps the worker's pipes open: only the signal tells.
  RunPlan plan = plan_of({"leaves_a_grandchild_and_aborts", "passes"}, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_tests(plan, recorder);
  const auto took = std::chrono::steady_clock::now() - start;
  sigset_t after;
  // Restores the caller's mask and at the same time fetches the one the run left, in which SIGCHLD
  // must still be blocked. This too comes before the first assertion.
  sigprocmask(SIG_SETMASK, &before, &after);
  ASSERT_TRUE(result);
  const auto finished = recorder.finished_by_name();
  for (const pid_t pid :
       grandchildren_in(finished.at("fixture::leaves_a_grandchild_and_aborts").output)) {
    kill(pid, SIGKILL);
  }
  // The grandchild sleeps for 20 seconds with the pipes open, so a runner that waited for them to
  // close would not be done within 10.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(sigismember(&after, SIGCHLD), 1);
  EXPECT_EQ(finished.at("fixture::leaves_a_grandchild_and_aborts").failure,
            "terminated by signal 6 (SIGABRT)");
  EXPECT_EQ(finished.at("fixture::passes").outcome, kPass);
}

// Tells which file a descriptor refers to, so that a test can compare it before and after a run.
// If fstat fails, the zeroed structure gives 0.
ino_t inode_of(int fd) {
  struct stat info {};
  fstat(fd, &info);
  return info.st_ino;
}

// ---- benchmarks ------------------------------------------------------------

// A measurement of a few milliseconds: what the runner does with it does not
// depend on the figures.
BenchConfig quick_measurement() {
  BenchConfig config;
  // The times are in nanoseconds: 20 microseconds for a sample, 1 ms of warm-up, at least 5 ms of
  // measuring and a budget of 30 ms.
  config.sample_target_ns = 20'000;
  config.warm_up_ns = 1'000'000;
  config.min_time_ns = 5'000'000;
  config.time_budget_ns = 30'000'000;
  config.min_samples = 10;
  config.fewest_samples = 3;
  return config;
}

// plan_of with every benchmark measured, quickly.
RunPlan measuring_plan_of(const std::vector<std::string_view>& names, std::size_t threads) {
  RunPlan plan = plan_of(names, threads);
  // Set for benchmarks alone, so ordinary tests in the same plan still run as tests.
  for (auto& test : plan.tests) test.measure = test.entry->benchmark;
  plan.bench_config = quick_measurement();
  return plan;
}

// Finds the kMeasured event of a benchmark and checks that its figures are plausible, not their
// size, which depends on the machine.
void expect_figures(const Recorder& recorder, std::string_view name) {
  const auto measured =
      std::find_if(recorder.events.begin(), recorder.events.end(), [&](const Event& event) {
        return event.kind == Event::kMeasured && event.name == fixture(name);
      });
  // Has to be fatal, as the iterator is dereferenced next. It leaves this helper only; the calling
  // test goes on.
  ASSERT_NE(measured, recorder.events.end()) << name << " was not measured";
  ASSERT_TRUE(measured->summary.has_value());
  const BenchSummary& summary = *measured->summary;
  EXPECT_GE(summary.iterations, 1u) << name;
  // Outliers are counted apart from the samples, so it is the sum that has to reach the least
  // number of samples asked for.
  EXPECT_GE(summary.samples + summary.outliers, quick_measurement().fewest_samples) << name;
  EXPECT_GE(summary.samples, 1u) << name;
  EXPECT_GT(summary.median_ns, 0.0) << name;
  EXPECT_GE(summary.spread_ns, 0.0) << name;
  EXPECT_NE(measured->duration, Elapsed{}) << name;
}

// Every measured benchmark starts with nothing running and ends before
// anything else starts.
void expect_measured_alone(const Recorder& recorder) {
  // `running` holds the names that have started and not ended; `measuring` is true from the start
  // of a benchmark to its end. Together they catch a benchmark that starts beside a test as well
  // as a test that starts beside a benchmark.
  std::set<std::string> running;
  bool measuring = false;
  for (const auto& event : recorder.events) {
    const bool bench = event.name.starts_with("fixture::bench_");
    switch (event.kind) {
      case Event::kStarted:
        EXPECT_FALSE(measuring) << event.name << " started beside a measured benchmark";
        // An ignored benchmark is reported but not run, so it may start while others are running
        // and does not claim the machine.
        if (bench && event.name != "fixture::bench_ignored") {
          EXPECT_TRUE(running.empty()) << event.name << " started beside another test";
          measuring = true;
        }
        running.insert(event.name);
        break;
      case Event::kFinished:
      // A benchmark ends with kMeasured when it yields figures and with kFinished when it fails,
      // so both have to clear the flag.
      case Event::kMeasured:
        running.erase(event.name);
        if (bench) measuring = false;
        break;
      case Event::kStillRunning:
      case Event::kWorkerDied: break;
    }
  }
}

TEST(MeasuredBenchmarks, RunAloneAfterTheTestsAndReportTheirFigures) {
  const std::vector<std::string_view> names = {"uses_its_process",
                                               "sleeps_300ms",
                                               "passes",
                                               "bench_sums",
                                               "bench_raises_segv",
                                               "bench_runs_alone",
                                               "bench_prints",
                                               "bench_ignored",
                                               "bench_never_iterates",
                                               "bench_fails_assert",
                                               "bench_swallows_its_routines_throw"};
  RunPlan plan = measuring_plan_of(names, 3);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  EXPECT_EQ(recorder.workers_at_first_start, 3u);
  expect_measured_alone(recorder);
  check_lifecycles(recorder);

  // These three end as measured and not as finished, so they are missing from the table below. Of
  // the eleven names eight remain, and the size check in expect_results fails if one of the three
  // is reported as finished as well.
  for (const auto name : {"bench_sums", "bench_runs_alone", "bench_prints"}) {
    expect_figures(recorder, name);
  }
  const std::vector<Expected> finished = {
      {"uses_its_process", kPass, "", ""},
      {"sleeps_300ms", kPass, "", ""},
      {"passes", kPass, "", ""},
      {"bench_raises_segv", kFail, "terminated by signal 11 (SIGSEGV)", ""},
      {"bench_ignored", kIgnore, "", ""},
      {"bench_never_iterates", kFail, "the benchmark returned without calling iter on its timer",
       ""},
      {"bench_fails_assert", kFail,
       body_site("bench_fails_assert") + "assertion failed: 1 + 1 == 3\n   left: 2\n  right: 3",
       ""},
      {"bench_swallows_its_routines_throw", kFail,
       "the benchmark was not measured: its routine threw out of iter", ""},
  };
  expect_results(recorder, finished, true);
}

TEST(MeasuredBenchmarks, EachHasAFreshWorker) {
  // The test and the benchmark before it mark their process; the benchmark
  // that checks finds its own unmarked, and no other worker beside it.
  for (const auto first : {"uses_its_process", "bench_sums"}) {
    for (const std::size_t threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(first) + " threads " + std::to_string(threads));
      // `first` leaves its mark on the process it runs in. With one thread a runner that reused
      // the worker would carry the mark into bench_runs_alone; with two it might leave another
      // worker alive beside it.
      RunPlan plan = measuring_plan_of({first, "passes", "bench_runs_alone"}, threads);
      Recorder recorder;
      ASSERT_TRUE(run_tests(plan, recorder));
      expect_no_children();
      const auto finished = recorder.finished_by_name();
      for (const auto& [name, event] : finished) {
        EXPECT_EQ(event.outcome, kPass) << name << ": " << event.failure;
      }
      expect_figures(recorder, "bench_runs_alone");
    }
  }
}

TEST(MeasuredBenchmarks, FailFastAndLongRunningNotesApply) {
  {
    RunPlan plan = measuring_plan_of({"passes", "bench_never_iterates", "bench_sums"}, 2);
    plan.fail_fast = true;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // A benchmark that fails to measure counts as a failure for fail_fast, so bench_sums does not
    // start.
    EXPECT_EQ(recorder.sequence(),
              (std::vector<std::string>{"start fixture::passes", "end fixture::passes",
                                        "start fixture::bench_never_iterates",
                                        "end fixture::bench_never_iterates"}));
  }
  {
    RunPlan plan = measuring_plan_of({"bench_sums", "bench_prints"}, 1);
    // Measuring for at least 150 ms goes well past the 50 ms after which a test is noted as
    // long-running, so each of the two benchmarks has to get its note.
    plan.bench_config->min_time_ns = 150'000'000;
    plan.bench_config->time_budget_ns = 200'000'000;
    plan.bench_config->max_samples = 1'000'000;
    plan.bench_config->median_precision = 0;
    plan.long_running = std::chrono::milliseconds(50);
    // Time limits are for tests: a measurement is as long as it has to be.
    plan.critical_limit = std::chrono::milliseconds(1);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // Both benchmarks take far longer than the critical limit of 1 ms and still end as measured,
    // not as failures.
    EXPECT_EQ(
        recorder.sequence(),
        (std::vector<std::string>{"start fixture::bench_sums", "note fixture::bench_sums",
                                  "measured fixture::bench_sums", "start fixture::bench_prints",
                                  "note fixture::bench_prints", "measured fixture::bench_prints"}));
  }
  expect_no_children();
}

TEST(BenchmarksAsTests, CallTheRoutineOnceAndPassOrFailLikeTests) {
  // Run as tests, benchmarks share their workers like tests: the one that
  // checks for a fresh process comes first.
  const std::vector<Expected> expected = {
      {"bench_runs_alone", kPass, "", ""},
      {"bench_sums", kPass, "", ""},
      {"bench_prints", kPass, "", "testing\n"},
      {"bench_never_iterates", kFail, "the benchmark returned without calling iter on its timer",
       ""},
      {"bench_fails_assert", kFail,
       body_site("bench_fails_assert") + "assertion failed: 1 + 1 == 3\n   left: 2\n  right: 3",
       ""},
      // Run once, the routine's throw is the body's business.
      {"bench_swallows_its_routines_throw", kPass, "", ""},
      {"bench_raises_segv", kFail, "terminated by signal 11 (SIGSEGV)", ""},
      {"bench_ignored", kIgnore, "", ""},
  };
  // plan_for does not ask for measuring, so the benchmarks run as tests and end with kFinished,
  // which the loop at the end confirms.
  RunPlan plan = plan_for(expected, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  expect_no_children();
  expect_results(recorder, expected, true);
  for (const auto& event : recorder.events) EXPECT_NE(event.kind, Event::kMeasured) << event.name;
}

TEST(InProcessRun, BenchmarksRunHereAsTestsOrMeasured) {
  for (const bool measure : {false, true}) {
    SCOPED_TRACE(measure ? "measured" : "as tests");
    RunPlan plan = plan_of({"bench_prints", "bench_never_iterates", "passes", "bench_sums"}, 2);
    plan.in_process = true;
    plan.keep_passed_output = true;
    plan.bench_config = quick_measurement();
    // Set on every item, "passes" included, which is no benchmark and still has to be reported as
    // an ordinary finished test.
    for (auto& test : plan.tests) test.measure = measure;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    const auto finished = recorder.finished_by_name();
    EXPECT_EQ(finished.at("fixture::bench_never_iterates").failure,
              "the benchmark returned without calling iter on its timer");
    EXPECT_EQ(finished.at("fixture::passes").outcome, kPass);
    if (measure) {
      // When measuring, only bench_never_iterates, which fails, and "passes" end as finished; the
      // other two have figures instead. Run as tests, all four finish.
      EXPECT_EQ(finished.size(), 2u);
      expect_figures(recorder, "bench_prints");
      expect_figures(recorder, "bench_sums");
    } else {
      EXPECT_EQ(finished.size(), 4u);
      EXPECT_EQ(finished.at("fixture::bench_prints").output, "testing\n");
      EXPECT_EQ(finished.at("fixture::bench_sums").outcome, kPass);
    }
  }
  expect_no_children();
}

TEST(InProcessRun, RunsHereOneAfterAnotherWithCapture) {
  const std::vector<Expected> expected = {
      {"passes", kPass, "", ""},
      {"fails_eq", kFail,
       body_site("fails_eq") +
           "assertion failed: std::string(\"left\") == \"right\"\n   left: \"left\"\n  right: "
           "\"right\"",
       ""},
      {"throws", kFail, test_site("throws") + "uncaught exception of type std::runtime_error: boom",
       ""},
      {"should_fail_text", kPass, "", ""},
      {"should_fail_but_passes", kFail, "the test passed, but it was expected to fail", ""},
      {"interleaves_output", kPass, "", "out 1\nerr 1\nout 2\nstderr stdio\ncout printf"},
      {"reads_stdin", kPass, "", ""},
      {"ignored", kIgnore, "", ""},
      {"writes_bytes", kPass, "", kBytes},
      {"swallows_its_failure", kFail,
       body_site("swallows_its_failure") + "assertion failed: 2 < 1\n   left: 2\n  right: 1", ""},
  };
  // The tests run in this very process, so capturing their output has to redirect its own standard
  // descriptors. The inodes noted here show at the end whether all three were put back.
  const ino_t out = inode_of(1);
  const ino_t err = inode_of(2);
  const ino_t in = inode_of(0);
  for (const bool keep : {true, false}) {
    // Four threads are asked for, yet the tests must run one after another and without a worker,
    // as the exact sequence and the count of 0 below require.
    RunPlan plan = plan_for(expected, 4);
    plan.in_process = true;
    plan.keep_passed_output = keep;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    std::vector<std::string> sequence;
    for (const auto& e : expected) {
      sequence.push_back("start " + fixture(e.name));
      sequence.push_back("end " + fixture(e.name));
    }
    EXPECT_EQ(recorder.sequence(), sequence);
    expect_results(recorder, expected, keep);
    EXPECT_EQ(recorder.workers_at_first_start, 0u);
  }
  EXPECT_EQ(inode_of(1), out);
  EXPECT_EQ(inode_of(2), err);
  EXPECT_EQ(inode_of(0), in);
  expect_no_children();
}

TEST(InProcessRun, LimitsOutputAndStopsEarlyWhenAsked) {
  RunPlan plan = plan_of({"prints_lots", "fails_explicitly", "passes"}, 1);
  plan.in_process = true;
  plan.keep_passed_output = true;
  // Of the 300000 bytes written 1000 are kept, so the notice has to speak of 299000. The run then
  // goes on to the failing test, after which fail_fast keeps "passes" from starting.
  plan.output_limit = 1000;
  plan.fail_fast = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  EXPECT_EQ(recorder.sequence(),
            (std::vector<std::string>{"start fixture::prints_lots", "end fixture::prints_lots",
                                      "start fixture::fails_explicitly",
                                      "end fixture::fails_explicitly"}));
  EXPECT_EQ(recorder.finished_by_name().at("fixture::prints_lots").output,
            std::string(1000, 'x') + "\n[output truncated: 299000 bytes left out]\n");
}

TEST(InProcessRun, WithoutCaptureWritesGoStraightOut) {
  testing::TempDir dir;
  RunPlan plan = plan_of({"interleaves_output"}, 1);
  plan.in_process = true;
  plan.capture = false;
  Recorder recorder;
  {
    // Only this block is redirected; leaving it flushes stdio, which matters here because the test
    // wrote through this process's own buffers.
    const RedirectedStandardStreams redirected(dir.file("out"));
    ASSERT_TRUE(run_tests(plan, recorder));
  }
  EXPECT_EQ(recorder.finished_by_name().at("fixture::interleaves_output").output, "");
  EXPECT_EQ(testing::read_file(dir.file("out")), "out 1\nerr 1\nout 2\nstderr stdio\ncout printf");
}

}  // namespace
}  // namespace proctor

// ---- hostile tests ----------------------------------------------------------

namespace proctor {
namespace {

TEST(HostileTests, ATestSignallingItsGroupFailsAlone) {
  // The signal must stay within the worker's own process group. Had it reached the harness, this
  // process would have been interrupted as well, and "passes" would not have run.
  RunPlan plan = plan_of({"signals_its_group", "passes"}, 1);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at(fixture("signals_its_group")).failure, "terminated by signal 15 (SIGTERM)");
  EXPECT_EQ(finished.at(fixture("passes")).outcome, kPass);
  expect_no_children();
}

TEST(HostileTests, AWorkerThatDiesBetweenTestsIsReported) {
  // Alone: the worker dies while idle, with the other worker still busy.
  {
    RunPlan plan = plan_of({"arms_a_timer", "sleeps_300ms"}, 2);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // Searched for by kind because the death is no test's failure: arms_a_timer had already ended,
    // and its worker was idle when the alarm came.
    const auto death = std::find_if(recorder.events.begin(), recorder.events.end(),
                                    [](const Event& e) { return e.kind == Event::kWorkerDied; });
    ASSERT_NE(death, recorder.events.end()) << "the death went unreported";
    EXPECT_EQ(death->name, fixture("arms_a_timer"));
    EXPECT_EQ(death->failure, "terminated by signal 14 (SIGALRM)");
  }
  // During the next test: that test fails and names the one before it.
  {
    // With a single worker the alarm goes off during the sleep of the next test. That test is
    // blamed, and the added line points to the one that set the timer.
    RunPlan plan = plan_of({"arms_a_timer", "sleeps_300ms"}, 1);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    EXPECT_EQ(recorder.finished_by_name().at(fixture("sleeps_300ms")).failure,
              "terminated by signal 14 (SIGALRM)\nthe worker process had run "
              "fixture::arms_a_timer before this test");
  }
  expect_no_children();
}

TEST(HostileTests, ATestThatWritesOverTheResultsLeftInMemoryIsBlamedAlone) {
  // The results of the short tests before it wait in memory the test
  // writes over: each still arrives, once, as it was, and so does the
  // test's own failure, with the reason; no test runs twice.
  std::vector<std::string_view> names(200, "passes");
  names.push_back("writes_over_shared_memory");
  names.insert(names.end(), 200, "passes_too");
  Recorder recorder;
  // The plan is a temporary that lives until the end of the full expression, and so throughout the
  // run.
  ASSERT_TRUE(run_tests(plan_of(names, 1), recorder));
  // 401 tests give 802 lines. Since two of the names are repeated many times, the exact sequence
  // is what shows that no result was lost or doubled.
  EXPECT_EQ(recorder.sequence(), started_and_ended(names));
  for (const Event& e : recorder.events) {
    if (e.kind != Event::kFinished) continue;
    if (e.name == fixture("writes_over_shared_memory")) {
      EXPECT_EQ(e.outcome, kFail);
      const std::string start = body_site("writes_over_shared_memory") +
                                "expectation failed: write_over_shared_memory() == 0\n   left: ";
      const std::string end = "\nthe test wrote over the memory its worker shares with the harness";
      // Only the beginning and the end of the message are compared; the value on the left, between
      // them, is not fixed.
      EXPECT_EQ(e.failure.substr(0, start.size()), start) << e.failure;
      EXPECT_GT(e.failure.size(), end.size());
      EXPECT_EQ(e.failure.substr(e.failure.size() - end.size()), end) << e.failure;
    } else {
      EXPECT_EQ(e.outcome, kPass) << e.name << ": " << e.failure;
    }
  }
  expect_no_children();
}

TEST(HostileTests, AThreadATestLeavesRunningNeverReachesTheNextTest) {
  // The worker ends after the test that left the thread: the thread's
  // crash comes neither during the next test nor as a death.
  for (const std::size_t workers : {1U, 2U}) {
    SCOPED_TRACE(workers);
    RunPlan plan = plan_of({"leaves_a_crashing_thread", "sleeps_300ms", "passes"}, workers);
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    for (const Event& e : recorder.events) {
      EXPECT_NE(e.kind, Event::kWorkerDied) << e.name << ": " << e.failure;
      if (e.kind == Event::kFinished) {
        EXPECT_EQ(e.outcome, kPass) << e.name << ": " << e.failure;
      }
    }
    // Every planned test has to end, whether or not the crashing thread took its worker with it.
    EXPECT_EQ(recorder.finished_by_name().size(), 3U);
  }
  expect_no_children();
}

TEST(HostileTests, WhatATestLeavesRunningNeitherWritesIntoTheNextNorOutlivesItsWorker) {
  RunPlan plan = plan_of({"leaves_a_chatty_child", "sleeps_300ms", "prints_to_stdout"}, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  // The sleep gives the child left behind by the first test 300 ms in which its text could wrongly
  // land in this output.
  EXPECT_EQ(finished.at(fixture("sleeps_300ms")).output, "");
  EXPECT_EQ(finished.at(fixture("prints_to_stdout")).output, "stdout works\n");
  for (const auto& [name, event] : finished) EXPECT_EQ(event.outcome, kPass) << name;
  expect_no_children();
}

TEST(HostileTests, AStoppedTestFailsAndTheRunGoesOn) {
  // A stopped process has not exited, and this plan sets no time limit, so the run can go on only
  // if the runner notices the stop itself.
  RunPlan plan = plan_of({"stops_itself", "passes"}, 1);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  EXPECT_EQ(finished.at(fixture("stops_itself")).failure, "stopped by signal 19 (SIGSTOP)");
  EXPECT_EQ(finished.at(fixture("passes")).outcome, kPass);
  expect_no_children();
}

TEST(HostileTests, EveryTestStartsWithAFreshProcessState) {
  char directory[4096];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  // Workers inherit the environment, so the fixture test can learn from it in which directory the
  // harness was started.
  ASSERT_EQ(setenv("FIXTURE_START_DIRECTORY", directory, 1), 0);
  // Sets a known mask for the run and keeps the previous one, which is put back before the first
  // assertion that follows.
  const mode_t mask = umask(022);
  // The harness's own dispositions are not the tests'.
  signal(SIGUSR2, SIG_IGN);
  RunPlan plan =
      plan_of({"sees_a_fresh_process", "changes_its_process", "sees_a_fresh_process"}, 1);
  plan.tests[2].entry = plan.tests[0].entry;
  Recorder recorder;
  const auto run = run_tests(plan, recorder);
  signal(SIGUSR2, SIG_DFL);
  umask(mask);
  ASSERT_TRUE(run);
  std::vector<std::string> failures;
  for (const Event& e : recorder.events) {
    if (e.kind == Event::kFinished && e.outcome != kPass) failures.push_back(e.failure);
  }
  // Comparing the list of messages with an empty one shows the failures themselves when the check
  // does not hold.
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(HostileTests, TestsSeeNoDescriptorOfTheHarness) {
  // The process id in the name keeps two runs of this program at the same time from using the same
  // file.
  const std::string path = "/tmp/proctor-harness-only-" + std::to_string(getpid());
  const int mine = open(path.c_str(), O_CREAT | O_RDWR, 0600);  // not close-on-exec
  ASSERT_GE(mine, 0);
  RunPlan plan = plan_of({"sees_no_harness_descriptor"}, 1);
  Recorder recorder;
  const auto run = run_tests(plan, recorder);
  close(mine);
  unlink(path.c_str());
  ASSERT_TRUE(run);
  const Event result = recorder.finished_by_name().at(fixture("sees_no_harness_descriptor"));
  EXPECT_EQ(result.outcome, kPass) << result.failure;
}

TEST(HostileTests, StandardInputIsEmptyWhateverTheHarnessReads) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // The write end stays open during both runs. A test that read this pipe would get "data" and
  // then block, so it could not mistake the pipe for an empty input.
  ASSERT_EQ(write(input[1], "data\n", 5), 5);
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(dup2(input[0], STDIN_FILENO), 0);
  Recorder recorder;
  // Both runs report to the same recorder, so "reads_stdin" ends twice in it. The loop below goes
  // through the events because finished_by_name() would object to the repetition.
  for (const bool in_process : {false, true}) {
    RunPlan plan = plan_of({"reads_stdin"}, 1);
    plan.in_process = in_process;
    ASSERT_TRUE(run_tests(plan, recorder));
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(input[0]);
  close(input[1]);
  for (const Event& e : recorder.events) {
    if (e.kind == Event::kFinished) {
      EXPECT_EQ(e.outcome, kPass) << e.failure;
    }
  }
}

TEST(HostileTests, OutputBeforeACrashIsNotLostInABuffer) {
  RunPlan plan = plan_of({"prints_then_aborts"}, 1);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const Event result = recorder.finished_by_name().at(fixture("prints_then_aborts"));
  EXPECT_EQ(result.failure, "terminated by signal 6 (SIGABRT)");
  // abort does not flush stdio buffers, so the unfinished second line has to have been written out
  // before the crash. The plan does not ask to keep output; a failed test has it all the same.
  EXPECT_EQ(result.output, "a complete line\nand half of one");
}

TEST(HostileTests, ATestThatDiesAfterOthersWroteMuchGetsOnlyItsOwnOutput) {
  // The tests before it write less and more than the capture file keeps
  // in memory; what the dying test wrote is read by the harness itself.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    RunPlan plan = plan_of({"prints_lots", "prints_to_stdout", "prints_megabytes",
                            "prints_to_stdout", "prints_then_aborts"},
                           1);
    plan.keep_passed_output = keep;
    Recorder recorder;
    ASSERT_TRUE(run_tests(plan, recorder));
    // Kept by position, as prints_to_stdout occurs twice in the plan. One worker makes the order
    // that of the plan.
    std::vector<std::string> outputs;
    for (const Event& e : recorder.events) {
      if (e.kind == Event::kFinished) outputs.push_back(e.output);
    }
    ASSERT_EQ(outputs.size(), 5U);
    EXPECT_EQ(outputs[0].size(), keep ? 300000U : 0U);
    EXPECT_EQ(outputs[1], keep ? "stdout works\n" : "");
    // 128 * 64 * 1024 is 8388608, the same 8 MiB the other tests expect of prints_megabytes.
    EXPECT_EQ(outputs[2].size(), keep ? 128U * 64 * 1024 : 0U);
    EXPECT_EQ(outputs[3], keep ? "stdout works\n" : "");
    EXPECT_EQ(outputs[4], "a complete line\nand half of one");
  }
}

TEST(HostileTests, ResultsAWorkerLeftInMemoryBeforeItDiedAreReported) {
  // Short tests are sent ahead, and their results left in memory the
  // harness reads when it wakes: a worker that dies after many of them has
  // reported every one, once, before the test it died in.
  // It dies in the middle of what it was sent: the tests after it go to
  // the next worker.
  std::vector<std::string_view> names(300, "passes");
  names.push_back("aborts");
  names.insert(names.end(), 300, "passes_too");
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan_of(names, 1), recorder));
  // Shows that the death neither lost nor repeated any of the 601 tests, whose order has to
  // survive the change of worker.
  EXPECT_EQ(recorder.sequence(), started_and_ended(names));
  std::size_t passed = 0;
  for (const Event& e : recorder.events) {
    if (e.kind != Event::kFinished) continue;
    if (e.name == fixture("aborts")) {
      // The test named is the last one the worker ran before its death, hence "passes" and not
      // "passes_too", which runs in the worker after it.
      EXPECT_EQ(e.failure, "terminated by signal 6 (SIGABRT)\nthe worker process had run " +
                               fixture("passes") + " before this test");
    } else {
      EXPECT_EQ(e.outcome, kPass) << e.name << ": " << e.failure;
      ++passed;
    }
  }
  EXPECT_EQ(passed, 600U);
}

TEST(HostileTests, TestsRunBackToBackEachGetExactlyWhatTheyWrote) {
  // The second is sent before the first has ended: its output must not
  // land in the first one's, nor the first one's in it.
  RunPlan plan = plan_of({"writes_then_returns", "writes_then_returns"}, 1);
  plan.keep_passed_output = true;
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  // A line is 1024 bytes including its newline, and a hundred of them make 102400 bytes. Any byte
  // that slipped from one test into the other would change both outputs.
  const std::string line = std::string(1023, 'w') + '\n';
  std::string all;
  for (int i = 0; i < 100; ++i) all += line;
  for (const Event& e : recorder.events) {
    if (e.kind == Event::kFinished) {
      EXPECT_EQ(e.output, all);
    }
  }
}

TEST(HostileTests, AnInterruptEndsTheRunningTestsAndReturnsTheSignal) {
  // The worker has run a test before: an interrupt is not a death that
  // test could have caused, so the failure does not name it.
  RunPlan plan = plan_of({"passes", "sleeps_20s", "passes_too"}, 1);
  Recorder recorder;
  // The signal comes from another process, as from a terminal or a CI
  // runner, while the test sleeps.
  const pid_t sender = fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    usleep(300000);
    // Sent to the parent alone, after 300 ms. The second test sleeps for 20 seconds, so it is the
    // one running at that time.
    kill(getppid(), SIGTERM);
    _exit(0);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto run = run_tests(plan, recorder);
  const auto took = std::chrono::steady_clock::now() - start;
  // The sender is a child of this process too, so it has to be reaped before expect_no_children
  // looks for leftovers.
  waitpid(sender, nullptr, 0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run.value().interrupted_by, SIGTERM);
  EXPECT_LT(took, std::chrono::seconds(5));
  // The interrupted test still gets its end, with the signal as its reason; the test after it is
  // never started.
  EXPECT_EQ(recorder.sequence(),
            (std::vector<std::string>{"start fixture::passes", "end fixture::passes",
                                      "start fixture::sleeps_20s", "end fixture::sleeps_20s"}));
  EXPECT_EQ(recorder.finished_by_name().at(fixture("sleeps_20s")).failure,
            "interrupted by signal 15 (SIGTERM)");
  expect_no_children();
  struct sigaction now {};
  // A null new action only queries. The handler used during the run must be gone, leaving the
  // default action in place.
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(HostileTests, WhenNoWorkerCanBeStartedTheTestsFailWithTheReason) {
  // Only root may switch to another user, and the process limit set below would not hold root
  // itself back.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without processes";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The change of user cannot be undone, so it happens in a child. The group is changed first,
  // because after setuid the process would lack the right to do it. The exit codes 2 to 7 tell
  // which step went wrong.
  if (child == 0) {
    // A user with no process but this one, allowed one: every fork fails.
    if (setgid(54321) != 0 || setuid(54321) != 0) _exit(2);
    // Soft and hard limit are both 1, and this process already uses it up, so fork fails with
    // EAGAIN, error 11 on Linux, as the expected message says.
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
    RunPlan plan = plan_of({"passes", "ignored", "passes_too"}, 2);
    plan.start_retry = std::chrono::milliseconds(200);
    Recorder recorder;
    if (!run_tests(plan, recorder)) _exit(4);
    const std::vector<std::string> want{"start fixture::passes",     "end fixture::passes",
                                        "start fixture::ignored",    "end fixture::ignored",
                                        "start fixture::passes_too", "end fixture::passes_too"};
    if (recorder.sequence() != want) _exit(5);
    const std::string why =
        "no worker process could be started to run the test: resource_unavailable_try_again: "
        "Resource temporarily unavailable (os error 11)";
    const auto finished = recorder.finished_by_name();
    if (finished.at(fixture("passes")).failure != why) {
      // The parent sees just an exit code, so the message that was actually received is printed
      // here.
      std::fprintf(stderr, "failure: %s\n", finished.at(fixture("passes")).failure.c_str());
      _exit(6);
    }
    // An ignored test needs no worker, so it keeps its outcome even when none can be started.
    if (finished.at(fixture("ignored")).outcome != kIgnore) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostileTests, AnInterruptEndsTheRunningTestOnlyAfterTheResultsAlreadyThere) {
  // The first test stops the harness, interrupts it and returns; its result
  // is on its way when the second test, sent ahead to the same worker,
  // resumes the harness. The interrupt ends the second test, not the
  // first, which had passed.
  Recorder recorder;
  const auto run =
      run_tests(plan_of({"stops_and_interrupts_the_harness", "resumes_the_harness_then_sleeps"}, 1),
                recorder);
  ASSERT_TRUE(run);
  EXPECT_EQ(run.value().interrupted_by, SIGTERM);
  const auto finished = recorder.finished_by_name();
  // Both tests have to be reported, the first with the pass it had earned before the interrupt was
  // dealt with.
  ASSERT_EQ(finished.size(), 2U);
  const Event& first = finished.at(fixture("stops_and_interrupts_the_harness"));
  EXPECT_EQ(first.outcome, kPass) << first.failure;
  const Event& second = finished.at(fixture("resumes_the_harness_then_sleeps"));
  EXPECT_EQ(second.outcome, kFail);
  EXPECT_EQ(second.failure, "interrupted by signal 15 (SIGTERM)");
  expect_no_children();
}

TEST(WorkerRun, TheLastTestsAreSharedOutRatherThanQueuedBehindOneWorker) {
  // The first worker is held up by the first test with many short ones
  // sent behind it, while the second runs the rest. The last two tests are
  // slow: the second of them waits for a free worker rather than queue
  // behind the first in the same one, and runs beside it.
  std::vector<std::string_view> names{"sleeps_100ms"};
  names.insert(names.end(), 400, "passes");
  names.insert(names.end(), 2, "sleeps_300ms");
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan_of(names, 2), recorder));
  const std::vector<std::string> sequence = recorder.sequence();
  const std::string start = "start " + fixture("sleeps_300ms");
  // The two slow tests share a name, so this finds whichever of them ends first.
  const auto first_end =
      std::find(sequence.begin(), sequence.end(), "end " + fixture("sleeps_300ms"));
  ASSERT_NE(first_end, sequence.end());
  // Two starts ahead of the first end mean that the slow tests overlapped. Had the second been
  // queued behind the first in one worker, the count would be 1.
  EXPECT_EQ(std::count(sequence.begin(), first_end, start), 2)
      << "the second slow test started only after the first ended";
}

TEST(TimeLimits, ATestIsEndedAtItsLimitNotLater) {
  // Generous for a busy machine, and still far from ten times the limit.
  RunPlan plan = plan_of({"sleeps_20s"}, 1);
  plan.default_timeout = std::chrono::milliseconds(300);
  Recorder recorder;
  ASSERT_TRUE(run_tests(plan, recorder));
  const auto finished = recorder.finished_by_name();
  const Event& ended = finished.at(fixture("sleeps_20s"));
  EXPECT_EQ(ended.failure, "timed out after 0.3 s");
  // Brings both parts of the duration to milliseconds: 0 seconds and 312000000 nanoseconds give
  // 312.
  const std::uint64_t ran_ms =
      ended.duration.seconds * 1000U + ended.duration.nanoseconds / 1000000U;
  // Ending early would be as wrong as ending late. The accepted range is from the limit of 300 ms
  // to one second beyond it.
  EXPECT_GE(ran_ms, 300U);
  EXPECT_LT(ran_ms, 1300U);
}

}  // namespace
}  // namespace proctor

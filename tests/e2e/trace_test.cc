// The run's timeline (PROCTOR_TRACE_FILE) over the tests of tests/e2e/places,
// which pass, crash, abort and hang: a document that a JSON reader takes,
// one lane per worker, exactly one slice per test on the lane of the
// process it ran in, slices of a lane one after another, and the harness's
// phases on its own lane.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/example_reports.h"
#include "support/tools.h"

namespace proctor::testing::suite {
namespace {

struct Slice {
  long long lane = 0;
  double begin_us = 0;
  double end_us = 0;
  std::string category;
  std::string name;
  std::string outcome;
};

struct Timeline {
  long long harness = 0;
  std::map<long long, std::string> lane_names;
  std::vector<Slice> slices;
};

// Reads the trace with Python's JSON reader, which fails on anything that
// is not JSON, and flattens it to tab-separated lines.
Timeline read_timeline(const std::string& path) {
  ChildProcess python;
  python.program = "/usr/bin/python3";
  python.args = {
      "python3", "-c",
      "import json, sys\n"
      "doc = json.load(open(sys.argv[1]))\n"
      "for e in doc['traceEvents']:\n"
      "    if e['ph'] == 'M':\n"
      "        print('M', e['name'], e['pid'], e['tid'], e['args']['name'], sep='\\t')\n"
      "    else:\n"
      "        print(e['ph'], e['pid'], e['tid'], e['ts'], e['ts'] + e['dur'], e['cat'],\n"
      "              e['name'], e.get('args', {}).get('outcome', '-'), sep='\\t')\n",
      path};
  python.env = {"PATH=/usr/bin:/bin"};
  const ProcessResult r = run_process(python);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  Timeline timeline;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    if (fields.at(0) == "M") {
      if (fields.at(1) == "process_name") timeline.harness = std::stoll(fields.at(2));
      if (fields.at(1) == "thread_name")
        timeline.lane_names[std::stoll(fields.at(3))] = fields.at(4);
      continue;
    }
    EXPECT_EQ(fields.at(0), "X") << line;
    EXPECT_EQ(std::stoll(fields.at(1)), timeline.harness) << line;
    timeline.slices.push_back(Slice{std::stoll(fields.at(2)), std::stod(fields.at(3)),
                                    std::stod(fields.at(4)), fields.at(5), fields.at(6),
                                    fields.at(7)});
  }
  return timeline;
}

// The outcome of each test of the suite, by name.
const std::map<std::string, std::string>& expected_outcomes() {
  static const std::map<std::string, std::string> outcomes = {
      {"places::a_passing_test_in_a_section", "ok"},
      {"places::aborts_after_a_failing_check", "FAILED"},
      {"places::crashes_after_a_check", "FAILED"},
      {"places::crashes_before_any_check", "FAILED"},
      {"places::crashes_in_a_section", "FAILED"},
      {"places::hangs_in_a_section", "FAILED"},
      {"places::returns_late", "FAILED"},
  };
  return outcomes;
}

// Every test once, with its outcome, on a lane named for the process it
// ran in; the slices of a lane never overlap; the harness's phases in order.
void expect_sound(const Timeline& timeline, bool in_process) {
  ASSERT_NE(timeline.harness, 0);
  EXPECT_EQ(timeline.lane_names.at(timeline.harness), "harness");
  std::map<std::string, int> seen;
  std::map<long long, std::vector<const Slice*>> by_lane;
  std::vector<std::string> phases;
  for (const Slice& slice : timeline.slices) {
    EXPECT_LE(slice.begin_us, slice.end_us) << slice.name;
    if (slice.category == "harness") {
      EXPECT_EQ(slice.lane, timeline.harness) << slice.name;
      phases.push_back(slice.name);
      continue;
    }
    EXPECT_EQ(slice.category, "test") << slice.name;
    ++seen[slice.name];
    EXPECT_EQ(slice.outcome, expected_outcomes().at(slice.name)) << slice.name;
    if (in_process) {
      EXPECT_EQ(slice.lane, timeline.harness) << slice.name;
    } else {
      EXPECT_NE(slice.lane, timeline.harness) << slice.name;
      EXPECT_EQ(timeline.lane_names.at(slice.lane), "worker " + std::to_string(slice.lane));
    }
    by_lane[slice.lane].push_back(&slice);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"plan", "run", "report"}));
  for (const auto& [name, outcome] : expected_outcomes()) {
    if (in_process && outcome == "FAILED" && name != "places::returns_late") continue;
    EXPECT_EQ(seen[name], 1) << name;
  }
  for (auto& [lane, slices] : by_lane) {
    std::sort(slices.begin(), slices.end(),
              [](const Slice* a, const Slice* b) { return a->begin_us < b->begin_us; });
    for (std::size_t i = 1; i < slices.size(); ++i) {
      EXPECT_LE(slices[i - 1]->end_us, slices[i]->begin_us)
          << slices[i - 1]->name << " and " << slices[i]->name << " overlap on " << lane;
    }
  }
}

TEST(RunTimeline, EveryTestHasOneSliceOnTheLaneOfItsWorker) {
  PROCTOR_NEED_PROGRAM("/usr/bin/python3", "python3");
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string(threads) + " workers");
    TempDir dir;
    const std::string path = dir.file("trace.json");
    const auto r = run_example({"--test-threads", threads}, {"PROCTOR_TRACE_FILE=" + path});
    EXPECT_EQ(r.exit_status, 101) << r.err;
    EXPECT_EQ(r.err, "");
    const Timeline timeline = read_timeline(path);
    expect_sound(timeline, false);
    // Each crash ends its worker: the tests ran in more processes than
    // there are workers at once.
    EXPECT_GT(timeline.lane_names.size(), 3U);
  }
}

TEST(RunTimeline, InTheHarnessProcessEverySliceIsOnItsLane) {
  PROCTOR_NEED_PROGRAM("/usr/bin/python3", "python3");
  TempDir dir;
  const std::string path = dir.file("trace.json");
  const auto r = run_example({"--force-run-in-process", "--exact",
                              "places::a_passing_test_in_a_section", "places::returns_late"},
                             {"PROCTOR_TRACE_FILE=" + path});
  EXPECT_EQ(r.exit_status, 101) << r.err;
  const Timeline timeline = read_timeline(path);
  expect_sound(timeline, true);
  EXPECT_EQ(timeline.slices.size(), 2U + 3U);
}

TEST(RunTimeline, AFileThatCannotBeCreatedStopsTheRunBeforeItsTests) {
  const auto r = run_example({}, {"PROCTOR_TRACE_FILE=/nonexistent/trace.json"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "fatal error: Failed to create the trace file `/nonexistent/trace.json` "
            "(PROCTOR_TRACE_FILE): no_such_file_or_directory: No such file or directory (os "
            "error 2)\n");
}

}  // namespace
}  // namespace proctor::testing::suite

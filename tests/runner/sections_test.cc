// The section tracker alone, driven as PROCTOR_SECTION drives it, and
// bodies with sections run by run_body.
#include "runtime/sections.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <proctor/proctor.h>

#include "runtime/body.h"

namespace proctor {
namespace {

// A body written against the tracker: each section is a name with the
// sections inside it; `throws_in` names a section that throws when run.
struct Section {
  Section(std::string section_name, std::vector<Section> sections_inside = {},
          bool section_throws = false)
      : name(std::move(section_name)), inside(std::move(sections_inside)), throws(section_throws) {}
  std::string name;
  std::vector<Section> inside;
  bool throws = false;
};

struct Done {};

// Whether the tracker enters the section: meeting it does nothing else.
bool entered(SectionTracker& tracker, const char* name, unsigned line) {
  return tracker.enter(name, "f.cc", line) == SectionTracker::Entry::kEntered;
}

// Runs one pass over `sections`, appending the names of those entered to
// `trace`, as the guards of the macro would.
void pass(SectionTracker& tracker, const std::vector<Section>& sections, std::string& trace) {
  for (const Section& section : sections) {
    if (tracker.enter(section.name, "f.cc", 1) != SectionTracker::Entry::kEntered) continue;
    trace += section.name + ' ';
    try {
      if (section.throws) throw Done{};
      pass(tracker, section.inside, trace);
    } catch (...) {
      tracker.leave(true);
      throw;
    }
    tracker.leave(false);
  }
}

// Every run's trace, until the tracker says the body is done.
std::vector<std::string> runs(const std::vector<Section>& body) {
  SectionTracker tracker;
  tracker.begin_test();
  std::vector<std::string> traces;
  bool again = true;
  while (again && traces.size() < 20) {
    tracker.begin_run();
    std::string trace;
    bool threw = false;
    try {
      pass(tracker, body, trace);
    } catch (const Done&) {
      threw = true;
    }
    traces.push_back(trace);
    again = tracker.run_again(threw);
  }
  return traces;
}

TEST(SectionTracker, RunsOncePerLeafFromTheTop) {
  struct Case {
    const char* what;
    std::vector<Section> body;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"no sections", {}, {""}},
      {"one", {{"a"}}, {"a "}},
      {"siblings", {{"a"}, {"b"}, {"c"}}, {"a ", "b ", "c "}},
      {"nested",
       {{"a", {{"a1"}, {"a2", {{"x"}, {"y"}}}}}, {"b"}},
       {"a a1 ", "a a2 x ", "a a2 y ", "b "}},
      {"a leaf that throws: the others still run",
       {{"a", {{"a1", {}, true}, {"a2"}}}, {"b", {}, true}, {"c"}},
       {"a a1 ", "a a2 ", "b ", "c "}},
      {"a throw past the last section: one more run finds none", {{"a", {}, true}}, {"a ", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs(c.body), c.runs) << c.what;
  }
}

TEST(SectionTracker, SectionsFoundOnALaterRunAreEnteredThen) {
  // The second run takes a branch that holds a section the first did not
  // see; it is entered on the run after.
  SectionTracker tracker;
  tracker.begin_test();
  std::vector<std::string> traces;
  for (int run = 0; run < 5; ++run) {
    tracker.begin_run();
    std::string trace;
    if (entered(tracker, "a", 1)) {
      trace += "a ";
      tracker.leave(false);
    }
    if (run >= 1 && entered(tracker, "late", 2)) {
      trace += "late ";
      tracker.leave(false);
    }
    if (entered(tracker, "b", 3)) {
      trace += "b ";
      tracker.leave(false);
    }
    traces.push_back(trace);
    if (!tracker.run_again(false)) break;
  }
  EXPECT_EQ(traces, (std::vector<std::string>{"a ", "late ", "b "}));
}

TEST(SectionTracker, PathOfTheEnteredSectionsAndOfTheOneAnExceptionLeft) {
  SectionTracker tracker;
  tracker.begin_test();
  tracker.begin_run();
  EXPECT_EQ(tracker.path(), "");
  ASSERT_TRUE(entered(tracker, "reserve keeps the size", 1));
  ASSERT_TRUE(entered(tracker, "and grows the capacity", 2));
  EXPECT_EQ(tracker.path(), "reserve keeps the size / and grows the capacity");
  tracker.leave(true);
  tracker.leave(true);
  EXPECT_EQ(tracker.path(), "");
  EXPECT_EQ(tracker.unwound_path(), "reserve keeps the size / and grows the capacity");
  EXPECT_TRUE(tracker.run_again(true));
  tracker.begin_run();
  EXPECT_EQ(tracker.unwound_path(), "");
}

TEST(SectionTracker, SameNameOnAnotherLineIsAnotherSection) {
  SectionTracker tracker;
  tracker.begin_test();
  std::vector<std::string> traces;
  bool again = true;
  while (again && traces.size() < 5) {
    tracker.begin_run();
    std::string trace;
    for (unsigned line : {1U, 2U}) {
      if (entered(tracker, "same", line)) {
        trace += std::to_string(line);
        tracker.leave(false);
      }
    }
    traces.push_back(trace);
    again = tracker.run_again(false);
  }
  EXPECT_EQ(traces, (std::vector<std::string>{"1", "2"}));
}

TEST(SectionTracker, ASectionMetTwiceInOneRunIsReportedOnce) {
  // Rows "a", "b", "a" of a table, each a section at one line: the second
  // "a" could never run.
  SectionTracker tracker;
  tracker.begin_test();
  std::vector<std::string> traces;
  std::vector<std::string> repeated;
  bool again = true;
  while (again && traces.size() < 5) {
    tracker.begin_run();
    std::string trace;
    for (const char* row : {"a", "b", "a"}) {
      switch (tracker.enter(row, "f.cc", 7)) {
        case SectionTracker::Entry::kEntered:
          trace += row;
          tracker.leave(false);
          break;
        case SectionTracker::Entry::kRepeated: repeated.emplace_back(row); break;
        case SectionTracker::Entry::kSkipped: break;
      }
    }
    traces.push_back(trace);
    again = tracker.run_again(false);
  }
  EXPECT_EQ(traces, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(repeated, std::vector<std::string>{"a"});
}

TEST(SectionTracker, SiblingsMetOutOfTheirFirstOrderAreFoundByName) {
  // Each run meets the siblings in another order; every one runs once.
  SectionTracker tracker;
  tracker.begin_test();
  const std::vector<std::vector<const char*>> orders = {
      {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {"b", "d", "a", "c"}, {"c", "a", "d", "b"}};
  std::string trace;
  std::size_t run = 0;
  bool again = true;
  while (again && run < 8) {
    tracker.begin_run();
    for (const char* name : orders[run % orders.size()]) {
      if (tracker.enter(name, "f.cc", 1) == SectionTracker::Entry::kEntered) {
        trace += name;
        tracker.leave(false);
      }
    }
    ++run;
    again = tracker.run_again(false);
  }
  EXPECT_EQ(trace, "adbc");
  EXPECT_EQ(run, 4U);
}

// Through the macros and run_body: failures of every run, each with its
// section, and an exception in one leaf does not stop the next.
std::string g_trace;
int g_expect_line = 0;
int g_assert_line = 0;

void body_with_sections() {
  g_trace += '|';
  PROCTOR_SECTION("one") {
    g_trace += '1';
    g_expect_line = __LINE__ + 1;
    PROCTOR_EXPECT_EQ(1, 2);
  }
  PROCTOR_SECTION("two") {
    g_trace += '2';
    PROCTOR_SECTION("inner") {
      g_trace += 'i';
      throw std::runtime_error("inner");
    }
  }
  PROCTOR_SECTION("three") {
    g_trace += '3';
    g_assert_line = __LINE__ + 1;
    PROCTOR_ASSERT(false);
  }
}

TEST(RunBody, RunsEveryLeafAndNamesTheSectionOfEachFailure) {
  g_trace.clear();
  const BodyOutcome outcome = run_body(&body_with_sections, "t.cc:1: ");
  // "two" runs again after its leaf threw: sections past the throw are
  // found on that run.
  EXPECT_EQ(g_trace, "|1|2i|2|3|");
  EXPECT_TRUE(outcome.failed);
  const std::string file = __FILE__;
  EXPECT_EQ(outcome.message,
            file + ":" + std::to_string(g_expect_line) +
                ": expectation failed: 1 == 2\n   left: 1\n  right: 2\n   in section: one\n"
                "t.cc:1: uncaught exception of type std::runtime_error: inner\n"
                "   in section: two / inner\n" +
                file + ":" + std::to_string(g_assert_line) +
                ": assertion failed: false\n  value: false\n   in section: three");
}

TEST(RunBody, ABodyWithoutSectionsRunsOnceAfterOneWithSections) {
  g_trace.clear();
  (void)run_body(&body_with_sections);
  int runs = 0;
  const BodyOutcome outcome = run_body(+[] {
    g_trace += '!';
    PROCTOR_EXPECT(false);
  });
  for (const char c : g_trace) runs += c == '!' ? 1 : 0;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(outcome.message.find("in section"), std::string::npos) << outcome.message;
}

int g_row_line = 0;
std::string g_rows;

void body_with_a_repeated_row() {
  for (const char* row : {"zero", "one", "zero", "two"}) {
    g_row_line = __LINE__ + 1;
    PROCTOR_SECTION(row) { g_rows += row[0]; }
  }
}

TEST(RunBody, ASectionNameRepeatedAtOneLineFailsTheTestAndTheOthersRun) {
  g_rows.clear();
  const BodyOutcome outcome = run_body(&body_with_a_repeated_row);
  EXPECT_EQ(g_rows, "zot");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message,
            std::string(__FILE__) + ":" + std::to_string(g_row_line) +
                ": section \"zero\" was met twice in one run of the test: the second would never "
                "run; give the sections written here distinct names");
}

std::size_t g_leaves_run = 0;

void body_with_many_siblings() {
  for (int i = 0; i < 4000; ++i) {
    PROCTOR_SECTION(std::to_string(i)) { ++g_leaves_run; }
  }
}

TEST(RunBody, FourThousandSiblingSectionsEachRunOnce) {
  // Entering a section once searched every sibling: this took minutes.
  g_leaves_run = 0;
  const BodyOutcome outcome = run_body(&body_with_many_siblings);
  EXPECT_FALSE(outcome.failed) << outcome.message;
  EXPECT_EQ(g_leaves_run, 4000U);
}

}  // namespace
}  // namespace proctor

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace proctor {

/// The sections of one test body and which of them have run. The body runs
/// once per leaf section, from the top: each run enters the first section
/// on its way that is not complete, and the sections on the path to it,
/// and enters no other section once one has been left. A section seen for
/// the first time on a run that has already left one is entered on a later
/// run. A section is complete when it was left with every section found
/// inside it complete, or when an exception left it first (the innermost
/// of the sections that exception leaves; the ones around it are entered
/// again to find their sections past the throw).
///
/// Sections are told apart by name and place within their parent; the same
/// section met twice in one run (a loop over rows with a repeated name)
/// could never run its second time, and is reported instead. Entering a
/// section costs about the same whatever the number of its siblings: they
/// are usually met in the order of the run before, else found by name.
class SectionTracker {
 public:
  SectionTracker();
  ~SectionTracker();
  SectionTracker(const SectionTracker&) = delete;
  SectionTracker& operator=(const SectionTracker&) = delete;

  /// Forgets every section: a new test.
  void begin_test();
  /// Starts a run of the body.
  void begin_run();
  /// What meeting a section did.
  enum class Entry : std::uint8_t {
    /// Not on this run's path: skipped.
    kSkipped,
    /// On the path: entered.
    kEntered,
    /// Met a second time in this run, the first time this test: skipped,
    /// and to be reported.
    kRepeated,
  };
  /// Meets the section `name` written at `file:line`; when it runs now, it
  /// is entered.
  Entry enter(std::string_view name, const char* file, unsigned line);
  /// Leaves the innermost entered section; `unwinding` when an exception
  /// leaves it.
  void leave(bool unwinding);
  /// After a run: whether the body runs again, `ended_by_exception` when
  /// something was thrown out of it (a fatal check included). Never true
  /// for a body without sections.
  bool run_again(bool ended_by_exception) const;

  /// The entered sections, outermost first, joined by " / "; empty outside
  /// every section.
  std::string path() const;
  /// The path of the innermost section an exception left in this run;
  /// empty when none did.
  const std::string& unwound_path() const { return unwound_path_; }

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  Node* current_ = nullptr;
  /// A section was left in this run: no other is entered.
  bool left_one_ = false;
  /// A section was entered in this run.
  bool entered_ = false;
  bool unwound_ = false;
  std::string unwound_path_;
  /// Counts the runs of the body, so that a node can tell whether it was
  /// met in this one.
  std::uint64_t run_ = 0;
};

// The tracker of the test running in this process, made by the first
// section entered: a test without sections costs a load and a branch.

/// Before the first run of a test's body.
void begin_section_runs();
/// After a run of the body: whether it runs again, and if so, the next run
/// begun.
bool next_section_run(bool ended_by_exception);
/// The path of the running section (SectionTracker::path), on any thread.
std::string current_section_path();
/// SectionTracker::unwound_path of the running test.
std::string unwound_section_path();

}  // namespace proctor

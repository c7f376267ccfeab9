#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "process/shared_memory.h"
#include "proctor/detail/failure.h"

namespace proctor {

/// What a fatal check throws after recording its failure.
using TestFailure = detail::TestFailure;

/// The failures of one test that are shown one by one; the rest are
/// counted.
inline constexpr std::size_t kMaxShownFailures = 100;

/// The failures a test recorded.
struct RecordedFailures {
  /// One after another in the order recorded, joined by newlines: the
  /// first kMaxShownFailures, a line "... and N more failures" for the
  /// rest, and a fatal failure among the rest, which ended the test.
  std::string text;
  /// Whether one of them was fatal (it threw to end the test).
  bool fatal = false;
};

/// Forgets any failure recorded so far, and the fixture part and element
/// they are shown in; called before each test body.
void clear_recorded_failure();

/// Starts another run of the same test's body (one per leaf section): a
/// fatal failure of an earlier run no longer hides an exception.
void begin_failure_run();

/// Records `message`, an exception that escaped the body, as a failure
/// that ended the test, with the path of the section it left; unless
/// `always`, only when this run of the body did not already fail fatally.
void record_escaped(std::string message, bool always);

/// The failures recorded since the last clear, if any; forgets them.
std::optional<RecordedFailures> take_recorded_failures();

/// A page of memory shared between the harness and one worker, into which
/// the worker copies the failures of its running test as they are
/// recorded: a worker that dies during a test (a crash, exit, abort)
/// cannot report them, so the harness reads them here. Emptied when the
/// worker starts a test and when it takes the failures to report them.
class FailureJournal {
 public:
  /// Maps the page; without one (mmap failed), nothing is kept.
  FailureJournal();

  /// Makes this process, the worker, copy its failures into the page.
  void attach() const;

  /// In a process just forked from one running a test (the child of a
  /// death check): forgets the failures inherited from the parent and
  /// copies those recorded from now on into this page instead of the
  /// parent's. Safe whatever the parent's other threads were doing at the
  /// fork, since they do not exist in the child: the record's lock is made
  /// afresh rather than taken.
  void attach_in_forked_child() const;

  /// The failures copied into the page; empty when none were recorded.
  std::string text() const;

  /// `ending` (why the test ended) after the failures the worker had
  /// recorded in its test, if any.
  std::string before(std::string ending) const;

  /// The shared page; defined beside the record of failures.
  struct Page;

 private:
  Page* page() const { return static_cast<Page*>(memory_.get()); }

  SharedMemory memory_;
};

}  // namespace proctor

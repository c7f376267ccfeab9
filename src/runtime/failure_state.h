#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "proctor/detail/failure.h"
#include "runtime/failure_journal.h"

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

/// Why the running test asked to be skipped since the last clear, if it
/// did; forgets it.
std::optional<std::string> take_skip_reason();

/// Makes the failures recorded from now on be copied into `page` as well,
/// or into nothing when it is null; with `in_forked_child`, first forgets
/// the record inherited from the parent of a forked process and makes its
/// lock afresh (see FailureJournal::attach_in_forked_child).
/// The last check reached goes there too (detail::g_last_check).
void copy_failures_to(FailureJournal::Page* page, bool in_forked_child);

/// Whether the path of the running section is wanted in a journal page
/// (it is in a worker).
bool places_wanted();

/// Writes `path`, the running section's, into the journal page, if any.
void note_section_path(std::string_view path);

}  // namespace proctor

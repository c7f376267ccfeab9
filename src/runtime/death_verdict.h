#pragma once

// How the parent of a death check judges its child: what it keeps of the
// child's output, and what it makes of how the child ended. death.cc forks
// and watches the child; this is the judgement alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace proctor {

/// What the parent keeps of the child's output: the first and the last
/// kKeptPart bytes, the rest counted.
class ChildOutput {
 public:
  static constexpr std::size_t kKeptPart = std::size_t{512} * 1024;

  void append(std::string_view bytes);

  /// Whether `text` is in the output; with bytes left out, in the kept
  /// start or the kept end.
  bool contains(std::string_view text) const;

  /// The output quoted; past kShown bytes its start and end, with the
  /// count of the bytes between, cut between UTF-8 characters.
  std::string describe() const;

  /// The kept output: all of it, or its kept start and end back to back.
  std::string text() const { return head_ + tail_; }

  static constexpr std::size_t kShown = 1024;
  static constexpr std::size_t kShownHead = 256;
  static constexpr std::size_t kShownTail = 768;

 private:
  std::string head_;
  std::string tail_;
  std::uint64_t total_ = 0;
  std::uint64_t dropped_ = 0;
};

/// How the statement ended, when the child got to say so.
enum class StatementEnd : std::uint32_t {
  kUnknown,
  kReturned,
  kThrew,
  kFailedCheck,
  kNoDescriptors,
};

/// Everything the parent knows once the child has ended.
struct ChildEnd {
  /// What the child said of the statement, and what it threw.
  StatementEnd said = StatementEnd::kUnknown;
  std::string thrown{};
  /// Its waitpid(2) status, or why waitpid failed.
  Result<int> status = 0;
  ChildOutput output{};
};

/// A statement run in a child process forked from this one, and how the
/// child ended.
struct StatementInChild {
  ChildEnd end{};
  /// The failures the child recorded, joined; empty for none.
  std::string failures{};
};

/// Runs `run(context)` in a child forked from this process, with its
/// standard input on /dev/null and its standard output and error captured
/// (with `error_only`, its standard error alone; its output goes to
/// /dev/null), and waits for the child to end; or says why it could not
/// ("it could not be run: fork: ...").
Expected<StatementInChild, std::string> run_statement_in_child(void (*run)(const void*),
                                                               const void* context,
                                                               bool error_only);

/// What went wrong, to follow "but ", or empty when the child died as
/// expected: killed by a signal or exited non-zero, with `text` in its
/// output, and without a failed check (`failures` says whether the child
/// recorded any).
std::string judge_death(const ChildEnd& end, std::string_view text, bool failures);

}  // namespace proctor

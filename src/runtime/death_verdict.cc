/*
 * Keeps a bounded record of what a death check's child wrote and decides whether its end counts as
 * the death that was asked for. While the child runs, its output is appended in chunks to a fixed
 * head and a sliding tail. Afterwards the verdict weighs what the child said, its wait status,
 * that output and any recorded failures, and an empty string means the check passed.
 */
#include "runtime/death_verdict.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "proctor/detail/failure.h"
#include "runtime/check_text.h"
#include "runtime/outcome.h"

namespace proctor {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80, while 'a' (0x61) masks to
// 0x40.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// "killed by signal 6 (SIGABRT)" or "exited with status 3".
std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) return "killed by " + describe_signal(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

bool died(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

}  // namespace

void ChildOutput::append(std::string_view bytes) {
  total_ += bytes.size();
  if (head_.size() < kKeptPart) {
    const std::size_t room = kKeptPart - head_.size();
    head_.append(bytes.substr(0, room));
    // substr clamps its count but remove_prefix does not, hence the min.
    bytes.remove_prefix(std::min(room, bytes.size()));
  }
  tail_.append(bytes);
  // Trimming only at twice the kept size spares an erase on every append.
  if (tail_.size() > 2 * kKeptPart) {
    dropped_ += tail_.size() - kKeptPart;
    tail_.erase(0, tail_.size() - kKeptPart);
  }
}

bool ChildOutput::contains(std::string_view text) const {
  // Once bytes were dropped, joining head and tail could match text the child never wrote.
  if (dropped_ == 0) return (head_ + tail_).find(text) != std::string::npos;
  return head_.find(text) != std::string::npos || tail_.find(text) != std::string::npos;
}

std::string ChildOutput::describe() const {
  if (total_ <= kShown) return detail::describe_string(head_ + tail_);
  const std::string kept = head_ + tail_;
  std::size_t head_end = kShownHead;
  while (head_end > 0 && is_continuation(kept[head_end])) --head_end;
  std::size_t tail_start = kept.size() - kShownTail;
  while (tail_start < kept.size() && is_continuation(kept[tail_start])) ++tail_start;
  // Counts the dropped bytes as well as those cut here: 10000 in total with 499 and 500 shown
  // leaves 9001.
  const std::uint64_t left_out = total_ - head_end - (kept.size() - tail_start);
  return detail::describe_string(std::string_view(kept).substr(0, head_end)) + " ... (" +
         std::to_string(left_out) + " bytes left out) ... " +
         detail::describe_string(std::string_view(kept).substr(tail_start));
}

std::string judge_death(const ChildEnd& end, std::string_view text, bool failures) {
  // What the child said comes before its status, since a statement that returned or threw also
  // exits with 0.
  switch (end.said) {
    case StatementEnd::kReturned: return "the statement returned";
    case StatementEnd::kThrew: return "the statement threw " + end.thrown;
    case StatementEnd::kFailedCheck: return "a check failed in the statement";
    case StatementEnd::kNoDescriptors:
      return "its process could not set up its standard descriptors";
    case StatementEnd::kUnknown: break;
  }
  if (!end.status) {
    return std::string("how its process ended is unknown: waitpid: ") +
           std::strerror(end.status.error().os_code());
  }
  const int status = end.status.value();
  if (!died(status)) return "it " + how_it_ended(status);
  if (!end.output.contains(text)) {
    return "it died (" + how_it_ended(status) + ") and its output was: " + end.output.describe();
  }
  if (failures) return "it died (" + how_it_ended(status) + ") after a check failed";
  return {};
}

}  // namespace proctor

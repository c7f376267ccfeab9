#include "runtime/failure_journal.h"

#include <algorithm>

#include "runtime/failure_state.h"

namespace proctor {

// Fresh anonymous memory is zero: an empty journal.
FailureJournal::FailureJournal() : memory_(sizeof(Page)) {}

void FailureJournal::attach() const { copy_failures_to(page(), false); }

void FailureJournal::attach_in_forked_child() const { copy_failures_to(page(), true); }

std::string FailureJournal::text() const {
  const Page* const shared = page();
  if (shared == nullptr) return {};
  const std::uint32_t length = shared->length.load(std::memory_order_acquire);
  return std::string(shared->text, std::min<std::size_t>(length, sizeof shared->text));
}

std::string FailureJournal::before(std::string ending) const {
  const Page* const shared = page();
  if (shared == nullptr) return ending;
  const std::uint32_t length = shared->length.load(std::memory_order_acquire);
  if (length == 0) return ending;
  std::string text(shared->text, std::min<std::size_t>(length, sizeof shared->text));
  text += '\n';
  text += ending;
  return text;
}

}  // namespace proctor

#include "runtime/failure_journal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

namespace {

constexpr std::uintptr_t kPage = 4096;

// Copies up to `bytes` from `from`, an address that may not be mapped,
// into `to`: the bytes up to the first unreadable page; their count.
std::size_t copy_if_mapped(const void* from, void* to, std::size_t bytes) {
  // The kernel moves whole pieces or none: one piece per page.
  iovec local{to, bytes};
  iovec remote[2];
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  const std::size_t first = std::min<std::size_t>(bytes, kPage - start % kPage);
  remote[0] = {const_cast<void*>(from), first};
  remote[1] = {reinterpret_cast<void*>(start + first), bytes - first};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, remote, bytes > first ? 2 : 1, 0);
  return copied > 0 ? static_cast<std::size_t>(copied) : 0;
}

}  // namespace

std::string describe_place(const detail::CheckMark* check, std::string_view section) {
  std::string place;
  detail::CheckMark mark{};
  if (check != nullptr && copy_if_mapped(check, &mark, sizeof mark) == sizeof mark &&
      mark.site.file != nullptr) {
    char file[512];
    const std::size_t got = copy_if_mapped(mark.site.file, file, sizeof file);
    const void* end = std::memchr(file, '\0', got);
    if (end != nullptr) {
      place = "   last check reached: ";
      place.append(file, static_cast<std::size_t>(static_cast<const char*>(end) - file));
      place += ':';
      place += std::to_string(mark.site.line);
    }
  }
  if (section.empty()) return place;
  if (place.empty()) {
    place = "   in section: ";
    place += section;
  } else {
    place += " (in section: ";
    place += section;
    place += ')';
  }
  return place;
}

std::string FailureJournal::last_place() const {
  const Page* const shared = page();
  if (shared == nullptr) return {};
  const detail::CheckMark* const check = __atomic_load_n(&shared->last_check, __ATOMIC_RELAXED);
  const std::uint32_t length = shared->section_length.load(std::memory_order_acquire);
  return describe_place(
      check,
      std::string_view(shared->section, std::min<std::size_t>(length, sizeof shared->section)));
}

}  // namespace proctor

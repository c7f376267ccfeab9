/*
 * Carries a worker's failures and last known position to the harness through one shared page. The
 * attach functions hand the page to the failure recorder, while text(), before() and
 * with_last_place() read it back, giving empty text or their argument unchanged when there is no
 * page. Lengths read from the page are clamped to their arrays, and the check's address is
 * followed only through read_process_memory, because the running test may have overwritten either.
 */
#include "runtime/failure_journal.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "process/posix.h"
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
  // With no failures the ending stands alone, rather than after an empty first line.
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
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  // Splits the read at the page boundary: 512 bytes starting at offset 4000 of a page give 96 here
  // and 416 in the second read. A request must not be larger than a page, since only one boundary
  // is handled.
  const std::size_t first = std::min<std::size_t>(bytes, kPage - start % kPage);
  if (!read_process_memory(getpid(), from, to, first)) return 0;
  if (first == bytes || !read_process_memory(getpid(), reinterpret_cast<const void*>(start + first),
                                             static_cast<char*>(to) + first, bytes - first)) {
    return first;
  }
  return bytes;
}

void append(FailureJournal::Place& place, std::string_view text) {
  // place.size must never exceed the array, or this subtraction wraps around; text that does not
  // fit is cut.
  const std::size_t room = sizeof place.text - place.size;
  const std::size_t taken = std::min(room, text.size());
  if (taken != 0) std::memcpy(place.text + place.size, text.data(), taken);
  place.size += taken;
}

}  // namespace

void FailureJournal::place_of(const Page& page, Place& place) {
  place.size = 0;
  const detail::CheckMark* const check = __atomic_load_n(&page.last_check, __ATOMIC_RELAXED);
  const std::uint32_t length = page.section_length.load(std::memory_order_acquire);
  const std::string_view section(page.section, std::min<std::size_t>(length, sizeof page.section));
  detail::CheckMark mark{};
  if (check != nullptr && copy_if_mapped(check, &mark, sizeof mark) == sizeof mark &&
      mark.site.file != nullptr) {
    char file[512];
    const std::size_t got = copy_if_mapped(mark.site.file, file, sizeof file);
    // A path counts only if its terminator lies within the bytes copied; otherwise the check is
    // left out and the section alone is given.
    if (const void* end = std::memchr(file, '\0', got); end != nullptr) {
      append(place, "   last check reached: ");
      append(place, std::string_view(
                        file, static_cast<std::size_t>(static_cast<const char*>(end) - file)));
      char line[16] = ":";
      const auto written = std::to_chars(line + 1, line + sizeof line, mark.site.line);
      append(place, std::string_view(line, static_cast<std::size_t>(written.ptr - line)));
    }
  }
  if (section.empty()) return;
  // A size above zero means the check was written, so the section follows it in parentheses.
  const bool after_check = place.size != 0;
  append(place, after_check ? " (in section: " : "   in section: ");
  append(place, section);
  if (after_check) append(place, ")");
}

std::string FailureJournal::with_last_place(std::string why) const {
  const Page* const shared = page();
  if (shared == nullptr) return why;
  Place place;
  place_of(*shared, place);
  if (place.size == 0) return why;
  why += '\n';
  why += place.view();
  return why;
}

}  // namespace proctor

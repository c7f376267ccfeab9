#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "process/shared_memory.h"
#include "proctor/detail/failure.h"

namespace proctor {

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

  /// `why` a test ended, followed on a line of its own by where it was
  /// last known to be (as place_of() writes it), if anywhere.
  std::string with_last_place(std::string why) const;

  /// The shared page.
  struct Page {
    static constexpr std::size_t kBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kSectionBytes = 1024;
    std::atomic<std::uint32_t> length;
    std::atomic<std::uint32_t> section_length;
    /// The last check the test reached (detail::g_last_check points here):
    /// an address in the worker, which is the harness's own address too,
    /// since the worker is a fork of it.
    const detail::CheckMark* last_check;
    /// The path of the section the test is in (the start of a long one).
    char section[kSectionBytes];
    char text[kBytes - kSectionBytes - sizeof(void*) - 2 * sizeof(std::atomic<std::uint32_t>)];
  };

  /// The page, or null when there is none.
  Page* page() const { return static_cast<Page*>(memory_.get()); }

  /// Where the test of `page` was last known to be: "   last check
  /// reached: file:line (in section: path)", "   last check reached:
  /// file:line", "   in section: path", or empty when it reached no check
  /// and was in no section. The check is read through a copy, so a page
  /// the test scribbled over gives no place rather than a crash; and
  /// nothing is allocated, so a signal handler may ask.
  struct Place {
    char text[2048]{};
    std::size_t size = 0;
    std::string_view view() const { return {text, size}; }
  };
  static void place_of(const Page& page, Place& place);

 private:
  SharedMemory memory_;
};

}  // namespace proctor

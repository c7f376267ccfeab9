#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "process/shared_memory.h"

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

  /// The shared page.
  struct Page {
    static constexpr std::size_t kBytes = std::size_t{64} * 1024;
    std::atomic<std::uint32_t> length;
    char text[kBytes - sizeof(std::atomic<std::uint32_t>)];
  };

 private:
  Page* page() const { return static_cast<Page*>(memory_.get()); }

  SharedMemory memory_;
};

}  // namespace proctor

// The sections of a test body (PROCTOR_SECTION): which one each run of the
// body enters, and the path of the running one for failure messages.

#include "runtime/sections.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

#include "proctor/detail/failure.h"
#include "proctor/detail/section.h"
#include "runtime/check_text.h"
#include "runtime/failure_state.h"

namespace proctor {

struct SectionTracker::Node {
  std::string name;
  const char* file = "";
  unsigned line = 0;
  Node* parent = nullptr;
  /// Where this node is among its parent's children.
  std::size_t index = 0;
  std::vector<std::unique_ptr<Node>> children;
  /// The children by name, for a run that meets them out of their order.
  std::unordered_multimap<std::string_view, Node*> by_name;
  /// How many children are not complete.
  std::size_t incomplete = 0;
  /// The child after the one last met, in the run `cursor_run`.
  std::size_t cursor = 0;
  std::uint64_t cursor_run = 0;
  /// The run this section was last met in.
  std::uint64_t met_run = 0;
  bool complete = false;
  bool reported_repeated = false;

  bool children_complete() const { return incomplete == 0; }

  bool is(std::string_view other_name, const char* other_file, unsigned other_line) const {
    return line == other_line && name == other_name &&
           (file == other_file || std::string_view(file) == other_file);
  }

  void mark_complete() {
    if (complete) return;
    complete = true;
    if (parent != nullptr) --parent->incomplete;
  }

  // The child written as `name` at `file:line`, made when it is new. Siblings
  // are looked for first where the run before met them.
  Node& child(std::string_view child_name, const char* child_file, unsigned child_line,
              std::uint64_t run) {
    if (cursor_run != run) {
      cursor_run = run;
      cursor = 0;
    }
    Node* found = nullptr;
    if (cursor < children.size() && children[cursor]->is(child_name, child_file, child_line)) {
      found = children[cursor].get();
    } else {
      const auto [first, last] = by_name.equal_range(child_name);
      for (auto it = first; it != last && found == nullptr; ++it) {
        if (it->second->is(child_name, child_file, child_line)) found = it->second;
      }
    }
    if (found == nullptr) {
      children.push_back(std::make_unique<Node>());
      found = children.back().get();
      found->name = child_name;
      found->file = child_file;
      found->line = child_line;
      found->parent = this;
      found->index = children.size() - 1;
      by_name.emplace(found->name, found);
      ++incomplete;
    }
    // The next sibling is usually the one after this: children are kept in
    // the order first met, which a loop keeps from run to run.
    cursor = found->index + 1;
    return *found;
  }
};

SectionTracker::SectionTracker() = default;
SectionTracker::~SectionTracker() = default;

void SectionTracker::begin_test() {
  // A body without sections never made the tree.
  if (root_ == nullptr) return;
  root_.reset();
  current_ = nullptr;
}

void SectionTracker::begin_run() {
  if (root_ != nullptr) current_ = root_.get();
  left_one_ = false;
  entered_ = false;
  unwound_ = false;
  unwound_path_.clear();
  ++run_;
}

SectionTracker::Entry SectionTracker::enter(std::string_view name, const char* file,
                                            unsigned line) {
  if (root_ == nullptr) {
    root_ = std::make_unique<Node>();
    current_ = root_.get();
  }
  Node& section = current_->child(name, file, line, run_);
  if (section.met_run == run_) {
    if (section.reported_repeated) return Entry::kSkipped;
    section.reported_repeated = true;
    return Entry::kRepeated;
  }
  section.met_run = run_;
  if (section.complete || left_one_) return Entry::kSkipped;
  current_ = &section;
  entered_ = true;
  return Entry::kEntered;
}

void SectionTracker::leave(bool unwinding) {
  Node* section = current_;
  if (section == nullptr || section->parent == nullptr) return;
  if (unwinding) {
    if (!unwound_) {
      unwound_ = true;
      unwound_path_ = path();
      section->mark_complete();
    }
  } else if (section->children_complete()) {
    section->mark_complete();
  }
  left_one_ = true;
  current_ = section->parent;
}

bool SectionTracker::run_again(bool ended_by_exception) const {
  if (root_ == nullptr) return false;
  // An exception may have hidden sections past it; a run that entered none
  // would only meet the same exception again.
  if (ended_by_exception) return entered_;
  return !root_->children_complete();
}

std::string SectionTracker::path() const {
  std::vector<const Node*> chain;
  for (const Node* node = current_; node != nullptr && node->parent != nullptr;
       node = node->parent) {
    chain.push_back(node);
  }
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!text.empty()) text += " / ";
    text += (*it)->name;
  }
  return text;
}

namespace {

// Sections are entered on the test's thread; failures on any thread read
// the path. A plain pointer and a POSIX mutex, as for the failure log:
// this file is linked into executables without tests.
pthread_mutex_t g_section_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit std::atomic<SectionTracker*> g_tracker{nullptr};

class SectionLock {
 public:
  SectionLock() { (void)pthread_mutex_lock(&g_section_mutex); }
  ~SectionLock() { (void)pthread_mutex_unlock(&g_section_mutex); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;
};

SectionTracker& tracker() {
  SectionTracker* existing = g_tracker.load(std::memory_order_acquire);
  if (existing != nullptr) return *existing;
  auto* made = new SectionTracker;
  made->begin_run();
  g_tracker.store(made, std::memory_order_release);
  return *made;
}

}  // namespace

void begin_section_runs() {
  SectionTracker* existing = g_tracker.load(std::memory_order_acquire);
  if (existing == nullptr) return;
  const SectionLock lock;
  existing->begin_test();
  existing->begin_run();
}

bool next_section_run(bool ended_by_exception) {
  SectionTracker* existing = g_tracker.load(std::memory_order_acquire);
  if (existing == nullptr) return false;
  const SectionLock lock;
  if (!existing->run_again(ended_by_exception)) return false;
  existing->begin_run();
  return true;
}

std::string current_section_path() {
  SectionTracker* existing = g_tracker.load(std::memory_order_acquire);
  if (existing == nullptr) return {};
  const SectionLock lock;
  return existing->path();
}

std::string unwound_section_path() {
  SectionTracker* existing = g_tracker.load(std::memory_order_acquire);
  if (existing == nullptr) return {};
  const SectionLock lock;
  return existing->unwound_path();
}

namespace detail {

SectionGuard::SectionGuard(Chars name, const char* file, unsigned line) {
  SectionTracker& sections = tracker();
  SectionTracker::Entry entry = SectionTracker::Entry::kSkipped;
  {
    const SectionLock lock;
    entry = sections.enter(std::string_view(name.data, name.size), file, line);
    if (entry == SectionTracker::Entry::kEntered && places_wanted()) {
      note_section_path(sections.path());
    }
  }
  entered_ = entry == SectionTracker::Entry::kEntered;
  if (entered_) exceptions_ = std::uncaught_exceptions();
  // Recorded outside the lock: the failure's message asks for the path.
  if (entry == SectionTracker::Entry::kRepeated) {
    std::string message = site_prefix(file, line);
    message += "section \"";
    message.append(name.data, name.size);
    message +=
        "\" was met twice in one run of the test: the second would never run; give the "
        "sections written here distinct names";
    record_failure(std::move(message));
  }
}

SectionGuard::~SectionGuard() {
  if (!entered_) return;
  const bool unwinding = std::uncaught_exceptions() > exceptions_;
  SectionTracker& sections = tracker();
  const SectionLock lock;
  sections.leave(unwinding);
  if (places_wanted()) note_section_path(sections.path());
}

}  // namespace detail

}  // namespace proctor

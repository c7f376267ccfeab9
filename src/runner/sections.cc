// The sections of a test body (PROCTOR_SECTION): which one each run of the
// body enters, and the path of the running one for failure messages.

#include "runner/sections.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "proctor/detail/section.h"

namespace proctor {

// Steers repeated runs of one test body so that each run follows a single path of nested sections,
// using a tree of nodes that outlives the runs. A guard's constructor asks enter() whether its
// section's turn has come, and its destructor calls leave(), which marks what is finished. Between
// runs, next_section_run() consults the tree and clears the per-run flags. With B and C inside A,
// run one takes A and B, run two takes A and C, and then no run is left.
struct SectionTracker::Node {
  std::string name;
  const char* file = "";
  unsigned line = 0;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  bool complete = false;

  // True for a node without children, so a leaf is complete as soon as it is left normally.
  bool children_complete() const {
    return std::all_of(children.begin(), children.end(),
                       [](const std::unique_ptr<Node>& child) { return child->complete; });
  }
};

SectionTracker::SectionTracker() = default;
SectionTracker::~SectionTracker() = default;

void SectionTracker::begin_test() {
  // A body without sections never made the tree.
  if (root_ == nullptr) return;
  root_.reset();
  // Pointed into the tree just freed; begin_run() sets it again only when there is a root.
  current_ = nullptr;
}

void SectionTracker::begin_run() {
  if (root_ != nullptr) current_ = root_.get();
  left_one_ = false;
  entered_ = false;
  unwound_ = false;
  unwound_path_.clear();
}

bool SectionTracker::enter(std::string_view name, const char* file, unsigned line) {
  if (root_ == nullptr) {
    root_ = std::make_unique<Node>();
    current_ = root_.get();
  }
  Node* parent = current_;
  Node* section = nullptr;
  for (const auto& child : parent->children) {
    if (child->name == name && child->line == line && std::string_view(child->file) == file) {
      section = child.get();
      break;
    }
  }
  // A section is added even when it is refused below: as an incomplete child it keeps its parent
  // incomplete, which brings about the run that enters it.
  if (section == nullptr) {
    parent->children.push_back(std::make_unique<Node>());
    section = parent->children.back().get();
    section->name = name;
    // Only the pointer is kept, so the file name must outlive the tree.
    section->file = file;
    section->line = line;
    section->parent = parent;
  }
  if (section->complete || left_one_) return false;
  current_ = section;
  entered_ = true;
  return true;
}

void SectionTracker::leave(bool unwinding) {
  Node* section = current_;
  if (section == nullptr || section->parent == nullptr) return;
  // An exception leaves the innermost section first, and only that one is completed. The sections
  // around it stay open, so their other children still get a run.
  if (unwinding) {
    if (!unwound_) {
      unwound_ = true;
      // Must be read before current_ moves to the parent.
      unwound_path_ = path();
      section->complete = true;
    }
  } else if (section->children_complete()) {
    section->complete = true;
  }
  left_one_ = true;
  current_ = section->parent;
}

// If A passes and the body then throws outside it, run two finds A complete, enters nothing and is
// the last.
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
  // Release pairs with the acquire loads, so a thread that sees the pointer also sees the tracker
  // set up.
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
  // Forgets the unwound path, which must therefore be read before this call.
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
  const SectionLock lock;
  entered_ = sections.enter(std::string_view(name.data, name.size), file, line);
  if (entered_) exceptions_ = std::uncaught_exceptions();
}

SectionGuard::~SectionGuard() {
  // A refused guard must not call leave(), which would close the section around it.
  if (!entered_) return;
  // Compared with the count at entry because a section may start while an exception is already in
  // flight: one then and one now is a normal exit, two is unwinding.
  const bool unwinding = std::uncaught_exceptions() > exceptions_;
  SectionTracker& sections = tracker();
  const SectionLock lock;
  sections.leave(unwinding);
}

}  // namespace detail

}  // namespace proctor

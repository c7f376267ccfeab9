// The failing half of the assertion macros, and the failure record that the
// body runner reads back.

#include <pthread.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "proctor/detail/failure.h"
#include "runner/failure_state.h"

namespace proctor {

namespace {

// Guarded because an assertion may fail on a thread the test started. Held
// through a plain pointer so that nothing here needs constructing or
// destroying around main: the harness links this file whether or not the
// executable defines tests. A POSIX mutex rather than std::mutex, whose
// error path would bring the C++ library's system-error categories, and
// their start-up work, into every executable.
pthread_mutex_t g_failure_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit std::string* g_failure = nullptr;

class FailureLock {
 public:
  // Locking a default mutex fails only on a deadlock, which this file never
  // makes, so the result needs no handling.
  FailureLock() { (void)pthread_mutex_lock(&g_failure_mutex); }
  ~FailureLock() { (void)pthread_mutex_unlock(&g_failure_mutex); }
  FailureLock(const FailureLock&) = delete;
  FailureLock& operator=(const FailureLock&) = delete;
};

std::string site_prefix(const char* file, unsigned line) {
  return std::string(file) + ':' + std::to_string(line) + ": ";
}

}  // namespace

void clear_recorded_failure() {
  const FailureLock lock;
  delete std::exchange(g_failure, nullptr);
}

std::optional<std::string> take_recorded_failure() {
  std::unique_ptr<std::string> taken;
  {
    const FailureLock lock;
    taken.reset(std::exchange(g_failure, nullptr));
  }
  if (!taken) return std::nullopt;
  return std::move(*taken);
}

namespace detail {

void fail_test(std::string message) {
  {
    const FailureLock lock;
    if (g_failure == nullptr) g_failure = new std::string(std::move(message));
  }
  throw TestFailure{};
}

void fail_assertion(const char* file, unsigned line, const char* expression) {
  fail_test(site_prefix(file, line) + "assertion failed: " + expression);
}

void fail_comparison(const AssertionSite& site, const std::string& left, const std::string& right) {
  std::string message = site_prefix(site.file, site.line);
  message += "assertion failed: ";
  message += site.left;
  message += ' ';
  message += site.operation;
  message += ' ';
  message += site.right;
  message += "\n   left: ";
  message += left;
  message += "\n  right: ";
  message += right;
  fail_test(std::move(message));
}

void fail_explicitly(const char* file, unsigned line, std::string_view message) {
  std::string text = site_prefix(file, line);
  text += "explicit failure: ";
  text += message;
  fail_test(std::move(text));
}

}  // namespace detail

}  // namespace proctor

// The failing half of the assertion macros, and the failure record that the
// body runner reads back.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "proctor/detail/failure.h"
#include "runner/failure_state.h"

namespace proctor {

namespace {

// Guarded because an assertion may fail on a thread the test started.
std::mutex g_failure_mutex;
std::optional<std::string> g_failure;

std::string site_prefix(const char* file, unsigned line) {
  return std::string(file) + ':' + std::to_string(line) + ": ";
}

}  // namespace

void clear_recorded_failure() {
  const std::lock_guard lock(g_failure_mutex);
  g_failure.reset();
}

std::optional<std::string> take_recorded_failure() {
  const std::lock_guard lock(g_failure_mutex);
  return std::exchange(g_failure, std::nullopt);
}

namespace detail {

void fail_test(std::string message) {
  {
    const std::lock_guard lock(g_failure_mutex);
    if (!g_failure) g_failure = std::move(message);
  }
  throw TestFailure{};
}

void fail_assertion(const char* file, unsigned line, const char* expression) {
  fail_test(site_prefix(file, line) + "assertion failed: " + expression);
}

void fail_comparison(const AssertionSite& site, const std::string& left,
                     const std::string& right) {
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

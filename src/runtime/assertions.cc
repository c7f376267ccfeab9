// The failing half of the checks, the record of a test's failures that the
// body runner reads back, and the scoped messages of PROCTOR_INFO.

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"
#include "runtime/body.h"
#include "runtime/check_text.h"
#include "runtime/failure_state.h"
#include "runtime/sections.h"

namespace proctor {

namespace detail {

// Reads the chain of scoped messages, which ScopedInfo keeps private.
struct InfoAccess {
  static std::string_view message(const ScopedInfo& info) { return view_of(info.message_); }
  static const ScopedInfo* outer(const ScopedInfo& info) { return info.outer_; }
};

}  // namespace detail

namespace {

/// The failures of the running test, in the order they were recorded.
struct FailureLog {
  /// The first kMaxShownFailures failures.
  std::vector<std::string> shown;
  /// The failures recorded past those, counted only.
  std::size_t more = 0;
  /// The first fatal failure when it came past the shown ones: it ended
  /// the test, so it is shown all the same.
  std::optional<std::string> ending;
  bool fatal = false;
  /// How many were fatal.
  std::size_t fatal_count = 0;
  /// One was fatal in the current run of the body (see begin_failure_run).
  bool run_fatal = false;
};

// Guarded because a check may fail on a thread the test started. Held
// through a plain pointer so that nothing here needs constructing or
// destroying around main: the harness links this file whether or not the
// executable defines tests. A POSIX mutex rather than std::mutex, whose
// error path would bring the C++ library's system-error categories, and
// their start-up work, into every executable.
pthread_mutex_t g_failure_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit FailureLog* g_failures = nullptr;
// The worker's page of its failure journal; null in the harness and when
// tests run in its process.
constinit FailureJournal::Page* g_journal = nullptr;

// Where in a fixture test the failures happen, and the element of a
// parameterised test; read by any thread that records a failure.
constinit std::atomic<detail::FixturePhase> g_fixture_phase{detail::FixturePhase::kNone};
constinit std::string* g_case_value = nullptr;  // under the failure lock
// Why the running test asked to be skipped; null when it did not.
constinit std::string* g_skip_reason = nullptr;  // under the failure lock

// The innermost PROCTOR_INFO of this thread; each links to the one around it.
constinit thread_local const detail::ScopedInfo* t_innermost_info = nullptr;

class FailureLock {
 public:
  // Locking a default mutex fails only on a deadlock, which this file never
  // makes, so the result needs no handling.
  FailureLock() { (void)pthread_mutex_lock(&g_failure_mutex); }
  ~FailureLock() { (void)pthread_mutex_unlock(&g_failure_mutex); }
  FailureLock(const FailureLock&) = delete;
  FailureLock& operator=(const FailureLock&) = delete;
};

// A failure's message is bounded as captured output is: a value of
// megabytes, or a large scoped message shown in every failure, would
// otherwise fill the report. Each line longer than kLineHead + kLineTail
// keeps its start and its end, cut at whole UTF-8 sequences, and says how
// many bytes of its middle were left out.
constexpr std::size_t kLineHead = 3072;
constexpr std::size_t kLineTail = 1024;

// Whether `byte` continues a UTF-8 sequence rather than starting one.
bool continues_sequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

void append_bounded_line(std::string& out, std::string_view line) {
  if (line.size() <= kLineHead + kLineTail + 64) {
    out += line;
    return;
  }
  std::size_t head = kLineHead;
  while (head > 0 && continues_sequence(line[head])) --head;
  std::size_t tail = line.size() - kLineTail;
  while (tail < line.size() && continues_sequence(line[tail])) ++tail;
  out += line.substr(0, head);
  out += "[... ";
  out += std::to_string(tail - head);
  out += " bytes left out ...]";
  out += line.substr(tail);
}

std::string bounded(std::string message) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= message.size();) {
    const std::size_t end = std::min(message.find('\n', start), message.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  if (longest <= kLineHead + kLineTail + 64) return message;
  std::string out;
  const std::string_view text = message;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    append_bounded_line(out, text.substr(start, end - start));
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// `message` with the scoped messages of this thread, outermost first, then
// the section (`section`, the path of the running one when null), the part
// of the fixture and the element of the test it happened in.
std::string with_context(std::string message, const std::string* section = nullptr) {
  std::vector<std::string_view> infos;
  for (const detail::ScopedInfo* info = t_innermost_info; info != nullptr;
       info = detail::InfoAccess::outer(*info)) {
    infos.push_back(detail::InfoAccess::message(*info));
  }
  for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
    message += "\n   info: ";
    message += *it;
  }
  const std::string path = section != nullptr ? *section : current_section_path();
  if (!path.empty()) {
    message += "\n   in section: ";
    message += path;
  }
  switch (g_fixture_phase.load(std::memory_order_relaxed)) {
    case detail::FixturePhase::kNone: break;
    case detail::FixturePhase::kConstructor: message += "\n   in the fixture's constructor"; break;
    case detail::FixturePhase::kDestructor: message += "\n   in the fixture's destructor"; break;
  }
  const FailureLock lock;
  if (g_case_value != nullptr) {
    message += "\n   case: ";
    message += *g_case_value;
  }
  return bounded(std::move(message));
}

// The shown failures and the count of the rest, joined.
std::string joined(const FailureLog& log) {
  std::string text;
  for (const std::string& message : log.shown) {
    if (!text.empty()) text += '\n';
    text += message;
  }
  if (log.more != 0) {
    text += "\n... and " + std::to_string(log.more) + " more failure" + (log.more == 1 ? "" : "s");
  }
  if (log.ending) text += '\n' + *log.ending;
  return text;
}

// Under the failure lock.
void write_journal(const FailureLog* log) {
  if (g_journal == nullptr) return;
  const std::string text = log != nullptr ? joined(*log) : std::string();
  const std::size_t length = std::min(text.size(), sizeof g_journal->text);
  g_journal->length.store(0, std::memory_order_relaxed);
  std::memcpy(g_journal->text, text.data(), length);
  g_journal->length.store(static_cast<std::uint32_t>(length), std::memory_order_release);
}

// Under the failure lock.
void add_to_log(std::string message, bool fatal) {
  if (g_failures == nullptr) g_failures = new FailureLog;
  FailureLog& log = *g_failures;
  if (log.shown.size() < kMaxShownFailures) {
    log.shown.push_back(std::move(message));
  } else if (fatal && !log.fatal) {
    log.ending = std::move(message);
  } else {
    ++log.more;
  }
  log.fatal = log.fatal || fatal;
  if (fatal) ++log.fatal_count;
  log.run_fatal = log.run_fatal || fatal;
  write_journal(&log);
}

void record(std::string message, bool fatal) {
  message = with_context(std::move(message));
  const FailureLock lock;
  add_to_log(std::move(message), fatal);
}

// The type of the exception being handled, as a reader knows it.
std::string current_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "an unknown type";
  if (*type == typeid(std::string)) return "std::string";
  if (*type == typeid(std::string_view)) return "std::string_view";
  return detail::demangle(type->name());
}

}  // namespace

void clear_recorded_failure() {
  g_fixture_phase.store(detail::FixturePhase::kNone, std::memory_order_relaxed);
  const FailureLock lock;
  delete std::exchange(g_failures, nullptr);
  delete std::exchange(g_case_value, nullptr);
  delete std::exchange(g_skip_reason, nullptr);
  write_journal(nullptr);
  __atomic_store_n(detail::g_last_check, nullptr, __ATOMIC_RELAXED);
  note_section_path({});
}

void begin_failure_run() {
  const FailureLock lock;
  if (g_failures != nullptr) g_failures->run_fatal = false;
}

void record_escaped(std::string message, bool always) {
  const std::string section = unwound_section_path();
  message = with_context(std::move(message), &section);
  const FailureLock lock;
  if (!always && g_failures != nullptr && g_failures->run_fatal) return;
  add_to_log(std::move(message), true);
}

std::optional<RecordedFailures> take_recorded_failures() {
  std::unique_ptr<FailureLog> taken;
  {
    const FailureLock lock;
    taken.reset(std::exchange(g_failures, nullptr));
    write_journal(nullptr);
  }
  if (!taken) return std::nullopt;
  return RecordedFailures{joined(*taken), taken->fatal};
}

std::optional<std::string> take_skip_reason() {
  std::unique_ptr<std::string> taken;
  {
    const FailureLock lock;
    taken.reset(std::exchange(g_skip_reason, nullptr));
  }
  if (!taken) return std::nullopt;
  return std::move(*taken);
}

void copy_failures_to(FailureJournal::Page* page, bool in_forked_child) {
  if (in_forked_child) {
    // A thread of the parent may have held the lock at the fork; no thread
    // of the child will release it. The inherited log is the parent's, and
    // may be half-written for the same reason: it is left, not freed.
    static constexpr pthread_mutex_t kFresh = PTHREAD_MUTEX_INITIALIZER;
    std::memcpy(&g_failure_mutex, &kFresh, sizeof g_failure_mutex);
  }
  const FailureLock lock;
  if (in_forked_child) g_failures = nullptr;
  g_journal = page;
  detail::g_last_check = page != nullptr ? &page->last_check : &detail::g_last_check_here;
  write_journal(nullptr);
}

bool places_wanted() { return g_journal != nullptr; }

void note_section_path(std::string_view path) {
  FailureJournal::Page* const page = g_journal;
  if (page == nullptr) return;
  const std::size_t length = std::min(path.size(), sizeof page->section);
  page->section_length.store(0, std::memory_order_relaxed);
  // An empty view may have no data at all, which memcpy may not be given.
  if (length != 0) std::memcpy(page->section, path.data(), length);
  page->section_length.store(static_cast<std::uint32_t>(length), std::memory_order_release);
}

namespace detail {

ScopedInfo::ScopedInfo(Text message) : message_(std::move(message)), outer_(t_innermost_info) {
  t_innermost_info = this;
}

ScopedInfo::~ScopedInfo() { t_innermost_info = outer_; }

void record_failure(std::string message) { record(std::move(message), false); }

std::string demangle(const char* mangled) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

void set_fixture_phase(FixturePhase phase) {
  g_fixture_phase.store(phase, std::memory_order_relaxed);
}

void record_current_exception(const char* file, unsigned line, bool always) {
  record_escaped(detail::site_prefix(file, line) + describe_current_exception(), always);
}

void set_case_value(std::string value) {
  auto kept = std::make_unique<std::string>(std::move(value));
  const FailureLock lock;
  delete std::exchange(g_case_value, kept.release());
}

void fail_case_out_of_range(std::size_t index, std::size_t count) {
  const std::string now =
      "it gives " + std::to_string(count) + " element" + (count == 1 ? "" : "s") + " now";
  if (index == static_cast<std::size_t>(-1)) {
    fail_test("the range of this test threw when the tests were collected, and " + now +
              ": it must give the same elements every time it is evaluated");
  }
  fail_test("the range of this test has no element at index " + std::to_string(index) + ", " + now +
            ": it must give the same elements every time it is evaluated");
}

void fail_test(std::string message) {
  record(std::move(message), true);
  throw TestFailure{};
}

std::string site_prefix(const char* file, unsigned line) {
  return std::string(file) + ':' + std::to_string(line) + ": ";
}

std::string check_failure_text(const CheckSite& site, std::string_view message) {
  std::string text = site_prefix(site.file, site.line);
  text += site.severity == Severity::kFatal ? "assertion failed: " : "expectation failed: ";
  text += message;
  return text;
}

void fail_check(const CheckSite& site, std::string_view message) {
  const bool fatal = site.severity == Severity::kFatal;
  std::string text = check_failure_text(site, message);
  // Nothing leaves a destructor by a throw without ending the process: in a
  // fixture's destructor, a fatal failure is recorded as such and the
  // destructor goes on.
  if (fatal && g_fixture_phase.load(std::memory_order_relaxed) != FixturePhase::kDestructor) {
    fail_test(std::move(text));
  }
  record(std::move(text), fatal);
}

void record_check_failure(const CheckSite& site, std::string_view message) {
  record(check_failure_text(site, message), site.severity == Severity::kFatal);
}

bool test_has_failure() {
  const FailureLock lock;
  return g_failures != nullptr;
}

bool test_has_fatal_failure() {
  const FailureLock lock;
  return g_failures != nullptr && g_failures->fatal;
}

std::size_t test_fatal_failure_count() {
  const FailureLock lock;
  return g_failures != nullptr ? g_failures->fatal_count : 0;
}

void record_failure_at(const CheckSite& site, std::string_view text) {
  record(site_prefix(site.file, site.line) + std::string(text), site.severity == Severity::kFatal);
}

void skip_test(std::string_view reason) {
  auto kept = std::make_unique<std::string>(reason);
  const FailureLock lock;
  delete std::exchange(g_skip_reason, kept.release());
}

bool test_is_skipped() {
  const FailureLock lock;
  return g_skip_reason != nullptr;
}

void fail_explicitly(const char* file, unsigned line, std::string_view message) {
  std::string text = site_prefix(file, line);
  text += "explicit failure: ";
  text += message;
  fail_test(std::move(text));
}

void fail_throws(const CheckSite& site, const char* statement, std::string_view expected,
                 Thrown outcome, std::string_view actual) {
  std::string message = statement;
  message += " throws ";
  message += expected;
  message += outcome == Thrown::kNothing ? "\n  but nothing was thrown" : "\n  but it threw ";
  message += actual;
  fail_check(site, message);
}

std::string comparison_message(std::string_view expression, std::string_view left,
                               std::string_view right) {
  std::string message(expression);
  message += "\n   left: ";
  message += left;
  message += "\n  right: ";
  message += right;
  return message;
}

std::string value_message(std::string_view expression, std::string_view value) {
  std::string message(expression);
  message += "\n  value: ";
  message += value;
  return message;
}

bool current_exception_message(std::string& message) {
  try {
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (const char* text) {
    if (text == nullptr) return false;
    message = text;
  } catch (const std::string& text) {
    message = text;
  } catch (std::string_view text) {
    message = text;
  } catch (...) {
    return false;
  }
  return true;
}

std::string describe_current_exception_object() {
  std::string text;
  try {
    throw;
  } catch (const std::exception& error) {
    // The dynamic type: the handler only saw the static one.
    text = demangle(typeid(error).name());
  } catch (...) {
    text = current_type_name();
  }
  if (std::string message; current_exception_message(message)) {
    text += ": ";
    text += message;
  }
  return text;
}

bool current_exception_contains(std::string_view text, std::string& actual) {
  std::string message;
  if (!current_exception_message(message)) {
    actual = describe_current_exception_object() + ", which has no message";
    return false;
  }
  if (message.find(text) != std::string::npos) return true;
  actual = describe_current_exception_object();
  return false;
}

}  // namespace detail

}  // namespace proctor

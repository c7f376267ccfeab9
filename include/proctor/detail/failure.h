#pragma once

/// What the assertion macros call when they fail, and the printing of the
/// values they show. Implemented by the harness library.

#include <cstddef>
#include <cstdint>

#include "proctor/detail/text.h"

namespace proctor::detail {

// ---- failing a test ------------------------------------------------------

/// What a fatal assertion throws after recording its failure: deliberately
/// not a std::exception, so that the usual `catch (const std::exception&)`
/// in a test does not stop it.
struct TestFailure {};

/// Whether a failed check ends the test (PROCTOR_ASSERT...) or lets it go
/// on (PROCTOR_EXPECT...).
enum class Severity : unsigned char { kFatal, kNonFatal };

/// Where a check is written and how it ends the test.
struct CheckSite {
  const char* file;
  unsigned line;
  Severity severity;
};

/// A check as written: its site and its text ("a == b").
struct CheckMark {
  CheckSite site;
  const char* text;
};

/// The check this thread is evaluating: set before its operands are
/// evaluated, cleared once it has passed or recorded its failure. An
/// exception that leaves a test's body while it is set came out of that
/// check, and is reported there.
inline thread_local const CheckMark* t_check_in_progress = nullptr;

/// Where each check, on any thread, leaves itself when it is reached, so
/// that a test that crashes or hangs can be placed ("last check reached:
/// file:line"). Points at g_last_check_here unless the harness gives it a
/// place it can read after the test's process is gone.
inline const CheckMark* g_last_check_here = nullptr;
inline const CheckMark** g_last_check = &g_last_check_here;

/// Notes `mark` as the last check reached (a relaxed store: checks on
/// several threads race only to say which was last).
#define PROCTOR_DETAIL_REACHED(mark) \
  __atomic_store_n(::proctor::detail::g_last_check, &(mark), __ATOMIC_RELAXED)

// Notes a check that reports at its own site (the exception checks) as
// reached, under the name proctor_detail_reached.
#define PROCTOR_DETAIL_REACH(severity, text)                              \
  static constexpr ::proctor::detail::CheckMark proctor_detail_reached{   \
      {__FILE__, __LINE__, ::proctor::detail::Severity::severity}, text}; \
  PROCTOR_DETAIL_REACHED(proctor_detail_reached)

/// Records `message` (its first line follows "file:line: assertion failed: "
/// or "... expectation failed: ") and, for a fatal check, throws
/// TestFailure.
void fail_check(const CheckSite& site, const Text& message);

[[noreturn]] void fail_explicitly(const char* file, unsigned line, Chars message);

/// Records a failed check as fail_check does, but never throws: a fatal
/// one is recorded as fatal, and the caller returns on its own (the way a
/// GoogleTest-dialect ASSERT leaves the function it is in).
void record_check_failure(const CheckSite& site, const Text& message);

/// Whether the running test has recorded a failure so far, or a fatal one.
bool test_has_failure();
bool test_has_fatal_failure();
/// How many fatal failures the running test has recorded.
std::size_t test_fatal_failure_count();

/// Ends the running test as skipped, with `reason`, once its body returns,
/// unless it fails: a test that failed before or after asking stays failed.
void skip_test(Chars reason);
bool test_is_skipped();

// ---- where a failure happened ---------------------------------------------

/// The part of a fixture test that is running, named under each failure
/// recorded during it ("   in the fixture's constructor").
enum class FixturePhase : unsigned char { kNone, kConstructor, kDestructor };

void set_fixture_phase(FixturePhase phase);

/// Records the exception being handled as one that escaped the test
/// defined at `file:line`: "file:line: uncaught exception of type {type}:
/// {what}", as a failure that ended the test. Unless `always`, nothing is
/// recorded when the test already failed fatally in this run of its body:
/// the exception may be its reaction to that. Call only inside a catch
/// block.
void record_current_exception(const char* file, unsigned line, bool always);

/// The value of the element a parameterised test runs with, shown under
/// each of its failures ("   case: {value}"); empty for none. The harness
/// forgets it when the test ends.
void set_case_value(const Text& value);

// ---- messages --------------------------------------------------------------

/// "{expression}\n   left: {left}\n  right: {right}"
Text comparison_message(const Text& expression, const Text& left, const Text& right);

/// "{expression}\n  value: {value}"
Text value_message(const Text& expression, const Text& value);

/// The text of the exception being handled: "{type}: {what}" for a
/// std::exception (its dynamic type), "{type}: {text}" for a thrown string,
/// else "{type}". Call only inside a catch block.
Text describe_current_exception_text();

// ---- scoped messages (PROCTOR_INFO) ----------------------------------------

/// One PROCTOR_INFO message, attached to every failure recorded on its
/// thread while it lives. Scopes nest; the innermost is shown last.
class ScopedInfo {
 public:
  explicit ScopedInfo(Text message);
  ~ScopedInfo();
  ScopedInfo(const ScopedInfo&) = delete;
  ScopedInfo& operator=(const ScopedInfo&) = delete;

 private:
  friend struct InfoAccess;
  Text message_;
  const ScopedInfo* outer_;
};

// ---- describing values ---------------------------------------------------

Text describe_string(Chars text);
Text describe_wide_string(const wchar_t* text, std::size_t size);
Text describe_wide_string(const char16_t* text, std::size_t size);
Text describe_wide_string(const char32_t* text, std::size_t size);
Text describe_byte_character(unsigned char c);
Text describe_code_point(char32_t c);
Text describe_signed(long long value);
Text describe_unsigned(unsigned long long value);
Text describe_floating(float value);
Text describe_floating(double value);
Text describe_floating(long double value);
Text describe_address(std::uintptr_t address);
/// A value of no printable kind: "N-byte object <01-00 2A-00 ...>", its
/// bytes in hexadecimal in pairs (the first and last 64 past 132 bytes).
Text describe_object_bytes(const void* object, std::size_t size);

/// A value through its stream operator: `write` puts the value at `value`
/// on the stream.
Text describe_streamed(void (*write)(std::ostream& out, const void* value), const void* value);

}  // namespace proctor::detail

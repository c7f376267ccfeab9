#pragma once

/// What the assertion macros call when they fail, and the printing of the
/// values they show. Implemented by the harness library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

/// Records a failure of the running test: `message`, followed by the
/// PROCTOR_INFO messages in scope on this thread. Any thread may record.
void record_failure(std::string message);

/// Records the failure as record_failure does, then throws TestFailure.
[[noreturn]] void fail_test(std::string message);

/// Records `message` (its first line follows "file:line: assertion failed: "
/// or "... expectation failed: ") and, for a fatal check, throws
/// TestFailure.
void fail_check(const CheckSite& site, std::string_view message);

[[noreturn]] void fail_explicitly(const char* file, unsigned line, std::string_view message);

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
void set_case_value(std::string value);

// ---- messages --------------------------------------------------------------

/// "{expression}\n   left: {left}\n  right: {right}"
std::string comparison_message(std::string_view expression, std::string_view left,
                               std::string_view right);

/// "{expression}\n  value: {value}"
std::string value_message(std::string_view expression, std::string_view value);

/// The text of the exception being handled: "{type}: {what}" for a
/// std::exception (its dynamic type), "{type}: {text}" for a thrown string,
/// else "{type}". Call only inside a catch block.
std::string describe_current_exception_object();

/// The message of the exception being handled, if it has one: what() of a
/// std::exception, the text of a thrown `const char*`, std::string or
/// std::string_view. Returns false for anything else. Call only inside a
/// catch block.
bool current_exception_message(std::string& message);

// ---- scoped messages (PROCTOR_INFO) ----------------------------------------

/// One PROCTOR_INFO message, attached to every failure recorded on its
/// thread while it lives. Scopes nest; the innermost is shown last.
class ScopedInfo {
 public:
  explicit ScopedInfo(std::string message);
  ~ScopedInfo();
  ScopedInfo(const ScopedInfo&) = delete;
  ScopedInfo& operator=(const ScopedInfo&) = delete;

 private:
  friend struct InfoAccess;
  std::string message_;
  const ScopedInfo* outer_;
};

// ---- describing values ---------------------------------------------------

std::string describe_string(std::string_view text);
std::string describe_wide_string(std::u32string_view text);
std::string describe_byte_character(unsigned char c);
std::string describe_code_point(char32_t c);
std::string describe_signed(long long value);
std::string describe_unsigned(unsigned long long value);
std::string describe_floating(float value);
std::string describe_floating(double value);
std::string describe_floating(long double value);
std::string describe_address(std::uintptr_t address);
std::string describe_object_size(std::size_t size);

}  // namespace proctor::detail

#pragma once

// The harness's own side of the failure interface in
// include/proctor/detail/failure.h: the same operations on std::string,
// which the library's code uses. The header's versions, on detail::Text,
// forward here (check_bridge.cc).

#include <string>
#include <string_view>

#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"

namespace proctor::detail {

/// Records a failure of the running test: `message`, followed by the
/// PROCTOR_INFO messages in scope on this thread. Any thread may record.
void record_failure(std::string message);

/// Records the failure as record_failure does, then throws TestFailure.
[[noreturn]] void fail_test(std::string message);

/// "{file}:{line}: ", where every failure found at a place in the code
/// starts.
std::string site_prefix(const char* file, unsigned line);

/// The failure of a check: its site prefix, "assertion failed: " (fatal) or
/// "expectation failed: ", then `message`.
std::string check_failure_text(const CheckSite& site, std::string_view message);

void fail_check(const CheckSite& site, std::string_view message);
[[noreturn]] void fail_explicitly(const char* file, unsigned line, std::string_view message);
void record_check_failure(const CheckSite& site, std::string_view message);
void skip_test(std::string_view reason);
/// Records "file:line: {text}" at `site`, fatal or not as its severity says,
/// without throwing.
void record_failure_at(const CheckSite& site, std::string_view text);
void fail_throws(const CheckSite& site, const char* statement, std::string_view expected,
                 Thrown outcome, std::string_view actual);
void set_case_value(std::string value);

std::string comparison_message(std::string_view expression, std::string_view left,
                               std::string_view right);
std::string value_message(std::string_view expression, std::string_view value);

/// The text of the exception being handled: "{type}: {what}" for a
/// std::exception (its dynamic type), "{type}: {text}" for a thrown string,
/// else "{type}". Call only inside a catch block.
std::string describe_current_exception_object();

/// A type's name as the compiler spells it, from its mangled name (the
/// mangled name itself when it cannot be read).
std::string demangle(const char* mangled);

/// The message of the exception being handled, if it has one: what() of a
/// std::exception, the text of a thrown `const char*`, std::string or
/// std::string_view. Returns false for anything else. Call only inside a
/// catch block.
bool current_exception_message(std::string& message);

bool current_exception_contains(std::string_view text, std::string& actual);

void check_dies(const CheckSite& site, const char* statement, std::string_view text,
                void (*run)(const void*), const void* context);

std::string describe_string(std::string_view text);
std::string describe_wide_string(std::u32string_view text);

inline std::string_view view_of(Chars text) { return {text.data, text.size}; }
inline std::string_view view_of(const Text& text) { return {text.data(), text.size()}; }
inline Text text_of(std::string_view text) { return Text(Chars{text.data(), text.size()}); }

}  // namespace proctor::detail

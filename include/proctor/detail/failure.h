#pragma once

/// What the assertion macros call when they fail, and the printing of the
/// values they show. Implemented by the harness library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace proctor::detail {

// ---- failing a test ------------------------------------------------------

/// Where an assertion is written, and how.
struct AssertionSite {
  const char* file;
  unsigned line;
  const char* left;       ///< the left operand as written
  const char* operation;  ///< "==", "!=", ...
  const char* right;      ///< the right operand as written
};

/// Records the failure of the running test with `message`, then throws a
/// type that is not a std::exception. The first failure of a test wins.
[[noreturn]] void fail_test(std::string message);

[[noreturn]] void fail_assertion(const char* file, unsigned line, const char* expression);
[[noreturn]] void fail_comparison(const AssertionSite& site, const std::string& left,
                                  const std::string& right);
[[noreturn]] void fail_explicitly(const char* file, unsigned line, std::string_view message);

// ---- describing values ---------------------------------------------------

std::string describe_string(std::string_view text);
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

#pragma once

/// Defining tests for proctor.
///
///     #include <proctor/proctor.h>
///
///     namespace parser {
///     PROCTOR_TEST(rejects_empty_input) {
///       PROCTOR_ASSERT_EQ(parse("").error(), Error::kEmpty);
///     }
///     PROCTOR_TEST(reports_the_column, PROCTOR_SHOULD_FAIL("column 3")) { ... }
///     PROCTOR_TEST(talks_to_the_network, PROCTOR_IGNORE) { ... }
///     }  // namespace parser
///
/// Names. A test's full name is the chain of named namespaces that encloses
/// its definition followed by its identifier, joined by "::"
/// ("parser::rejects_empty_input"); anonymous namespaces add nothing. The
/// name is taken from the compiler's spelling of the enclosing scope, which
/// for inline namespaces differs between compilers: g++ spells them, clang
/// leaves them out. Keep tests out of inline namespaces when their names
/// must not depend on the compiler. Tests are defined at namespace scope
/// only. Two tests with the same full name (in different translation units
/// or in anonymous namespaces) make the executable refuse to run.
///
/// Registration. Each test leaves a constant record in the linker section
/// "proctor_tests"; nothing runs before main and nothing is allocated until
/// the harness collects the records. Records survive
/// `-ffunction-sections -fdata-sections -Wl,--gc-sections` and static
/// linking. A translation unit that only defines tests is referenced by
/// nothing else, so link it as an object file (an OBJECT library in CMake)
/// or with --whole-archive, never from a plain static archive.
///
/// Attributes follow the identifier, in any order:
///   PROCTOR_IGNORE               left out of normal runs (--ignored or
///                                --include-ignored run it).
///   PROCTOR_SHOULD_FAIL          passes exactly when the test fails by an
///                                assertion, PROCTOR_FAIL or an uncaught
///                                exception;
///   PROCTOR_SHOULD_FAIL("text")  ... and its failure message contains "text".
/// A test that ends its process (a signal, exit, abort) has failed whatever
/// its attributes. Giving an attribute twice does not compile.
///
/// Assertions end the test at once when they fail; their message starts
/// with the file and line of the assertion. The failure is recorded before
/// anything is thrown, so it still counts when the test swallows the throw
/// with `catch (...)`; what is thrown is not a std::exception. On a thread
/// the test started, a failed assertion ends that thread by the same throw:
/// caught there, the test fails when its body returns; uncaught, it ends
/// the process (std::terminate), which fails the test too.
///   PROCTOR_ASSERT(condition)
///   PROCTOR_ASSERT_EQ(a, b), _NE, _LT, _LE, _GT, _GE
///   PROCTOR_FAIL(message)        an explicit abort of the test
/// A comparison evaluates each operand exactly once and shows both values.
/// Two integers compare by value whatever their signedness (-1 < 1u holds);
/// everything else uses the operator as written, so two `const char*`
/// compare as pointers. Values are shown as: bool, numbers, characters
/// quoted ('a', '\n', U+00E9 beyond ASCII for wide characters), strings and
/// string views quoted with escapes (text in valid UTF-8 kept, other bytes
/// as \xNN), pointers in hex, nullptr, enumerations by their underlying
/// value, any other type with a stream `operator<<` through it, and all
/// else by its size ("<16-byte object>").
///
/// Uncaught exceptions fail the test with their type and, for
/// std::exception, what(); a thrown `const char*` shows its text.
///
/// Benchmarks. PROCTOR_BENCH(name, timer) defines a benchmark: a body that
/// receives a `proctor::Bencher& timer`, prepares its inputs and hands the
/// code to time to `timer.iter`:
///
///     namespace parser {
///     PROCTOR_BENCH(parses_a_short_line, timer) {
///       const std::string line = "a = 1";
///       timer.iter([&] { return parse(line); });
///     }
///     }  // namespace parser
///
/// A benchmark is named, registered and refused on a duplicate name exactly
/// like a test, and shares the name space with the tests: a benchmark and
/// a test of the same full name make the executable refuse to run. It runs
/// only when the harness is asked for benchmarks (--bench), after the
/// tests, and is then measured as <proctor/bench.h> describes: one at a
/// time, each in a fresh process, with no test or other benchmark running.
/// With --force-run-in-process it runs as a test instead, in the harness's
/// process, where `iter` calls the code once. Assertions, PROCTOR_FAIL, an
/// exception or a crash fail it as they fail a test, and so does a body
/// that returns without calling `iter`.
/// The one attribute is PROCTOR_IGNORE; PROCTOR_SHOULD_FAIL does not
/// compile on a benchmark, whose result is its figures, not a failure.
///
/// Suites. An executable whose tests are integration tests says so once, at
/// namespace scope in any of its translation units:
///     PROCTOR_INTEGRATION_SUITE();
/// Its tests are then held to the integration time thresholds rather than
/// the unit ones.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "proctor/bench.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/record.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

template <class T>
inline constexpr bool is_character_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

/// Integers that the std::cmp_* functions accept.
template <class T>
inline constexpr bool is_plain_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_character_v<T>;

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
std::string describe(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t>) {
    return describe_byte_character(static_cast<unsigned char>(value));
  } else if constexpr (is_character_v<U>) {
    return describe_code_point(static_cast<char32_t>(value));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    return describe_signed(value);
  } else if constexpr (std::is_integral_v<U>) {
    return describe_unsigned(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return describe_floating(value);
  } else if constexpr (std::is_enum_v<U>) {
    return describe(+static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_array_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char8_t>)) {
    // A character array need not be terminated: it ends at its first NUL or
    // its last element.
    const auto* chars = reinterpret_cast<const char*>(value);
    std::size_t length = 0;
    while (length < std::extent_v<U> && chars[length] != '\0') ++length;
    return describe_string(std::string_view(chars, length));
  } else if constexpr (std::is_array_v<U>) {
    return describe(static_cast<const std::remove_extent_t<U>*>(value));
  } else if constexpr (std::is_pointer_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char8_t>)) {
    if (value == nullptr) return "nullptr";
    return describe_string(reinterpret_cast<const char*>(value));
  } else if constexpr (std::is_pointer_v<U>) {
    if (value == nullptr) return "nullptr";
    // Copying the bits covers pointers to functions, which do not convert to
    // object pointers.
    static_assert(sizeof(U) == sizeof(std::uintptr_t));
    std::uintptr_t address = 0;
    std::memcpy(&address, &value, sizeof address);
    return describe_address(address);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return describe_string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const U&, std::u8string_view>) {
    const std::u8string_view text(value);
    return describe_string(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } else if constexpr (Streamable<U>) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
  } else {
    return describe_object_size(sizeof(U));
  }
}

// ---- comparisons ---------------------------------------------------------

struct Equal {
  static constexpr const char* kSpelling = "==";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_equal(left, right);
    } else {
      return static_cast<bool>(left == right);
    }
  }
};

struct NotEqual {
  static constexpr const char* kSpelling = "!=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_not_equal(left, right);
    } else {
      return static_cast<bool>(left != right);
    }
  }
};

struct Less {
  static constexpr const char* kSpelling = "<";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_less(left, right);
    } else {
      return static_cast<bool>(left < right);
    }
  }
};

struct LessEqual {
  static constexpr const char* kSpelling = "<=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_less_equal(left, right);
    } else {
      return static_cast<bool>(left <= right);
    }
  }
};

struct Greater {
  static constexpr const char* kSpelling = ">";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_greater(left, right);
    } else {
      return static_cast<bool>(left > right);
    }
  }
};

struct GreaterEqual {
  static constexpr const char* kSpelling = ">=";
  template <class L, class R>
  static constexpr bool holds(const L& left, const R& right) {
    if constexpr (is_plain_integer_v<L> && is_plain_integer_v<R>) {
      return std::cmp_greater_equal(left, right);
    } else {
      return static_cast<bool>(left >= right);
    }
  }
};

template <class Operation, class L, class R>
void check_comparison(const L& left, const R& right, const char* file, unsigned line,
                      const char* left_text, const char* right_text) {
  if (Operation::holds(left, right)) return;
  fail_comparison({file, line, left_text, Operation::kSpelling, right_text}, describe(left),
                  describe(right));
}

template <class T>
constexpr bool is_true(const T& condition) {
  return static_cast<bool>(condition);
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP

/// Flushes the C++ standard streams of a test executable; the harness calls
/// it after each test so that buffered output lands with the test that
/// wrote it. Defined here, in the executables that define tests, so that an
/// executable without tests does not carry the streams.
extern "C" [[gnu::used]] inline void proctor_detail_flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
}

#define PROCTOR_DETAIL_CONCAT_INNER(a, b) a##b
#define PROCTOR_DETAIL_CONCAT(a, b) PROCTOR_DETAIL_CONCAT_INNER(a, b)
#define PROCTOR_DETAIL_RECORD_SECTION [[gnu::used, gnu::retain, gnu::section("proctor_tests")]]

/// Defines and registers the test `name`; the body follows in braces.
/// Attributes (PROCTOR_IGNORE, PROCTOR_SHOULD_FAIL, PROCTOR_SHOULD_FAIL("text"))
/// may follow the name.
#define PROCTOR_TEST(name, ...)                                                   \
  static void proctor_detail_body_##name();                                       \
  static const char* proctor_detail_name_##name() { return __PRETTY_FUNCTION__; } \
  static constexpr ::proctor::detail::TestRecord proctor_detail_record_##name{    \
      ::proctor::detail::RecordKind::kTest,                                       \
      static_cast<std::uint32_t>(__LINE__),                                       \
      #name,                                                                      \
      __FILE__,                                                                   \
      &proctor_detail_name_##name,                                                \
      &proctor_detail_body_##name,                                                \
      ::proctor::detail::collect_attributes(__VA_ARGS__)};                        \
  PROCTOR_DETAIL_RECORD_SECTION static const ::proctor::detail::TestRecord* const \
      proctor_detail_entry_##name = &proctor_detail_record_##name;                \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                \
  static void proctor_detail_body_##name() PROCTOR_DETAIL_BODY_WARNINGS_POP

/// Defines and registers the benchmark `name`, whose body follows in braces
/// and receives the timer as `timer` (a `proctor::Bencher&`). PROCTOR_IGNORE
/// may follow the timer's name.
#define PROCTOR_BENCH(name, timer, ...)                                           \
  static void proctor_detail_bench_##name(::proctor::Bencher&);                   \
  static const char* proctor_detail_name_##name() { return __PRETTY_FUNCTION__; } \
  static constexpr ::proctor::detail::TestRecord proctor_detail_record_##name{    \
      ::proctor::detail::RecordKind::kBenchmark,                                  \
      static_cast<std::uint32_t>(__LINE__),                                       \
      #name,                                                                      \
      __FILE__,                                                                   \
      &proctor_detail_name_##name,                                                \
      nullptr,                                                                    \
      ::proctor::detail::collect_bench_attributes(__VA_ARGS__),                   \
      &proctor_detail_bench_##name};                                              \
  PROCTOR_DETAIL_RECORD_SECTION static const ::proctor::detail::TestRecord* const \
      proctor_detail_entry_##name = &proctor_detail_record_##name;                \
  PROCTOR_DETAIL_BODY_WARNINGS_OFF                                                \
  static void proctor_detail_bench_##name(::proctor::Bencher& timer)              \
      PROCTOR_DETAIL_BODY_WARNINGS_POP

#define PROCTOR_IGNORE ::proctor::detail::kIgnore
#define PROCTOR_SHOULD_FAIL ::proctor::detail::kShouldFail

/// Declares the executable an integration suite; write it once, at
/// namespace scope, followed by a semicolon.
#define PROCTOR_INTEGRATION_SUITE()                                               \
  PROCTOR_DETAIL_RECORD_SECTION static const ::proctor::detail::TestRecord* const \
  PROCTOR_DETAIL_CONCAT(proctor_detail_suite_, __COUNTER__) =                     \
      &::proctor::detail::kIntegrationSuiteRecord

#define PROCTOR_ASSERT(...)                                                \
  do {                                                                     \
    if (!::proctor::detail::is_true(__VA_ARGS__)) {                        \
      ::proctor::detail::fail_assertion(__FILE__, __LINE__, #__VA_ARGS__); \
    }                                                                      \
  } while (false)

#define PROCTOR_DETAIL_COMPARE(operation, a, b)                                                   \
  ::proctor::detail::check_comparison<::proctor::detail::operation>((a), (b), __FILE__, __LINE__, \
                                                                    #a, #b)

#define PROCTOR_ASSERT_EQ(a, b) PROCTOR_DETAIL_COMPARE(Equal, a, b)
#define PROCTOR_ASSERT_NE(a, b) PROCTOR_DETAIL_COMPARE(NotEqual, a, b)
#define PROCTOR_ASSERT_LT(a, b) PROCTOR_DETAIL_COMPARE(Less, a, b)
#define PROCTOR_ASSERT_LE(a, b) PROCTOR_DETAIL_COMPARE(LessEqual, a, b)
#define PROCTOR_ASSERT_GT(a, b) PROCTOR_DETAIL_COMPARE(Greater, a, b)
#define PROCTOR_ASSERT_GE(a, b) PROCTOR_DETAIL_COMPARE(GreaterEqual, a, b)

/// Fails the test at once with `message` (anything a std::string_view can
/// be made from).
#define PROCTOR_FAIL(message) ::proctor::detail::fail_explicitly(__FILE__, __LINE__, (message))
